// One open client connection to another program's pipe, shared by the holders that
// acquired it. The descriptor is closed only when the last holder lets go of the object,
// so a connection dropped from the cache can never be written to after its number is
// reused by another file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "common/pipe/pipe_message.h"
#include "platform/ipc/message_socket.h"

namespace vantric {

class PipeConnection {
public:
    // `onTimeout` runs when a write or read of a bounded connection timed out.
    PipeConnection(std::u16string name, std::string path, platform::MessageSocket socket,
                   std::function<void()> onTimeout = {})
        : name_(std::move(name)),
          path_(std::move(path)),
          socket_(std::move(socket)),
          onTimeout_(std::move(onTimeout)) {}

    const std::u16string& name() const { return name_; }
    // The user the server runs as; nullopt when it cannot be read.
    std::optional<uid_t> ServerUid() const {
        platform::PeerCredentials credentials;
        if (!socket_.ReadPeerCredentials(credentials)) return std::nullopt;
        return credentials.uid;
    }

    // One whole message. Writers hold the endpoint's I/O lock.
    bool Write(const void* data, uint32_t length) { return Checked(socket_.Write(data, length)); }
    bool Write(std::span<const std::span<const uint8_t>> parts) { return Checked(socket_.Write(parts)); }
    // The liveness probe and, when it went out, the message, in one call: the server's
    // worker wakes once for both.
    enum class Probed { Dead, MessageFailed, MessageWritten };
    Probed ProbeAndWrite(std::span<const std::span<const uint8_t>> message) {
        const int written = socket_.WriteTwo(std::span(&kPipeProbeByte, 1), message);
        if (written == 0) {
            Checked(false);
            return Probed::Dead;
        }
        return Checked(written == 2) ? Probed::MessageWritten : Probed::MessageFailed;
    }
    // After the last message of the connection: the server learns at once that the client
    // has no more to say, instead of waiting for it to close after reading the reply.
    void EndWrites() { socket_.EndWrites(); }
    // One whole message into buffer, within the connection's time-out when it has one.
    platform::ReadResult Read(void* buffer, uint32_t capacity) {
        platform::ReadResult result = socket_.Read(buffer, capacity);
        Checked(result.status == platform::ReadStatus::Ok);
        return result;
    }

private:
    friend class PipeEndpoint;

    // A timed-out exchange leaves the connection unusable (a late reply would answer the
    // next request): it is shut down for every holder.
    bool Checked(bool ok) {
        if (ok || !socket_.timedOut()) return ok;
        socket_.Shutdown();
        if (onTimeout_) onTimeout_();
        return false;
    }

    std::u16string name_;
    std::string path_;
    platform::MessageSocket socket_;
    std::function<void()> onTimeout_;
    // Guarded by the endpoint's cache lock.
    int32_t useCount_ = 1;
    bool cached_ = true;
};

}  // namespace vantric
