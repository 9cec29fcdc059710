// The desktop app as the viewer sees it: the service behind its pipe, its copy of the
// settings and account, and its language texts. Calls come from any viewer thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/protocol/service_op.h"

namespace vantric::viewer {

class ViewerApp {
public:
    virtual ~ViewerApp() = default;

    // One request to the service with a reply of at most replyCapacity bytes; nullopt when
    // the request failed.
    virtual std::optional<std::vector<uint8_t>> RequestService(ServiceOp op, std::span<const uint8_t> payload,
                                                               uint32_t replyCapacity) = 0;
    // This PC's host name as the settings hold it.
    virtual std::u16string HostName() = 0;
    // The picture size setting ("2160p", "1440p", "1080p", "720p" or empty).
    virtual std::u16string RemoteDesktopEffect() = 0;
    // True when the app's account copy has an e-mail address.
    virtual bool SignedIn() = 0;
    // True when the app's language is Chinese.
    virtual bool ChineseLanguage() = 0;
    // The language file's text of an IDS_ key in UTF-8; empty when the key is missing.
    virtual std::string Text(std::string_view key) = 0;
};

}  // namespace vantric::viewer
