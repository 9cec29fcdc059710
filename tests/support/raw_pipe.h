// A pipe client written by hand on the socket, without the pipe code under test: one record
// (the header byte, then the message's type and length, little-endian, then its payload)
// and the record that answers it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantric::test {

// A socket connected to the pipe at `path`, or -1.
int ConnectRawPipe(const std::string& path);

// Sends one message on `fd` and waits up to `timeoutMs` for the answer: the bytes of the
// record after its header byte, or nullopt when the send fails, the connection closes or
// nothing comes in time. `lengthField` replaces the length written in the message.
std::optional<std::vector<uint8_t>> RawPipeExchange(int fd, uint16_t type, std::span<const uint8_t> payload,
                                                    int timeoutMs, std::optional<uint32_t> lengthField = std::nullopt);

// Connects, exchanges one message and closes; nullopt also when it cannot connect.
std::optional<std::vector<uint8_t>> RawPipeRequest(const std::string& path, uint16_t type,
                                                   std::span<const uint8_t> payload, int timeoutMs,
                                                   std::optional<uint32_t> lengthField = std::nullopt);

}  // namespace vantric::test
