/*
 * Implements the Bluetooth transport around one mutex that guards the radio, the listener, the
 * service registration, the client stream and the peer address. Construction queries the radio and
 * listens only when one is found. Accept then takes one RFCOMM link at a time. The send and
 * receive calls each copy the client pointer under the lock and use that copy outside it, so a
 * blocked read never holds the lock. WakeSockets shuts the sockets down to unblock those threads,
 * and ReleaseListener closes the listener afterwards.
 */
#include "service/core/phone/bth_network.h"

#include <unistd.h>

#include <cstring>

#include "base/log.h"
#include "base/utf16.h"

namespace vantric::service {
namespace {

// The host name is cut to this many characters before it goes into the published service name.
constexpr size_t kMaxComputerName = 15;
constexpr char kServiceComment[] = "Phone remote control";

std::string ComputerName() {
    char name[256] = {};
    // The buffer is zero-filled and gethostname gets one byte less than its size, so the text
    // always ends in a zero even when the name is truncated. A failure gives an empty name, and
    // the service name is then only its fixed suffix.
    if (::gethostname(name, sizeof(name) - 1) != 0) return {};
    return std::string(name).substr(0, kMaxComputerName);
}

}  // namespace

CBTHNetwork::CBTHNetwork() {
    if (QueryRadio()) Listen();
}

// The radio query runs outside the lock; only its result is stored under it. The reason is kept
// only when no radio was found, so noRadioReason stays 0 while a radio exists.
bool CBTHNetwork::QueryRadio() {
    int reason = 0;
    auto radio = platform::QueryBluetoothRadio(&reason);
    std::lock_guard lock(lock_);
    radio_ = std::move(radio);
    noRadioReason_ = radio_ ? 0 : reason;
    if (!radio_) VLOG_INFO("bluetooth", "no Bluetooth radio: %s", std::strerror(reason));
    return radio_.has_value();
}

bool CBTHNetwork::Listen() {
    std::lock_guard lock(lock_);
    if (!radio_) return false;
    // Clearing the flag means Accept does not refuse the first link that arrives on the new
    // listener.
    connected_.store(false);
    discoverable_ = platform::MakeRadioDiscoverable(*radio_);
    auto l = platform::ListenRfcomm(4);
    if (l.error) {
        VLOG_ERROR("bluetooth", "RFCOMM listener failed: %s", std::strerror(l.error));
        return false;
    }
    listener_ = std::move(l.socket);
    // The service is published on whatever channel the listener got, under the phone service
    // class, so phones find it by class rather than by a fixed channel.
    registration_ = platform::RegisterRfcommService(kPhoneServiceClass, ComputerName() + " Quorel Bluetooth Server",
                                                    kServiceComment, l.channel);
    return true;
}

void CBTHNetwork::WakeSockets() {
    std::lock_guard lock(lock_);
    // Shutdown rather than close: the accept thread and the reader may still be using these
    // descriptors. They wake with an error, and the listener handle stays open until
    // ReleaseListener.
    listener_.Shutdown();
    if (client_) client_->Shutdown();
}

void CBTHNetwork::ReleaseListener() {
    std::lock_guard lock(lock_);
    listener_.Close();
    registration_.reset();
}

bool CBTHNetwork::radioPresent() const {
    std::lock_guard lock(lock_);
    return radio_.has_value();
}

std::optional<platform::BluetoothRadio> CBTHNetwork::radio() const {
    std::lock_guard lock(lock_);
    return radio_;
}

bool CBTHNetwork::listening() const {
    std::lock_guard lock(lock_);
    return listener_.valid();
}

std::shared_ptr<PhoneStream> CBTHNetwork::client() const {
    std::lock_guard lock(lock_);
    return client_;
}

// Makes one send attempt, which may send only part of the buffer. sent is the count on success and
// 0 otherwise; for example, no client gives n = -1 and sent = 0.
int CBTHNetwork::SendCounted(const void* buffer, uint32_t length, uint32_t& sent) {
    const auto c = client();
    const int n = c ? c->SendOnce(buffer, length) : -1;
    sent = n > 0 ? static_cast<uint32_t>(n) : 0;
    return n;
}

int CBTHNetwork::Send(const void* buffer, uint32_t length) {
    const auto c = client();
    return c ? c->Send(buffer, length) : -1;
}

// Without a client this returns ENOTCONN with received 0. The source argument is ignored because
// an RFCOMM link has a single peer.
int CBTHNetwork::Receive(void* buffer, uint32_t length, uint32_t& received, platform::Ipv4Address*) {
    const auto c = client();
    received = 0;
    return c ? c->ReceiveSome(buffer, length, received) : ENOTCONN;
}

int CBTHNetwork::ReceiveMessage(void* buffer, uint32_t capacity, uint32_t& length) {
    const auto c = client();
    length = 0;
    return c ? c->ReadFrame(buffer, capacity, length) : kStreamReadFailed;
}

std::string CBTHNetwork::GetPeerAddressText() {
    std::lock_guard lock(lock_);
    return platform::BluetoothAddressText(peer_);
}

// Always returns 1; without a radio the text stays empty. The capacity counts UTF-16 units, so a
// 20-unit text with capacity 5 keeps its first 5 units.
int CBTHNetwork::GetLocalAddressText(std::u16string& text, size_t capacity) {
    std::lock_guard lock(lock_);
    text.clear();
    if (radio_) {
        text = Utf8ToUtf16(radio_->name + "(" + platform::BluetoothAddressText(radio_->address) + ")");
        if (text.size() > capacity) text.resize(capacity);
    }
    return 1;
}

// Returns 2 when there is no listener or the accept fails, which includes a wake by WakeSockets.
// Returns 1 when a link arrives while another is connected, and 0 when the new link becomes the
// client. The descriptor is read under the lock, but the blocking accept runs without it, so
// WakeSockets can still take the lock.
int CBTHNetwork::Accept() {
    int listenerFd;
    {
        std::lock_guard lock(lock_);
        listenerFd = listener_.fd();
    }
    if (listenerFd < 0) return 2;
    platform::BluetoothAddress peer{};
    int error = 0;
    platform::SocketHandle accepted = platform::AcceptRfcomm(listenerFd, &peer, &error);
    if (!accepted.valid()) return 2;
    if (connected_.load()) return 1;  // refused: the new link closes with `accepted`
    std::lock_guard lock(lock_);
    // Replacing client_ drops only this holder's reference to the old stream; callers that copied
    // it through client() keep it alive until they let go.
    client_ = std::make_shared<PhoneStream>(std::move(accepted));
    peer_ = peer;
    connected_.store(true);
    return 0;
}

}  // namespace vantric::service
