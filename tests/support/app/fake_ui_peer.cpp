/*
 * Listens on the UI pipe path under the user runtime folder, accepts clients on one background
 * thread and reads each connection on its own reader thread. Each message is split into a
 * little-endian 16-bit type, a 32-bit length and the payload, then appended to messages_ under
 * lock_; changed_ wakes WaitFor. Destruction stops accepting first, then shuts the open sockets so
 * the readers leave their loops.
 */
#include "tests/support/app/fake_ui_peer.h"

#include <gtest/gtest.h>

#include "base/byte_io.h"
#include "base/runtime_config.h"

namespace vantric::test {

FakeUiPeer::FakeUiPeer() {
    std::string error;
    const std::string path = RuntimeConfig::Get().userRuntimeDir + "/pipe/quorel_pipe_ui_app";
    EXPECT_TRUE(
        platform::MessageListener::CreateAt(path, std::make_shared<platform::PeerUidFilter>(), listener_, error))
        << error;
    // The accept thread starts only after listener_ has been set up, since Serve uses it at once.
    thread_ = std::thread([this] { Serve(); });
}

FakeUiPeer::~FakeUiPeer() {
    // Shutdown makes Accept return Stopped, so the accept thread ends and no reader can be added
    // while readers_ is joined below.
    listener_.Shutdown();
    thread_.join();
    {
        std::lock_guard guard(lock_);
        // Shutting each open socket makes its reader's Read fail, which ends that reader's loop.
        for (platform::MessageSocket* s : open_) s->Shutdown();
    }
    for (std::thread& t : readers_) t.join();
    listener_.Close();
}

void FakeUiPeer::Serve() {
    for (;;) {
        platform::AcceptResult client = listener_.Accept();
        if (client.status == platform::AcceptStatus::Stopped) return;
        // Any other failed accept is skipped and the loop waits for the next client.
        if (client.status != platform::AcceptStatus::Ok) continue;
        auto socket = std::make_shared<platform::MessageSocket>(std::move(client.socket));
        {
            std::lock_guard guard(lock_);
            // The raw pointer stays valid while the reader's shared_ptr copy lives, and the reader
            // removes it from open_ before it ends.
            open_.push_back(socket.get());
        }
        readers_.emplace_back([this, socket] {
            std::vector<uint8_t> buffer(102400);
            for (;;) {
                const platform::ReadResult read = socket->Read(buffer.data(), buffer.size());
                if (read.status != platform::ReadStatus::Ok) break;
                if (read.length < 6) continue;  // the client's connection probe
                ByteReader r(buffer.data(), read.length);
                UiMessage m;
                m.type = r.U16Le();
                const uint32_t length = r.U32Le();
                // A length larger than what was read is cut to the bytes present: a header
                // claiming 100 with 40 bytes after it keeps 40.
                const auto payload = r.Bytes(std::min<size_t>(length, r.Remaining()));
                m.payload.assign(payload.begin(), payload.end());
                std::lock_guard guard(lock_);
                messages_.push_back(std::move(m));
                changed_.notify_all();
            }
            std::lock_guard guard(lock_);
            std::erase(open_, socket.get());
        });
    }
}

std::vector<UiMessage> FakeUiPeer::WaitFor(size_t count, int timeoutMs) {
    std::unique_lock guard(lock_);
    // Returns every message so far, which may be fewer than count once the time-out passes.
    changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return messages_.size() >= count; });
    return messages_;
}

}  // namespace vantric::test
