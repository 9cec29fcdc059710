/*
 * Sends framed messages to other programs' pipes and keeps a cache of open connections whose holds
 * are counted. The send methods pass the header and payload as separate parts to Exchange.
 * Exchange gets a connection from AcquireAndWrite, which probes a cached one (writing the message
 * in the same call when it can) or opens a new one. WriteAcquired then writes whatever has not yet
 * gone out, and a reply may be read. transactionLock_ keeps each exchange whole, cacheLock_ guards
 * the cache and hold counts, and ioLock_ serializes I/O; cacheLock_ is never taken while ioLock_
 * is held.
 */
#include "common/pipe/pipe_endpoint.h"

#include <unistd.h>

#include "base/byte_io.h"
#include "base/log.h"
#include "base/log_limit.h"
#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/pipe/pipe_server.h"
#include "common/protocol/service_op.h"

namespace vantric {
namespace {

using Part = std::span<const uint8_t>;

struct FrameHeader {
    uint8_t bytes[kPipeMessageHeaderSize];
};

// Writes the 16-bit type and then the 32-bit payload length, both little-endian, and leaves any
// remaining header bytes zero. For example, type 0x0102 with 300 bytes gives 02 01 2C 01 00 00.
FrameHeader MakeHeader(uint16_t type, uint32_t payloadLength) {
    FrameHeader header{};
    ByteWriter writer(header.bytes, sizeof header.bytes);
    writer.U16Le(type);
    writer.U32Le(payloadLength);
    return header;
}

bool PayloadFits(uint32_t payloadLength, std::u16string_view pipeName) {
    // The limit counts the header, so a payload may be as long as the whole message size minus
    // kPipeMessageHeaderSize, and no longer.
    if (payloadLength <= MaxPipeMessageSize() - kPipeMessageHeaderSize) return true;
    VLOG_ERROR("pipe", "a payload of %u bytes does not fit a message to %s", payloadLength,
               Utf16ToUtf8(pipeName).c_str());
    return false;
}

}  // namespace

PipeEndpoint::PipeEndpoint(std::u16string ownName, std::u16string defaultPeerName, PipeVariant variant)
    : ownName_(std::move(ownName)),
      defaultPeerName_(std::move(defaultPeerName)),
      variant_(variant),
      peerFilter_(std::make_shared<platform::PeerUidFilter>()) {}

PipeEndpoint::~PipeEndpoint() { StopServer(); }

void PipeEndpoint::AllowPeerUid(uid_t uid) { peerFilter_->Allow(uid); }

void PipeEndpoint::FollowSessionUser(std::function<std::optional<uid_t>()> sessionUid) {
    peerFilter_->FollowSessionUser(sessionUid);
    std::lock_guard lock(settingsLock_);
    // PeerPipePath reads this copy under settingsLock_, so pipe paths follow the same session user
    // as the peer filter.
    sessionUid_ = std::move(sessionUid);
}

// The service's pipe lies in the service's runtime folder; every other pipe is served by a
// program of the desktop user, in that user's folder (see UserRuntimeDir).
std::string PipeEndpoint::OwnPipePath() const {
    const RuntimeConfig& config = RuntimeConfig::Get();
    const std::string name = Utf16ToUtf8(ownName_);
    return ownName_ == kServicePipe ? config.PipePath(name) : config.userRuntimeDir + "/pipe/" + name;
}

std::string PipeEndpoint::PeerPipePath(std::u16string_view pipeName) const {
    const RuntimeConfig& config = RuntimeConfig::Get();
    const std::string name = Utf16ToUtf8(pipeName);
    if (pipeName == kServicePipe) return config.PipePath(name);
    std::function<std::optional<uid_t>()> sessionUid;
    {
        std::lock_guard lock(settingsLock_);
        sessionUid = sessionUid_;
    }
    // The callback is copied out under the lock and called outside it, so a slow callback does not
    // hold settingsLock_. With no callback, or no user returned, the default user folder is used.
    const std::optional<uid_t> user = sessionUid ? sessionUid() : std::nullopt;
    const std::string folder = user ? UserRuntimeDir(config.runtimeDir, geteuid(), *user) : config.userRuntimeDir;
    return folder + "/pipe/" + name;
}

void PipeEndpoint::SetExchangeTimeout(std::u16string_view pipeName, int timeoutMs, std::function<void()> onTimeout) {
    std::lock_guard lock(settingsLock_);
    // A later call for the same pipe replaces its bound. It applies only to connections opened
    // afterwards, because Open sets the time-out when it connects.
    bounds_[std::u16string(pipeName)] = ExchangeBound{timeoutMs, std::move(onTimeout)};
}

PipeEndpoint::ExchangeBound PipeEndpoint::BoundFor(std::u16string_view pipeName) const {
    std::lock_guard lock(settingsLock_);
    const auto it = bounds_.find(pipeName);
    // An unbound pipe gets a default ExchangeBound; Open only sets a time-out when timeoutMs is
    // positive.
    return it == bounds_.end() ? ExchangeBound{} : it->second;
}

int PipeEndpoint::Send(std::u16string_view pipeName, uint16_t type, const void* payload, uint32_t payloadLength,
                       void* reply, uint32_t replyCapacity, uint32_t& replyLength) {
    replyLength = 0;
    // A null payload is sent as an empty one, whatever length was passed.
    if (!payload) payloadLength = 0;
    if (!PayloadFits(payloadLength, pipeName)) return -1;
    // The frame goes out as header and payload parts of one record: nothing is copied.
    const FrameHeader header = MakeHeader(type, payloadLength);
    const Part parts[] = {Part(header.bytes), Part(static_cast<const uint8_t*>(payload), payloadLength)};
    return Exchange(pipeName, parts, reply, replyCapacity, replyLength, true);
}

int PipeEndpoint::SendToServerRunningAs(uid_t serverUid, std::u16string_view pipeName, uint16_t type,
                                        const void* payload, uint32_t payloadLength) {
    if (!payload) payloadLength = 0;
    if (!PayloadFits(payloadLength, pipeName)) return -1;
    const FrameHeader header = MakeHeader(type, payloadLength);
    const Part parts[] = {Part(header.bytes), Part(static_cast<const uint8_t*>(payload), payloadLength)};
    uint32_t replyLength = 0;
    // No reply is read. Because serverUid is given, Exchange sends only the probe first, checks
    // the server's user, and writes the frame only if that user matches.
    return Exchange(pipeName, parts, nullptr, 0, replyLength, true, serverUid);
}

int PipeEndpoint::Transact(std::u16string_view pipeName, const void* message, uint32_t messageLength, void* reply,
                           uint32_t replyCapacity, uint32_t& replyLength, bool release) {
    replyLength = 0;
    // This message already contains its header, so its full length is held to the whole message
    // limit.
    if (messageLength > MaxPipeMessageSize()) {
        VLOG_ERROR("pipe", "a message of %u bytes is too long for %s", messageLength, Utf16ToUtf8(pipeName).c_str());
        return -1;
    }
    const Part part(static_cast<const uint8_t*>(message), messageLength);
    return Exchange(pipeName, std::span<const Part>(&part, 1), reply, replyCapacity, replyLength, release);
}

int PipeEndpoint::Exchange(std::u16string_view pipeName, std::span<const Part> message, void* reply,
                           uint32_t replyCapacity, uint32_t& replyLength, bool release,
                           std::optional<uid_t> serverUid) {
    replyLength = 0;
    // Only the Service variant may keep its hold on the connection between exchanges; every other
    // variant releases after each one.
    if (variant_ != PipeVariant::Service) release = true;
    // The QuorelPlayer variant never reads a reply, even when it is given a buffer.
    const bool readsReply = reply && replyCapacity > 0 && variant_ != PipeVariant::QuorelPlayer;

    // Only one exchange runs at a time on this endpoint, so a reply read here cannot belong to
    // another caller's request.
    std::lock_guard transaction(transactionLock_);
    // A server's user is checked before anything is written to it.
    Acquired acquired = AcquireAndWrite(pipeName, release, serverUid ? std::span<const Part>() : message);
    const std::shared_ptr<PipeConnection>& connection = acquired.connection;
    if (!connection) return -1;
    if (serverUid && connection->ServerUid() != serverUid) {
        VLOG_WARN("pipe", "%s is served by another user than expected; nothing sent", Utf16ToUtf8(pipeName).c_str());
        // The hold taken during acquisition is given back only when this exchange releases.
        if (release) ReleaseConnection(connection);
        return -1;
    }
    // If the probe already carried the message, this just returns that outcome; otherwise it
    // writes the message now under the I/O lock.
    bool ok = WriteAcquired(acquired, message, release);
    if (ok && readsReply) {
        // The reply is read while the I/O lock is still held, so no other write to this connection
        // can come between the request and its reply.
        const platform::ReadResult result = connection->Read(reply, replyCapacity);
        ok = result.status == platform::ReadStatus::Ok;
        if (ok) replyLength = static_cast<uint32_t>(result.length);
    }
    acquired.io = {};  // the I/O lock goes before ReleaseConnection takes the cache lock
    if (!ok) VLOG_WARN_LIMITED("pipe", "exchange with %s failed", Utf16ToUtf8(pipeName).c_str());
    if (release) ReleaseConnection(connection);
    return ok ? 0 : -1;
}

std::shared_ptr<PipeConnection> PipeEndpoint::AcquireConnection(std::u16string_view pipeName, bool count) {
    return AcquireAndWrite(pipeName, count, {}).connection;
}

PipeEndpoint::Acquired PipeEndpoint::AcquireAndWrite(std::u16string_view pipeName, bool count,
                                                     std::span<const Part> message) {
    // The Vantric variant always counts a hold, whatever the caller asked.
    if (variant_ == PipeVariant::Vantric) count = true;
    const std::string path = PeerPipePath(pipeName);
    std::lock_guard cache(cacheLock_);
    for (auto it = cache_.begin(); it != cache_.end();) {
        PipeConnection& entry = **it;
        // A connection is reused only when both name and current path match. If the session user
        // changes, the path changes, so the older connection is passed over.
        if (entry.name_ != pipeName || entry.path_ != path) {
            ++it;
            continue;
        }
        // The probe is a write like any other: holders of this connection write under
        // the same lock.
        std::unique_lock io(ioLock_);
        std::optional<bool> written;
        bool alive;
        // With no message, one probe byte tests the connection; otherwise the probe and the
        // message go out in one call.
        if (message.empty()) {
            alive = entry.Write(&kPipeProbeByte, 1);
        } else {
            const PipeConnection::Probed probed = entry.ProbeAndWrite(message);
            alive = probed != PipeConnection::Probed::Dead;
            written = probed == PipeConnection::Probed::MessageWritten;
        }
        if (alive) {
            if (count) ++entry.useCount_;
            // When the message went out, the I/O lock passes to the caller still held, so the
            // reply can be read before any other write; otherwise it is released here.
            if (!written) io.unlock();
            return {*it, written, std::move(io)};
        }
        io.unlock();
        // Dead: it leaves the cache, but stays open for any holder still using it, whose
        // own write then fails.
        VLOG_INFO("pipe", "cached connection to %s is dead; reconnecting", Utf16ToUtf8(pipeName).c_str());
        // Clearing cached_ tells TakeLastHold and ReleaseConnection that the connection has
        // already left cache_, so they skip removing it.
        entry.cached_ = false;
        it = cache_.erase(it);
    }

    // The cache lock is already held, and Open is told so. The new connection starts with its
    // constructor's use count of 1, and nothing has been written on it yet, so written is nullopt.
    std::shared_ptr<PipeConnection> connection = Open(pipeName, path, true);
    if (connection) cache_.push_back(connection);
    return {connection, std::nullopt, {}};
}

bool PipeEndpoint::WriteAcquired(Acquired& acquired, std::span<const Part> message, bool release) {
    if (acquired.written) return *acquired.written;
    // Taken before the I/O lock: the cache lock is never taken under it.
    const bool last = release && TakeLastHold(acquired.connection);
    acquired.io = std::unique_lock(ioLock_);
    const bool written = acquired.connection->Write(message);
    // Only the last holder ends writes. By now TakeLastHold has taken the connection out of the
    // cache, so no later exchange can pick it up and write after the end.
    if (written && last) acquired.connection->EndWrites();
    return written;
}

std::shared_ptr<PipeConnection> PipeEndpoint::OpenConnection(std::u16string_view pipeName) {
    std::shared_ptr<PipeConnection> connection = Open(pipeName, PeerPipePath(pipeName), false);
    // This connection never enters the cache, so the release logic never touches it; the caller
    // holds it alone.
    if (connection) connection->cached_ = false;
    return connection;
}

std::shared_ptr<PipeConnection> PipeEndpoint::Open(std::u16string_view pipeName, const std::string& path,
                                                   bool cacheHeld) {
    platform::OpenResult opened = platform::MessageSocket::OpenPath(path, kPipeBusyWaitMs);
    // The absent pipes are noted under the cache lock, which an open for the cache holds already.
    std::unique_lock cache(cacheLock_, std::defer_lock);
    if (!cacheHeld) cache.lock();
    if (opened.status == platform::OpenStatus::NotFound) {
        // A missing server is logged once per path. A successful open clears the note, so if the
        // server disappears again it is logged again.
        if (reportedAbsent_.insert(path).second) VLOG_INFO("pipe", "%s has no server", path.c_str());
        return nullptr;
    }
    if (opened.status != platform::OpenStatus::Ok) {
        VLOG_WARN_LIMITED("pipe", "cannot open %s: %s", path.c_str(),
                          opened.status == platform::OpenStatus::TimedOut ? "server busy" : "error");
        return nullptr;
    }
    reportedAbsent_.erase(path);
    // If Open took the cache lock itself, it releases it before BoundFor takes settingsLock_; a
    // lock held by the caller stays held.
    if (cache.owns_lock()) cache.unlock();
    ExchangeBound bound = BoundFor(pipeName);
    // If the time-out cannot be set, the open fails instead of returning an unbounded connection.
    if (bound.timeoutMs > 0 && !opened.socket.SetTimeout(bound.timeoutMs)) {
        VLOG_WARN("pipe", "cannot bound the exchanges with %s", path.c_str());
        return nullptr;
    }
    return std::make_shared<PipeConnection>(std::u16string(pipeName), path, std::move(opened.socket),
                                            std::move(bound.onTimeout));
}

bool PipeEndpoint::TakeLastHold(const std::shared_ptr<PipeConnection>& connection) {
    std::lock_guard cache(cacheLock_);
    // Another holder remains, so the connection stays cached and its writes are not ended.
    if (connection->useCount_ != 1) return false;
    if (connection->cached_) {
        connection->cached_ = false;
        cache_.remove(connection);
    }
    return true;
}

int PipeEndpoint::ReleaseConnection(const std::shared_ptr<PipeConnection>& connection) {
    if (!connection) return 1;
    std::lock_guard cache(cacheLock_);
    // An entry that already left the cache is only counted down here. Its descriptor closes when
    // the last shared_ptr to it goes away.
    if (--connection->useCount_ <= 0 && connection->cached_) {
        connection->cached_ = false;
        cache_.remove(connection);
    }
    // Always returns 1, even for a null connection.
    return 1;
}

int PipeEndpoint::SendToUiApp(uint16_t type, const void* payload, uint32_t payloadLength) {
    uint32_t replyLength = 0;
    // Every variant except Service sends through Send, which releases its hold after each message.
    if (variant_ != PipeVariant::Service)
        return Send(kUiAppPipe, type, payload, payloadLength, nullptr, 0, replyLength);
    if (!payload) payloadLength = 0;
    if (!PayloadFits(payloadLength, kUiAppPipe)) return -1;
    const FrameHeader header = MakeHeader(type, payloadLength);
    const Part parts[] = {Part(header.bytes), Part(static_cast<const uint8_t*>(payload), payloadLength)};

    std::lock_guard transaction(transactionLock_);
    // Acquired without a hold and never released: the connection stays cached and open.
    Acquired acquired = AcquireAndWrite(kUiAppPipe, false, parts);
    if (!acquired.connection) return -1;
    // No reply is read from the UI program; only the write is checked.
    if (WriteAcquired(acquired, parts, false)) return 0;
    VLOG_WARN_LIMITED("pipe", "message %u to the UI program was not written", type);
    return -1;
}

int PipeEndpoint::SendToService(const void* payload, uint32_t payloadLength) {
    uint32_t replyLength = 0;
    // Sends to the default peer, with type ProjectorToPeer, and reads no reply.
    return Send(defaultPeerName_, static_cast<uint16_t>(ServiceOp::ProjectorToPeer), payload, payloadLength, nullptr, 0,
                replyLength);
}

int PipeEndpoint::TransactWithService(uint16_t type, void* reply, uint32_t& replyLength) {
    const FrameHeader header = MakeHeader(type, 0);
    const Part part(header.bytes);
    // Sends a header-only request. When reply is non-null, at most kCaptureReplyCapacity bytes of
    // reply are read; otherwise the request is only written.
    return Exchange(kServicePipe, std::span<const Part>(&part, 1), reply, reply ? kCaptureReplyCapacity : 0,
                    replyLength, true);
}

size_t PipeEndpoint::CachedConnectionCount() const {
    std::lock_guard cache(cacheLock_);
    // A dead entry stays counted until a probe finds it dead or its last hold is released.
    return cache_.size();
}

}  // namespace vantric
