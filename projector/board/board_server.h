// The whiteboard's connections (TCP): each phone that asked for the whiteboard connects,
// gets the board as it is, sends its strokes, and receives the strokes of the others. Each
// phone has a receiving thread and a sending thread with its own queue, so a slow phone
// delays only what goes to it. The first phone that leaves (or sends Exit) ends the
// whiteboard.
//
// At most kMaxBoardPhones phones are connected at once; a phone with more than
// kMaxForwardedBytes of the others' strokes unsent (besides the board it got on joining) does
// not read, and its connection is shut (which ends the whiteboard, as any phone that leaves
// does).
//
// Threads: the acceptor ("board-accept"), two per phone ("board-recv", "board-send").
// `clientsLock_` is taken before `boardLock_`: a phone that connects gets either a stroke
// in its snapshot or as a forwarded item, never both.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket_handle.h"
#include "projector/board/board.h"
#include "projector/lan/whiteboard_host.h"

namespace vantric::projector {

// Minutes of everyone's strokes (13 bytes a point) beyond what the socket holds.
inline constexpr size_t kMaxForwardedBytes = 1024 * 1024;

class BoardServer {
public:
    struct Setup {
        std::string bindAddress;
        uint16_t port = 0;
        // Whether a phone at this IPv4 address (network order) may join.
        std::function<bool(uint32_t address)> allowed;
        // Drawing asked for, called under the board's lock: a new segment, or the whole board
        // again (read with ReadBoard on the thread that draws).
        std::function<void(const BoardSegment& segment, uint32_t background)> drawSegment;
        std::function<void()> redraw;
        // A phone left: the whiteboard ends.
        std::function<void()> onEnd;
    };

    explicit BoardServer(Setup setup);
    ~BoardServer();
    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;

    bool Start();
    void Stop();
    // Runs `read` with the board under its lock.
    void ReadBoard(const std::function<void(const Board& board)>& read);

private:
    struct Client {
        int id = 0;
        platform::SocketHandle socket;
        std::thread receiver;
        std::thread sender;
        std::mutex lock;
        std::condition_variable changed;
        std::deque<std::vector<uint8_t>> outbox;
        size_t outboxBytes = 0;
        size_t outboxLimit = kMaxForwardedBytes;  // and the board it got on joining
        // The board's number of the first stroke of its snapshot: the phone numbers strokes
        // from there (0 again after ClearAll).
        uint64_t firstStroke = 0;
        bool stop = false;
    };

    void AcceptThread();
    void ReceiveThread(Client& client);
    void SendThread(Client& client);
    // Reads and carries out one command; false ends the phone's connection.
    bool HandleCommand(Client& client, uint8_t type);
    // Under clientsLock_: queues the bytes for every other phone.
    void ForwardLocked(const Client& from, std::vector<uint8_t> bytes);
    // Under clientsLock_: the point for every other phone that has its stroke, numbered as it knows it.
    void ForwardPointLocked(const Client& from, const AddedPoint& added);
    static void Queue(Client& client, std::vector<uint8_t> bytes);

    Setup setup_;
    platform::SocketHandle listener_;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};

    std::mutex clientsLock_;
    std::vector<std::unique_ptr<Client>> clients_;
    int nextId_ = 0;

    std::mutex boardLock_;
    Board board_;
};

}  // namespace vantric::projector
