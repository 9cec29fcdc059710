// A phone's whiteboard commands as arbitrary bytes: read command by command from a real
// connection and applied to the board as the server applies them; every point names a stroke
// the board numbered, and the snapshot says what the board keeps, within its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/net/ipv4.h"
#include "platform/net/local_pair.h"
#include "projector/board/board_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantric::projector;
    vantric::platform::SocketHandle phone;
    vantric::platform::SocketHandle server;
    if (vantric::platform::OpenStreamPair(phone, server) != 0) std::abort();
    // Inputs stay far below the socket buffer, so they are sent whole before anything is read.
    if (size > 0 && vantric::platform::SendAll(phone.fd(), data, size) != 0) std::abort();
    phone.Close();

    Board board;
    // Two phones take turns: the first byte of each command picks which one sends it.
    uint8_t type = 0;
    for (int phone = 0; vantric::platform::ReceiveAll(server.fd(), &type, 1) == 0; phone = 1 - phone) {
        const std::optional<BoardCommand> command = ReadBoardCommand(server.fd(), type);
        if (!command) break;
        switch (static_cast<WhiteboardMsg>(type)) {
            case WhiteboardMsg::NewStroke:
                if (auto forward = board.NewStroke(phone, command->widthBits, command->colour, command->flags,
                                                   command->x, command->y);
                    forward && forward->size() != 21)
                    std::abort();
                break;
            case WhiteboardMsg::AddPoint:
                if (auto added = board.AddPoint(phone, command->x, command->y);
                    added && added->stroke >= board.firstKept() + board.strokes().size())
                    std::abort();
                break;
            case WhiteboardMsg::ClearAll: board.Clear(); break;
            case WhiteboardMsg::Background: board.SetBackground(command->colour); break;
            case WhiteboardMsg::Exit: break;
        }
    }
    server.Close();

    size_t expected = 4;
    for (const Stroke& stroke : board.strokes()) {
        if (stroke.points.empty()) std::abort();
        expected += 16 + 8 * stroke.points.size();
    }
    const size_t snapshot = board.Snapshot().size();
    if (snapshot != expected || snapshot > kMaxSnapshotBytes) std::abort();
    return 0;
}
