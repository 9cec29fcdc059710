// The phone link (transports on the phone port, the incoming ring and its dispatcher) as the
// service's start-up and stop sequence drive it. Everything the link needs from the rest of
// the service arrives in its PhoneLinkContext.
//
// Threads: StartThreads starts the UDP receive thread (datagrams into the ring), the
// dispatch thread (drains the ring: every phone message, from UDP, TCP or Bluetooth, is
// handled there and reaches the sinks from there, or from the phone jobs thread for work
// that may wait) and the address-change thread. The TCP listener, the Bluetooth link, the
// phone sessions, the phone jobs and the file receiver start and own theirs; the sessions
// thread also calls the sinks. The start-up sequence calls
// the Create* steps and StartThreads on one thread; Stop (the stop sequence or the
// destructor) wakes and joins them all, under the same lock as the start. Pipe worker
// threads call SetPhoneTrafficEnabled and the Bluetooth requests.
#pragma once

#include <memory>
#include <string>

#include "service/core/phone/lan_peer_directory.h"
#include "service/core/phone/phone_link_context.h"
#include "service/core/phone/phone_radio.h"

namespace vantric::service {

class CNetwork;
class CWifiNetwork_UDP;
class LanPeerHolder;
class PhoneLinkState;

class PhoneLink : public PhoneRadio, public LanPeerDirectory {
public:
    explicit PhoneLink(PhoneLinkContext context);
    // Stops what still runs (see Stop).
    ~PhoneLink();
    PhoneLink(const PhoneLink&) = delete;
    PhoneLink& operator=(const PhoneLink&) = delete;

    // Start-up: the UDP transport on the phone port. False (logged) when the port is in use
    // or refused; the service then fails its start.
    bool CreateUdpTransport();
    // Start-up: the LAN-peer holder with its send-only UDP transport.
    bool CreateLanPeerHolder();
    // Start-up: the TCP transport on the phone port. False (logged) when it cannot listen.
    bool CreateTcpTransport();
    // Start-up: the Bluetooth transport. False when there is no radio (the service runs
    // without Bluetooth).
    bool CreateBluetoothTransport();
    // Start-up and ServiceOp::RefreshAddresses: the current IPv4 address of this PC.
    void RefreshIpv4Address() override;
    // Start-up: the receive, dispatch, address-change and accept threads.
    void StartThreads();
    // The phone-traffic switch: off until the desktop app announces itself or auto-start
    // is set.
    void SetPhoneTrafficEnabled(bool enabled);
    bool PhoneTrafficEnabled() const;
    // Stop sequence: closes the transports (waking their threads with shutdown()) and joins
    // the threads it started. Safe to call more than once.
    void Stop();

    // ServiceOp::DevicesChanged: look for the radio again and report it to the app and UI.
    void RestartBluetooth() override;
    // ServiceOp::RequestBluetoothInfo; always sends (the no-radio info without a radio).
    bool SendBluetoothInfoToUi() override;
    // ServiceOp::GetBluetoothRadio: "<name>(<address>)", empty without a radio.
    std::u16string RadioText() override;
    // This PC's addresses, at most 1024 characters.
    std::u16string AddressText() override;
    // Whether a phone at that IPv4 address (network order) said hello to this PC.
    bool IsKnownPhone(uint32_t ipv4) const;
    // The LAN remote-desktop viewers (null before CreateLanPeerHolder); the directory finds
    // none before then.
    LanPeerHolder* lanPeers();
    std::optional<sockaddr_in> LanPeerAddress(uint64_t peerId) override;
    bool SendLanDatagram(const sockaddr_in& to, std::span<const uint8_t> datagram) override;
    size_t LanPeerCount() override;
    void PruneLanPeers(const RecordFilter& keep) override;
    // The phone UDP transport (signalling to LAN peers leaves from its send socket), and the
    // LAN-peer holder's send-only transport (pad rumble); null before they are created.
    CWifiNetwork_UDP* phoneUdp();
    CWifiNetwork_UDP* lanPeerUdp();
    // The Bluetooth transport (answers to a phone on the Bluetooth link); null before it is
    // created.
    CNetwork* bluetoothTransport();

private:
    std::unique_ptr<PhoneLinkState> state_;
};

}  // namespace vantric::service
