/*
 * Reads the fields that follow one whiteboard command byte from the socket. Each field arrives as
 * a big-endian 32-bit word, and floats are those same bits, so they use the same byte order as the
 * integers. If any field fails to arrive whole, the result is nullopt. Commands that carry no
 * fields return only their type.
 */
#include "projector/board/board_commands.h"

#include <cstring>

#include "projector/connection_fields.h"

namespace vantric::projector {
namespace {

// The received bits are copied into the float unchanged, not converted as a number: the IEEE bits
// 0x3F800000 give 1.0f, not 1065353216. Using memcpy keeps this within C++'s aliasing rules.
std::optional<float> ReceiveFloat(int fd) {
    const std::optional<uint32_t> bits = ReceiveU32Be(fd);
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
            const std::optional<uint32_t> width = ReceiveU32Be(fd);
            const std::optional<uint32_t> colour = ReceiveU32Be(fd);
            const std::optional<uint32_t> flags = ReceiveU32Be(fd);
            const std::optional<float> x = ReceiveFloat(fd);
            const std::optional<float> y = ReceiveFloat(fd);
            // All five fields must arrive, so a stroke never starts from only some of its fields.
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
            const std::optional<uint32_t> colour = ReceiveU32Be(fd);
            if (!colour) return std::nullopt;
            command.colour = *colour;
            return command;
        }
        // Exit and ClearAll carry no fields, so nothing more is read.
        case WhiteboardMsg::Exit:
        case WhiteboardMsg::ClearAll: return command;
    }
    // A byte outside WhiteboardMsg reads nothing more, so the byte after it is taken as the next
    // command.
    return command;
}

}  // namespace vantric::projector
