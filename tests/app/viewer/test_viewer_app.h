// The desktop app as the viewer tests need it: fixed service answers per request type (a
// type without one fails), settings values and texts set by the test, and a record of the
// requests made.
#pragma once

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "app/viewer/viewer_app.h"

namespace vantric::viewer::test {

class TestViewerApp : public ViewerApp {
public:
    std::optional<std::vector<uint8_t>> RequestService(ServiceOp op, std::span<const uint8_t> payload,
                                                       uint32_t replyCapacity) override {
        std::lock_guard guard(mutex_);
        requests_.emplace_back(op, std::vector<uint8_t>(payload.begin(), payload.end()));
        const auto it = answers_.find(op);
        if (it == answers_.end()) return std::nullopt;
        return it->second;
    }
    std::u16string HostName() override { return hostName; }
    std::u16string RemoteDesktopEffect() override { return effect; }
    bool SignedIn() override { return signedIn; }
    bool ChineseLanguage() override { return chinese; }
    std::string Text(std::string_view key) override { return std::string(key); }

    void Answer(ServiceOp op, std::vector<uint8_t> reply) {
        std::lock_guard guard(mutex_);
        answers_[op] = std::move(reply);
    }
    std::vector<std::pair<ServiceOp, std::vector<uint8_t>>> requests() {
        std::lock_guard guard(mutex_);
        return requests_;
    }

    std::u16string hostName = u"viewer pc";
    std::u16string effect;
    bool signedIn = false;
    bool chinese = false;

private:
    std::mutex mutex_;
    std::map<ServiceOp, std::vector<uint8_t>> answers_;
    std::vector<std::pair<ServiceOp, std::vector<uint8_t>>> requests_;
};

}  // namespace vantric::viewer::test
