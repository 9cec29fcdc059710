// The service pipe's request handler against arbitrary records from a local client: every
// ServiceOp with any payload, from a sender that may or may not use the guarded ops. The
// parts answer as when nothing is running; the settings store lives in a private folder.
// The reply never passes the reply buffer (the address sanitizer watches its end).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "fuzz/private_folder.h"
#include "service/core/peers/bound_peer_channel.h"
#include "service/core/requests/copy_folder.h"
#include "service/core/requests/service_request_handler.h"
#include "service/core/ui/ui_app_messenger.h"

using namespace vantric;
using namespace vantric::service;

namespace {

constexpr uid_t kSessionUid = 4242;
constexpr uid_t kOtherUid = 4343;

volatile uint8_t g_sink;

// Reads every byte, so a span past its buffer is caught.
void Touch(const void* data, size_t size) {
    uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum ^= static_cast<const uint8_t*>(data)[i];
    g_sink = sum;
}

// The data-channel exports as a bound library without peers answers them.
int SendToDataChannel(uint64_t, const void* bytes, uint32_t length) {
    Touch(bytes, length);
    return 0;
}
int SendBroadcast(const void* bytes, uint32_t length) {
    Touch(bytes, length);
    return 0;
}
uint32_t GetAllPeersInfo(char* text, uint32_t capacity) {
    const char info[] = "[]";
    if (capacity < sizeof info) return 0;
    std::memcpy(text, info, sizeof info);
    return sizeof info - 1;
}
RtcPeer* GetPeerFromVCameraHandle(uint64_t) { return nullptr; }

ServiceRequestContext& Context() {
    static ServiceRequestContext* context = [] {
        setenv("QUOREL_RUNTIME_DIR", fuzz::PrivateFolder("fuzz-service-runtime").c_str(), 1);
        setenv("QUOREL_DATA_DIR", fuzz::PrivateFolder("fuzz-service-data").c_str(), 1);
        setenv("QUOREL_LOG_LEVEL", "off", 1);
        SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
        auto* pipe = new PipeEndpoint(std::u16string(kServicePipe), std::u16string(kUiAppPipe));
        auto* channel = new ChannelApi;
        channel->sendToDataChannel = SendToDataChannel;
        channel->sendBroadcast = SendBroadcast;
        channel->getAllPeersInfo = GetAllPeersInfo;
        channel->getPeerFromVCameraHandle = GetPeerFromVCameraHandle;
        auto* c = new ServiceRequestContext;
        c->pipe = pipe;
        c->channel = new BoundPeerChannel(*channel, "the request handler");
        c->settings = new ServiceSettings;
        c->parts = new ServiceParts;
        c->sessionUid = [] { return std::optional<uid_t>(kSessionUid); };
        c->ui = new UiAppMessenger(*pipe, c->sessionUid);
        c->setPhoneTraffic = [](bool) {};
        c->watchProcess = [](pid_t pid) {
            if (pid <= 0) std::abort();
            return true;
        };
        SetServiceRequestContext(c);
        return c;
    }();
    return *context;
}

}  // namespace

// The real copy works on the file system with the sender's rights; a fuzzer must not copy
// folders around, so here it only reads the two texts it is given.
bool vantric::service::CopyFolderFiles(const std::string& source, const std::string& target, uid_t, gid_t) {
    if (source.empty() || target.empty()) std::abort();
    Touch(source.data(), source.size());
    Touch(target.data(), target.size());
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Context();
    // The first byte picks the sender: the session user or another local user.
    if (size < 1 || size - 1 > MaxPipeMessageSize()) return 0;
    PipeRequestContext request;
    request.peer.uid = (data[0] & 1) ? kSessionUid : kOtherUid;
    request.peer.gid = request.peer.uid;
    const std::vector<uint8_t> message(data + 1, data + size);
    // One reply buffer, cleared after use, as the pipe worker keeps it.
    static std::vector<uint8_t> reply(MaxPipeMessageSize());
    uint32_t replyLength = 0;
    HandleServiceRequest(message.data(), static_cast<uint32_t>(message.size()), reply.data(), replyLength, request);
    if (replyLength > reply.size()) std::abort();
    std::fill_n(reply.begin(), replyLength, 0);
    return 0;
}
