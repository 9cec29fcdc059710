/*
 * Runs the whiteboard's TCP side. An accept thread admits allowed phones, and each phone gets a
 * board snapshot plus its own sender and receiver threads. Received commands change board_ under
 * clientsLock_ and then boardLock_, and are queued on the other phones' outboxes, which their
 * sender threads drain. Stop sets stopping_, shuts the listener and every phone's socket, and
 * joins all threads. When a phone's receive loop ends, the phone is removed from the board and
 * onEnd runs unless the server is stopping.
 */
#include "projector/board/board_server.h"

#include <cstring>

#include "base/log.h"
#include "platform/net/ipv4.h"
#include "platform/sync/named_thread.h"
#include "projector/board/board_commands.h"

namespace vantric::projector {
namespace {

constexpr char kLog[] = "whiteboard";

}  // namespace

BoardServer::BoardServer(Setup setup) : setup_(std::move(setup)) {}

BoardServer::~BoardServer() { Stop(); }

bool BoardServer::Start() {
    platform::SocketResult listener = platform::OpenTcpListener(setup_.bindAddress, setup_.port, 1);
    if (listener.error != 0) {
        VLOG_ERROR(kLog, "the whiteboard port %u cannot listen: %s", setup_.port, std::strerror(listener.error));
        return false;
    }
    listener_ = std::move(listener.socket);
    // Start reports failure when the accept thread could not be started.
    acceptor_ = platform::StartThread("board-accept", [this] { AcceptThread(); });
    return acceptor_.joinable();
}

void BoardServer::Stop() {
    // stopping_ is set before the listener is shut, so the accept loop, woken by its failing
    // accept, leaves instead of retrying.
    stopping_ = true;
    listener_.Shutdown();
    if (acceptor_.joinable()) acceptor_.join();
    // Clients are collected under clientsLock_ but joined outside it, because an ending receive
    // thread takes clientsLock_ and would never finish while the join held it.
    std::vector<Client*> clients;
    {
        std::lock_guard guard(clientsLock_);
        for (auto& client : clients_) {
            {
                std::lock_guard lock(client->lock);
                // stop is set under the phone's lock before the notify, so the sender's wait
                // predicate sees it and the wake-up cannot be lost.
                client->stop = true;
            }
            client->changed.notify_all();
            // Shutting the socket unblocks the receiver's ReceiveAll and any SendAll in progress.
            client->socket.Shutdown();
            clients.push_back(client.get());
        }
    }
    for (Client* client : clients) {
        if (client->receiver.joinable()) client->receiver.join();
        if (client->sender.joinable()) client->sender.join();
    }
}

void BoardServer::AcceptThread() {
    while (!stopping_) {
        platform::Ipv4Address peer{};
        platform::SocketResult accepted = platform::AcceptConnection(listener_.fd(), &peer);
        if (accepted.error != 0) {
            if (stopping_) break;
            continue;  // a failed accept is retried
        }
        if (!setup_.allowed || !setup_.allowed(peer.sin_addr.s_addr)) {
            VLOG_WARN(kLog, "a whiteboard connection from %s refused: it did not ask for the whiteboard",
                      platform::Ipv4Text(peer.sin_addr.s_addr).c_str());
            continue;
        }
        // clientsLock_ is held from the snapshot until the phone is in clients_. Forwarding takes
        // clientsLock_, so every stroke either is in the snapshot or comes after it and is queued
        // to this phone.
        std::lock_guard guard(clientsLock_);
        if (clients_.size() >= kMaxBoardPhones) {
            VLOG_WARN(kLog, "a whiteboard connection from %s refused: %zu phones are connected",
                      platform::Ipv4Text(peer.sin_addr.s_addr).c_str(), clients_.size());
            continue;
        }
        auto client = std::make_unique<Client>();
        client->id = nextId_++;
        client->socket = std::move(accepted.socket);
        {
            std::lock_guard board(boardLock_);
            // The snapshot is the first outbox item, so the phone gets it before anything
            // forwarded. Its size is added to the limit, so a large board does not count against
            // kMaxForwardedBytes: for example, a 300,000-byte snapshot gives a limit of 1,348,576.
            client->outbox.push_back(board_.Snapshot());
            client->firstStroke = board_.firstKept();
            client->outboxBytes = client->outbox.back().size();
            client->outboxLimit += client->outboxBytes;
        }
        // The threads hold a reference to the Client; the unique_ptr keeps its address fixed even
        // when clients_ grows and reallocates.
        Client& added = *client;
        clients_.push_back(std::move(client));
        added.sender = platform::StartThread("board-send", [this, &added] { SendThread(added); });
        added.receiver = platform::StartThread("board-recv", [this, &added] { ReceiveThread(added); });
    }
}

void BoardServer::Queue(Client& client, std::vector<uint8_t> bytes) {
    {
        std::lock_guard lock(client.lock);
        // Bytes queued for a stopping phone are dropped.
        if (client.stop) return;
        // With a limit of 1,048,576 and 1,048,570 bytes waiting, a 13-byte point makes 1,048,583,
        // so the phone is stopped, its outbox cleared and its socket shut. Its receiver then ends,
        // and so does the whiteboard.
        if (client.outboxBytes + bytes.size() > client.outboxLimit) {
            VLOG_WARN(kLog, "phone %d does not read what the others draw: its connection is shut", client.id);
            client.stop = true;
            client.outbox.clear();
            client.outboxBytes = 0;
            client.socket.Shutdown();
        } else {
            client.outboxBytes += bytes.size();
            client.outbox.push_back(std::move(bytes));
        }
    }
    // The notify comes after the lock is released, so the woken sender does not block on it at
    // once. The sender wakes either to send or to leave.
    client.changed.notify_all();
}

// Each other phone gets its own copy, since Queue takes the bytes by value.
void BoardServer::ForwardLocked(const Client& from, std::vector<uint8_t> bytes) {
    for (auto& client : clients_)
        if (client.get() != &from) Queue(*client, bytes);
}

// A point goes only to phones whose numbering includes its stroke. Its number is shifted to
// theirs: board stroke 12 is sent as 2 to a phone whose firstStroke is 10. Phones with firstStroke
// 13 do not get it.
void BoardServer::ForwardPointLocked(const Client& from, const AddedPoint& added) {
    for (auto& client : clients_)
        if (client.get() != &from && added.stroke >= client->firstStroke)
            Queue(*client, PointMessage(static_cast<uint32_t>(added.stroke - client->firstStroke), added.segment.to));
}

// The GUI thread reads the board here under boardLock_, the same lock the commands change it
// under.
void BoardServer::ReadBoard(const std::function<void(const Board& board)>& read) {
    std::lock_guard board(boardLock_);
    read(board_);
}

void BoardServer::SendThread(Client& client) {
    for (;;) {
        std::vector<uint8_t> bytes;
        {
            std::unique_lock lock(client.lock);
            // stop wins over queued items: a stopping phone is sent nothing more.
            client.changed.wait(lock, [&] { return client.stop || !client.outbox.empty(); });
            if (client.stop) return;
            bytes = std::move(client.outbox.front());
            client.outbox.pop_front();
            // The item is sent outside the lock, so a slow socket does not hold up Queue on other
            // threads. Freeing its bytes here makes room under the limit.
            client.outboxBytes -= bytes.size();
        }
        // A phone that cannot take more is left to its own receive to end.
        if (platform::SendAll(client.socket.fd(), bytes.data(), bytes.size()) != 0) return;
    }
}

void BoardServer::ReceiveThread(Client& client) {
    uint8_t command = 0;
    // The loop ends on a closed socket, a field that does not arrive, Exit, or Stop.
    while (!stopping_ && platform::ReceiveAll(client.socket.fd(), &command, 1) == 0 && HandleCommand(client, command)) {
    }
    {
        // Both locks are taken in the usual order, clientsLock_ before boardLock_.
        std::lock_guard guard(clientsLock_);
        std::lock_guard board(boardLock_);
        board_.RemoveClient(client.id);
    }
    // onEnd is not called during Stop, since the whiteboard is already ending.
    if (!stopping_ && setup_.onEnd) setup_.onEnd();
}

bool BoardServer::HandleCommand(Client& client, uint8_t type) {
    const std::optional<BoardCommand> command = ReadBoardCommand(client.socket.fd(), type);
    if (!command) return false;
    switch (static_cast<WhiteboardMsg>(type)) {
        case WhiteboardMsg::NewStroke: {
            std::lock_guard guard(clientsLock_);
            std::lock_guard board(boardLock_);
            // NewStroke on the board gives the bytes to forward, or nothing, in which case nothing
            // is sent.
            if (std::optional<std::vector<uint8_t>> forward = board_.NewStroke(
                    client.id, command->widthBits, command->colour, command->flags, command->x, command->y))
                ForwardLocked(client, std::move(*forward));
            return true;
        }
        case WhiteboardMsg::AddPoint: {
            std::lock_guard guard(clientsLock_);
            std::lock_guard board(boardLock_);
            if (const std::optional<AddedPoint> added = board_.AddPoint(client.id, command->x, command->y)) {
                // The segment is drawn while boardLock_ is held, so the painter's batch and the
                // board a redraw reads stay consistent.
                if (setup_.drawSegment) setup_.drawSegment(added->segment, board_.background());
                ForwardPointLocked(client, *added);
            }
            return true;
        }
        // Exit ends the receive loop just as a closed connection does.
        case WhiteboardMsg::Exit: return false;
        case WhiteboardMsg::ClearAll: {
            std::lock_guard guard(clientsLock_);
            std::lock_guard board(boardLock_);
            board_.Clear();
            // After ClearAll every phone numbers strokes from 0 again, including phones that
            // joined late.
            for (auto& other : clients_) other->firstStroke = 0;
            if (setup_.redraw) setup_.redraw();
            ForwardLocked(client, {static_cast<uint8_t>(WhiteboardMsg::ClearAll)});
            return true;
        }
        case WhiteboardMsg::Background: {
            // Only boardLock_ is needed: the background is redrawn locally and not forwarded to
            // the phones.
            std::lock_guard board(boardLock_);
            board_.SetBackground(command->colour);
            if (setup_.redraw) setup_.redraw();
            return true;
        }
    }
    return true;  // other command bytes are ignored
}

}  // namespace vantric::projector
