// A phone's whiteboard commands as arbitrary bytes: read command by command from a real
// connection and applied to the board as the server applies them; the board stays within its
// limits and its snapshot says what it holds.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/net/ipv4.h"
#include "projector/board/board_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantric::projector;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    // Inputs stay far below the socket buffer, so one send takes them whole.
    if (size > 0 && send(fds[0], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) std::abort();
    close(fds[0]);

    Board board;
    // Two phones take turns: the first byte of each command picks which one sends it.
    uint8_t type = 0;
    for (int phone = 0; vantric::platform::ReceiveAll(fds[1], &type, 1) == 0; phone = 1 - phone) {
        const std::optional<BoardCommand> command = ReadBoardCommand(fds[1], type);
        if (!command) break;
        switch (static_cast<WhiteboardMsg>(type)) {
            case WhiteboardMsg::NewStroke:
                if (auto forward = board.NewStroke(phone, command->widthBits, command->colour, command->flags, command->x,
                                                   command->y);
                    forward && forward->size() != 21)
                    std::abort();
                break;
            case WhiteboardMsg::AddPoint:
                if (auto added = board.AddPoint(phone, command->x, command->y); added && added->second.size() != 13)
                    std::abort();
                break;
            case WhiteboardMsg::ClearAll: board.Clear(); break;
            case WhiteboardMsg::Background: board.SetBackground(command->colour); break;
            case WhiteboardMsg::Exit: break;
        }
    }
    close(fds[1]);

    size_t expected = 4;
    if (board.strokes().size() > kMaxStrokes) std::abort();
    for (const Stroke& stroke : board.strokes()) {
        if (stroke.points.empty() || stroke.points.size() > kMaxStrokePoints) std::abort();
        expected += 16 + 8 * stroke.points.size();
    }
    if (board.Snapshot().size() != expected) std::abort();
    return 0;
}
