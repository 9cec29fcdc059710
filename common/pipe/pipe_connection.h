// One open client connection to another program's pipe, shared by the holders that
// acquired it. The descriptor is closed only when the last holder lets go of the object,
// so a connection dropped from the cache can never be written to after its number is
// reused by another file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/ipc/message_socket.h"

namespace vantric {

class PipeConnection {
public:
    PipeConnection(std::u16string name, platform::MessageSocket socket)
        : name_(std::move(name)), socket_(std::move(socket)) {}

    const std::u16string& name() const { return name_; }

    // One whole message. Writers hold the endpoint's I/O lock.
    bool Write(const void* data, uint32_t length) { return socket_.Write(data, length); }
    bool Write(std::span<const std::span<const uint8_t>> parts) { return socket_.Write(parts); }
    // One whole message into buffer; no time-out.
    platform::ReadResult Read(void* buffer, uint32_t capacity) { return socket_.Read(buffer, capacity); }

private:
    friend class PipeEndpoint;

    std::u16string name_;
    platform::MessageSocket socket_;
    // Guarded by the endpoint's cache lock.
    int32_t useCount_ = 1;
    bool cached_ = true;
};

}  // namespace vantric
