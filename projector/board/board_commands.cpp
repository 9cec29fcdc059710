#include "projector/board/board_commands.h"

#include <cstring>

#include "base/byte_io.h"
#include "platform/net/ipv4.h"

namespace vantric::projector {
namespace {

std::optional<uint32_t> ReceiveU32(int fd) {
    uint8_t bytes[4];
    if (platform::ReceiveAll(fd, bytes, sizeof bytes) != 0) return std::nullopt;
    return ByteReader(bytes, sizeof bytes).U32Be();
}

std::optional<float> ReceiveFloat(int fd) {
    const std::optional<uint32_t> bits = ReceiveU32(fd);
    if (!bits) return std::nullopt;
    float value = 0;
    std::memcpy(&value, &*bits, sizeof value);
    return value;
}

}  // namespace

std::optional<BoardCommand> ReadBoardCommand(int fd, uint8_t type) {
    BoardCommand command;
    command.type = type;
    switch (static_cast<WhiteboardMsg>(type)) {
        case WhiteboardMsg::NewStroke: {
            const std::optional<uint32_t> width = ReceiveU32(fd);
            const std::optional<uint32_t> colour = ReceiveU32(fd);
            const std::optional<uint32_t> flags = ReceiveU32(fd);
            const std::optional<float> x = ReceiveFloat(fd);
            const std::optional<float> y = ReceiveFloat(fd);
            if (!width || !colour || !flags || !x || !y) return std::nullopt;
            command.widthBits = *width;
            command.colour = *colour;
            command.flags = *flags;
            command.x = *x;
            command.y = *y;
            return command;
        }
        case WhiteboardMsg::AddPoint: {
            const std::optional<float> x = ReceiveFloat(fd);
            const std::optional<float> y = ReceiveFloat(fd);
            if (!x || !y) return std::nullopt;
            command.x = *x;
            command.y = *y;
            return command;
        }
        case WhiteboardMsg::Background: {
            const std::optional<uint32_t> colour = ReceiveU32(fd);
            if (!colour) return std::nullopt;
            command.colour = *colour;
            return command;
        }
        case WhiteboardMsg::Exit:
        case WhiteboardMsg::ClearAll: return command;
    }
    return command;
}

}  // namespace vantric::projector
