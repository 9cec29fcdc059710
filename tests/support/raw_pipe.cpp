/*
 * Talks to a pipe directly over a Unix seqpacket socket. It writes one record (a zero header byte,
 * then a little-endian type and length, then the payload), reads one reply record and strips that
 * record's header byte.
 */
#include "tests/support/raw_pipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace vantric::test {

int ConnectRawPipe(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path longer than sun_path can hold is cut to fit. The last byte stays zero from the
    // value-initialized address.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::optional<std::vector<uint8_t>> RawPipeExchange(int fd, uint16_t type, std::span<const uint8_t> payload,
                                                    int timeoutMs, std::optional<uint32_t> lengthField) {
    // Example: type 0x0102 with a 3-byte payload gives 00 02 01 03 00 00 00, then the payload. A
    // lengthField of 9 would write 09 00 00 00 whatever the payload's size.
    const uint32_t length = lengthField.value_or(static_cast<uint32_t>(payload.size()));
    std::vector<uint8_t> record{0,
                                static_cast<uint8_t>(type),
                                static_cast<uint8_t>(type >> 8),
                                static_cast<uint8_t>(length),
                                static_cast<uint8_t>(length >> 8),
                                static_cast<uint8_t>(length >> 16),
                                static_cast<uint8_t>(length >> 24)};
    record.insert(record.end(), payload.begin(), payload.end());
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that ends the test.
    // A short send also counts as failure.
    if (send(fd, record.data(), record.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(record.size()))
        return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    // Both a timeout (0) and an error (-1) give nullopt.
    if (poll(&p, 1, timeoutMs) != 1) return std::nullopt;
    std::vector<uint8_t> buffer(200000);
    // A seqpacket socket returns one record per recv, so this single read holds the whole answer,
    // up to the buffer's 200000 bytes.
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    // Zero means the other side closed the connection, and a negative value is an error. Either
    // one gives nullopt, so the header byte skipped below always exists.
    if (n < 1) return std::nullopt;
    return std::vector<uint8_t>(buffer.begin() + 1, buffer.begin() + n);
}

std::optional<std::vector<uint8_t>> RawPipeRequest(const std::string& path, uint16_t type,
                                                   std::span<const uint8_t> payload, int timeoutMs,
                                                   std::optional<uint32_t> lengthField) {
    const int fd = ConnectRawPipe(path);
    if (fd < 0) return std::nullopt;
    auto reply = RawPipeExchange(fd, type, payload, timeoutMs, lengthField);
    close(fd);
    return reply;
}

}  // namespace vantric::test
