#include "tests/app/viewer/recording_link.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>

#include "common/peer/discovery_messages.h"
#include "tests/support/channel/recording_channel.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/wait_until.h"

namespace vantric::viewer::test {
namespace {

template <typename Proc>
Proc Export(void* library, const char* name) {
    // With no library the lookup is skipped; a missing symbol is reported as a test failure naming
    // it.
    void* symbol = library ? dlsym(library, name) : nullptr;
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Proc>(symbol);
}

}  // namespace

RecordingLink::RecordingLink() {
    // RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps the library's symbols out
    // of the global namespace; holding this handle keeps the library loaded while sessions load it
    // too.
    library_ = dlopen(RECORDING_CHANNEL_DIR "/libchannel.so", RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library_, nullptr) << dlerror();
    port_ = vantric::test::FreePort();
    host_ = std::make_unique<vantric::test::HostResponders>(
        port_, std::vector<vantric::test::Responder>{{"127.0.0.1", {static_cast<uint8_t>(DiscoveryMsg::HelloAck)}}});
    EXPECT_TRUE(host_->ok());
    // The library's records outlive each link in the process, so earlier tests' sent messages are
    // cleared first.
    ClearSent();
}

RecordingLink::~RecordingLink() {
    host_.reset();
    if (library_) dlclose(library_);
}

ClientOptions RecordingLink::options() const {
    ClientOptions options;
    options.hostPort = port_;
    options.libraryFolder = RECORDING_CHANNEL_DIR;
    return options;
}

uint32_t RecordingLink::peers() const {
    return Export<RecordingChannelPeerCountProc>(library_, "RecordingChannelPeerCount")();
}

bool RecordingLink::Settle(uint32_t before, bool open) {
    // A new peer exists only once the count exceeds `before`, which the caller read before
    // starting the session; without one, nothing is settled.
    if (!vantric::test::WaitUntil([&] { return peers() > before; })) return false;
    return Export<RecordingChannelSettleProc>(library_, "RecordingChannelSettle")(open ? 1 : 0) == 0;
}

bool RecordingLink::Close() const {
    // Settling with 0 reports the newest peer closed, as Settle(before, false) does without
    // waiting for a new peer.
    return Export<RecordingChannelSettleProc>(library_, "RecordingChannelSettle")(0) == 0;
}

bool RecordingLink::Deliver(const Bytes& message) const {
    return Export<RecordingChannelDeliverProc>(library_, "RecordingChannelDeliver")(
               message.data(), static_cast<uint32_t>(message.size())) == 0;
}

std::vector<Bytes> RecordingLink::Sent() const {
    const auto count = Export<RecordingChannelSentCountProc>(library_, "RecordingChannelSentCount");
    const auto sent = Export<RecordingChannelSentProc>(library_, "RecordingChannelSent");
    std::vector<Bytes> out;
    for (uint32_t i = 0, n = count(); i < n; ++i) {
        // The buffer is sized for the largest message, then shrunk to the length the library
        // reports copying.
        Bytes message(kRtcMaxMessageSize);
        message.resize(sent(i, message.data(), static_cast<uint32_t>(message.size())));
        out.push_back(std::move(message));
    }
    return out;
}

// Sent() returns an empty list after this until the viewer sends again.
void RecordingLink::ClearSent() const { Export<RecordingChannelResetProc>(library_, "RecordingChannelReset")(); }

}  // namespace vantric::viewer::test
