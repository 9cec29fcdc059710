// The commands a phone sends the whiteboard: one command byte, then its fields, integers and
// floats big-endian, each read whole from the connection.
#pragma once

#include <cstdint>
#include <optional>

#include "projector/board/board.h"

namespace vantric::projector {

struct BoardCommand {
    uint8_t type = 0;  // a WhiteboardMsg; other bytes have no fields and are ignored
    uint32_t widthBits = 0;
    uint32_t colour = 0;  // ARGB: a new stroke's, or the background's
    uint32_t flags = 0;
    float x = 0;
    float y = 0;
};

// Reads the fields of the command `type` from the connection; nullopt when they do not come
// whole (the connection ends).
std::optional<BoardCommand> ReadBoardCommand(int fd, uint8_t type);

}  // namespace vantric::projector
