// The viewer's view of the desktop app in a running Vantric: requests go to the service over
// the app's pipe endpoint, the settings and the account are the service's current ones
// (the records the app keeps copies of), texts come from the app's language file.
#pragma once

#include <functional>
#include <string>

#include "app/viewer/viewer_app.h"

namespace vantric {
class PipeEndpoint;
}

namespace vantric::viewer {

class ServiceViewerApp : public ViewerApp {
public:
    // texts: the language file's text of an IDS_ key in UTF-8 (empty when missing).
    ServiceViewerApp(PipeEndpoint& pipe, bool chinese, std::function<std::string(std::string_view)> texts);

    std::optional<std::vector<uint8_t>> RequestService(ServiceOp op, std::span<const uint8_t> payload,
                                                       uint32_t replyCapacity) override;
    std::u16string HostName() override;
    std::u16string RemoteDesktopEffect() override;
    bool SignedIn() override;
    bool ChineseLanguage() override { return chinese_; }
    std::string Text(std::string_view key) override { return texts_ ? texts_(key) : std::string(); }

private:
    PipeEndpoint& pipe_;
    const bool chinese_;
    const std::function<std::string(std::string_view)> texts_;
};

}  // namespace vantric::viewer
