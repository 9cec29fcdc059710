// The desktop app's pipe handler against arbitrary messages from the service or the UI
// program: every AppMsg type with any payload and length field. The service's answer to a
// host look-up is the input's tail, so its JSON is read as well. Every text the handler hands
// on is read whole, and the reply never passes the reply buffer (the address sanitizer
// watches both).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "app/shell/app_events.h"
#include "app/shell/app_message_dispatcher.h"
#include "app/shell/camera_backend.h"
#include "app/shell/desktop_actions.h"
#include "app/shell/service_link.h"
#include "app/shell/ui_app_sender.h"
#include "app/shell/viewer_sessions.h"
#include "app/shell/virtual_cameras.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "fuzz/private_folder.h"

using namespace vantric;
using namespace vantric::app;

namespace {

// Volatile, so the compiler must keep each store and cannot drop the reading loops that feed it.
volatile uint8_t g_sink;

// Reads every byte, so a text past its buffer is caught.
void Touch(const void* data, size_t size) {
    // XOR of every byte, so each byte of the range is actually loaded and the address sanitizer
    // reports a text that runs past its buffer.
    uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum ^= static_cast<const uint8_t*>(data)[i];
    g_sink = sum;
}
void Touch(const std::string& text) { Touch(text.data(), text.size()); }
// Counts bytes, not characters: a name of 5 UTF-16 units is read as 10 bytes.
void Touch(const std::u16string& text) { Touch(text.data(), text.size() * sizeof(char16_t)); }

class TouchingEvents : public AppEvents {
public:
    void RemotePartyConnected(const std::u16string& name) override { Touch(name); }
    void RemotePartyGone() override {}
    void AccountInfo(const std::vector<uint8_t>& payload) override { Touch(payload.data(), payload.size()); }
    void ConnectionInfo(const std::vector<uint8_t>& payload) override { Touch(payload.data(), payload.size()); }
    void RelayStateChanged(uint8_t state) override { g_sink = state; }
    // Reads the whole record, so a record built from a payload too short for it is caught.
    void ConfirmConnection(const ClientRecord& client) override { Touch(&client, sizeof client); }
    void PartyLeft(uint64_t clientId) override { g_sink = static_cast<uint8_t>(clientId); }
    void SetAutoStart(bool enable) override { g_sink = enable; }
};

class TouchingDesktop : public DesktopActions {
public:
    void OpenFile(const std::string& path, const std::string& folder) override {
        Touch(path);
        Touch(folder);
    }
    void LaunchProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder) override {
        Touch(program);
        for (const std::string& argument : arguments) Touch(argument);
        Touch(folder);
    }
    void ShowInFileManager(const std::string& path) override { Touch(path); }
    void MonitorsOff() override {}
    void LockSession() override {}
    void LogOff() override {}
    uint32_t Execute(const std::string& verb, const std::string& file, const std::string& parameters,
                     const std::string& folder) override {
        for (const std::string* text : {&verb, &file, &parameters, &folder}) Touch(*text);
        return 42;
    }
    uint32_t LaunchCategory(const std::string& category) override {
        Touch(category);
        return 0;
    }
};

class TouchingViewer : public ViewerSessions {
public:
    ViewerStart StartLanSession(const LanHostTarget& host) override {
        Touch(host.hostId);
        Touch(host.name);
        return ViewerStart::Started;
    }
    ViewerStart StartCloudSession(const CloudHostTarget& host) override {
        Touch(host.id);
        Touch(host.syncServer);
        return ViewerStart::Started;
    }
};

class TouchingCameras : public CameraBackend {
public:
    int32_t Register(const VirtualCameraSpec& camera) override {
        Touch(camera.name);
        return kCameraOk;
    }
    int32_t Unregister(uint64_t) override { return kCameraOk; }
};

// The service answers a request with the bytes it is given for this run.
class ScriptedService : public ServiceLink {
public:
    using ServiceLink::ServiceLink;
    bool Notify(ServiceOp, std::span<const uint8_t> payload) override {
        Touch(payload.data(), payload.size());
        return true;
    }
    std::optional<std::vector<uint8_t>> Request(ServiceOp, std::span<const uint8_t> payload,
                                                uint32_t capacity) override {
        Touch(payload.data(), payload.size());
        // With an answer of 300 bytes and a capacity of 256, the handler gets the first 256; a
        // shorter answer is handed on whole.
        return std::vector<uint8_t>(answer.begin(), answer.begin() + std::min<size_t>(answer.size(), capacity));
    }
    // Points into the current input, so it is only valid during the run that set it.
    std::span<const uint8_t> answer;
};

class TouchingUi : public UiAppSender {
public:
    using UiAppSender::UiAppSender;
    bool Send(UiAppMsg, std::span<const uint8_t> payload) override {
        Touch(payload.data(), payload.size());
        return true;
    }
};

// Members are built in declaration order, so `backend` and `pipe` must stay above `cameras`,
// `service` and `ui`, and all of them above `dispatcher`, which refers to each.
struct Parts {
    PipeEndpoint pipe{kAppPipe, kServicePipe, PipeVariant::Vantric};
    TouchingEvents events;
    TouchingDesktop desktop;
    TouchingViewer viewer;
    TouchingCameras backend;
    VirtualCameras cameras{backend};
    ScriptedService service{pipe};
    TouchingUi ui{pipe};
    AppMessageDispatcher dispatcher{{events, desktop, viewer, cameras, service, ui}};
    std::vector<uint8_t> reply;

    Parts() {
        // The limit must be set before `reply` is sized from it.
        SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
        reply.resize(MaxPipeMessageSize());
        // Registers the dispatcher globally, which is how `HandleAppMessage` reaches these parts.
        SetAppMessageDispatcher(&dispatcher);
    }
};

Parts& TheParts() {
    // Built once, on the first run, and kept for the whole process; it is not destroyed at exit.
    static Parts* parts = [] {
        // Set before `Parts` is constructed, so anything its members read while being built
        // already sees them.
        setenv("QUOREL_RUNTIME_DIR", fuzz::PrivateFolder("fuzz-app-runtime").c_str(), 1);
        setenv("QUOREL_LOG_LEVEL", "off", 1);
        return new Parts();
    }();
    return *parts;
}

}  // namespace

// Input: u16 length of the message, the message (type, length field, payload), then the
// service's answer to any request the message makes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Fewer than 2 bytes cannot hold the length prefix.
    if (size < 2) return 0;
    Parts& parts = TheParts();
    // Little-endian length, capped at what follows: bytes 0x10 0x01 give 272, but with a 100-byte
    // input the message is the remaining 98 bytes.
    const size_t messageLength = std::min<size_t>(size - 2, data[0] | (data[1] << 8));
    const std::vector<uint8_t> message(data + 2, data + 2 + messageLength);
    // Whatever follows the message becomes the service's answer; it may be empty.
    parts.service.answer = std::span(data + 2 + messageLength, size - 2 - messageLength);
    // Clearing means bytes left by an earlier run cannot pass for part of this reply.
    std::fill(parts.reply.begin(), parts.reply.end(), 0);
    uint32_t replyLength = 0;
    // A fresh context for each run, so no request state carries over.
    PipeRequestContext context;
    HandleAppMessage(message.data(), static_cast<uint32_t>(message.size()), parts.reply.data(), replyLength, context);
    // The handler must never report more than the buffer holds.
    if (replyLength > parts.reply.size()) std::abort();
    Touch(parts.reply.data(), replyLength);
    return 0;
}
