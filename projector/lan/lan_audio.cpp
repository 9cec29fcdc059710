/*
 * Receives sound datagrams from the allowed phone on a UDP socket and plays them through the
 * device's callback. The network thread writes each packet into a ring of kSlots slots under
 * lock_. The callback takes the oldest unread packet, waiting up to kDatagramWaitMs for one, and
 * otherwise plays silence. written_ and read_ count the packets ever written and taken, so their
 * difference is the backlog.
 */
#include "projector/lan/lan_audio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <SDL_thread.h>

#include "base/log.h"
#include "platform/net/ipv4.h"
#include "platform/sync/named_thread.h"

namespace vantric::projector {
namespace {

constexpr char kLog[] = "projector";
// The callback waits this long for a datagram before it plays silence.
constexpr int kDatagramWaitMs = 100;

}  // namespace

LanAudio::LanAudio(const LanAudioParams& params, std::function<uint32_t()> allowedPeer)
    : params_(params),
      allowedPeer_(std::move(allowedPeer)),
      slots_(kSlots, std::vector<uint8_t>(params.packetBytes)),
      slotLengths_(kSlots, 0),
      playing_(params.packetBytes) {}

LanAudio::~LanAudio() { Stop(); }

bool LanAudio::Start(const std::string& bindAddress, uint16_t port) {
    platform::SocketResult opened = platform::OpenUdpSocket(bindAddress, port);
    if (opened.error != 0) {
        VLOG_ERROR(kLog, "the sound port %u cannot be bound: %s", port, std::strerror(opened.error));
        return false;
    }
    socket_ = std::move(opened.socket);
    // SDL frees a thread's error text on its own threads alone: this one is ours.
    thread_ = platform::StartThread("lan-audio", [this] {
        Run();
        SDL_TLSCleanup();
    });
    return thread_.joinable();
}

void LanAudio::Stop() {
    stop_ = true;
    socket_.Shutdown();
    if (thread_.joinable()) thread_.join();
}

void LanAudio::Run() {
    // The device is opened on this thread, and Close runs whether or not Open succeeded.
    if (device_.Open(params_.sampleRate, params_.channels, params_.packetBytes, &LanAudio::Callback, this)) {
        std::vector<uint8_t> datagram(params_.packetBytes);
        while (!stop_) {
            platform::Ipv4Address from{};
            size_t length = 0;
            const int error = platform::ReceiveDatagram(socket_.fd(), datagram.data(), datagram.size(), length, from);
            // ECONNREFUSED does not end receiving; any other error ends the thread.
            if (error == ECONNREFUSED) continue;
            if (error != 0) break;
            // An empty datagram carries no sound; a longer one than a packet was cut to it.
            if (length == 0 || from.sin_addr.s_addr != allowedPeer_()) continue;
            const size_t n = std::min(length, datagram.size());
            {
                std::lock_guard guard(lock_);
                // written_ keeps counting past kSlots; the slot is its remainder, so the ring
                // wraps.
                const size_t slot = written_ % kSlots;
                std::memcpy(slots_[slot].data(), datagram.data(), n);
                slotLengths_[slot] = static_cast<uint32_t>(n);
                ++written_;
                // If the writer gets kSlots ahead, the reader jumps to the newest packet and the
                // rest are dropped, so playback lags by at most one packet instead of a full ring.
                if (written_ - read_ >= kSlots) read_ = written_ - 1;
            }
            datagramReady_.Set();
        }
    }
    device_.Close();
}

int LanAudio::TakeDatagram(std::vector<uint8_t>& out) {
    std::lock_guard guard(lock_);
    // -1 means there is no unread packet.
    if (read_ >= written_) return -1;
    const size_t slot = read_ % kSlots;
    ++read_;
    std::memcpy(out.data(), slots_[slot].data(), slotLengths_[slot]);
    return static_cast<int>(slotLengths_[slot]);
}

// self is the `this` passed to Open.
void LanAudio::Callback(void* self, Uint8* stream, int length) { static_cast<LanAudio*>(self)->Fill(stream, length); }

void LanAudio::Fill(Uint8* stream, int length) {
    // The buffer is zeroed first, so a short packet or no packet leaves silence in the rest.
    std::memset(stream, 0, static_cast<size_t>(length));
    int received = TakeDatagram(playing_);
    if (received < 0) {
        // The callback waits up to kDatagramWaitMs for the network thread's Set, then tries once
        // more before giving silence.
        datagramReady_.Wait(kDatagramWaitMs);
        datagramReady_.Reset();
        received = TakeDatagram(playing_);
        if (received < 0) return;
    }
    // At most the buffer's length is copied, so a packet longer than the buffer is cut.
    std::memcpy(stream, playing_.data(), std::min<size_t>(static_cast<size_t>(received), static_cast<size_t>(length)));
}

}  // namespace vantric::projector
