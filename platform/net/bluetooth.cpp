/*
 * Finds and drives the first local Bluetooth radio through BlueZ: QueryBluetoothRadio checks that
 * AF_BLUETOOTH exists and then reads the HCI device, MakeRadioDiscoverable turns on page and
 * inquiry scan, ListenRfcomm and AcceptRfcomm serve RFCOMM streams, and RegisterRfcommService
 * publishes an SDP record for a channel such as the one ListenRfcomm reports. Addresses from BlueZ
 * pass through FromBdaddr to become most-significant-byte-first. The SDP registration stays alive
 * only while the returned shared_ptr is held.
 */
#include "platform/net/bluetooth.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#include <bluetooth/rfcomm.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/log.h"

namespace vantric::platform {
namespace {

// Reverses the bytes, so b[5] becomes out[0]: bdaddr bytes {0x66,0x55,0x44,0x33,0x22,0x11} give
// 11:22:33:44:55:66.
BluetoothAddress FromBdaddr(const bdaddr_t& a) {
    // bdaddr_t holds the least significant byte first.
    BluetoothAddress out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = a.b[5 - i];
    return out;
}

}  // namespace

std::string BluetoothAddressText(const BluetoothAddress& a) {
    char text[18];
    std::snprintf(text, sizeof(text), "%.2x:%.2x:%.2x:%.2x:%.2x:%.2x", a[0], a[1], a[2], a[3], a[4], a[5]);
    return text;
}

std::optional<BluetoothRadio> QueryBluetoothRadio(int* error) {
    // Probe the address family first: without it the HCI calls fail less clearly.
    SocketHandle probe(::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM));
    // The probe is only a check and closes when it goes out of scope; errno from socket(), such as
    // EAFNOSUPPORT, becomes the reported reason.
    if (!probe.valid()) {
        if (error) *error = errno;
        return std::nullopt;
    }
    const int id = hci_get_route(nullptr);
    if (id < 0) {
        // If errno is still 0, ENODEV is reported instead, so a failure never reads as error 0.
        if (error) *error = errno ? errno : ENODEV;
        return std::nullopt;
    }
    hci_dev_info info{};
    if (hci_devinfo(id, &info) != 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    BluetoothRadio radio;
    radio.deviceId = id;
    // The kernel's name field need not end with a NUL, so strnlen limits the copy to the field's
    // size.
    radio.name.assign(info.name, strnlen(info.name, sizeof(info.name)));
    radio.address = FromBdaddr(info.bdaddr);
    return radio;
}

bool MakeRadioDiscoverable(const BluetoothRadio& radio) {
    hci_dev_info info{};
    // If inquiry scan is already on, nothing changes. If hci_devinfo fails, the code still tries
    // to set the scan mode below.
    if (hci_devinfo(radio.deviceId, &info) == 0 && hci_test_bit(HCI_ISCAN, &info.flags)) return true;
    SocketHandle control(hci_open_dev(radio.deviceId));
    if (!control.valid()) return false;
    hci_dev_req request{};
    request.dev_id = static_cast<uint16_t>(radio.deviceId);
    request.dev_opt = SCAN_PAGE | SCAN_INQUIRY;
    if (::ioctl(control.fd(), HCISETSCAN, reinterpret_cast<unsigned long>(&request)) != 0) {
        VLOG_WARN("bluetooth", "making the radio discoverable failed: %s", std::strerror(errno));
        return false;
    }
    return true;
}

RfcommListener ListenRfcomm(int backlog) {
    RfcommListener l;
    l.socket = SocketHandle(::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM));
    if (!l.socket.valid()) {
        l.error = errno;
        return l;
    }
    sockaddr_rc local{};
    local.rc_family = AF_BLUETOOTH;
    // Channel 0 lets the kernel choose; getsockname then reads back the channel actually bound,
    // which is stored at the end.
    local.rc_channel = 0;  // any channel
    socklen_t size = sizeof(local);
    if (::bind(l.socket.fd(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::getsockname(l.socket.fd(), reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        ::listen(l.socket.fd(), backlog) != 0) {
        // errno is saved before Close, so the reported error is the failing call's; the caller
        // gets an invalid socket and channel 0.
        l.error = errno;
        l.socket.Close();
        return l;
    }
    l.channel = local.rc_channel;
    return l;
}

SocketHandle AcceptRfcomm(int listener, BluetoothAddress* peer, int* error) {
    sockaddr_rc remote{};
    socklen_t size = sizeof(remote);
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&remote), &size, SOCK_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno;
        return SocketHandle();
    }
    if (peer) *peer = FromBdaddr(remote.rc_bdaddr);
    return SocketHandle(fd);
}

class SdpRegistration {
public:
    explicit SdpRegistration(sdp_session_t* session) : session_(session) {}
    // Closing the session when the last shared_ptr goes is what ends the registration; copies are
    // deleted so it closes exactly once.
    ~SdpRegistration() { sdp_close(session_); }
    SdpRegistration(const SdpRegistration&) = delete;
    SdpRegistration& operator=(const SdpRegistration&) = delete;

private:
    sdp_session_t* session_;
};

std::shared_ptr<SdpRegistration> RegisterRfcommService(const std::string& uuid, const std::string& name,
                                                       const std::string& comment, uint8_t channel) {
    uint8_t bytes[16];
    unsigned v[16];
    // Needs the 8-4-4-4-12 form with 16 hex byte pairs; fewer matched fields reject the text
    // before anything is allocated.
    if (std::sscanf(uuid.c_str(), "%2x%2x%2x%2x-%2x%2x-%2x%2x-%2x%2x-%2x%2x%2x%2x%2x%2x", &v[0], &v[1], &v[2], &v[3],
                    &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14], &v[15]) != 16) {
        VLOG_ERROR("bluetooth", "service class %s is not a UUID", uuid.c_str());
        return nullptr;
    }
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(v[i]);

    uuid_t serviceClass, rootUuid, l2capUuid, rfcommUuid;
    sdp_uuid128_create(&serviceClass, bytes);
    sdp_uuid16_create(&rootUuid, PUBLIC_BROWSE_GROUP);
    sdp_uuid16_create(&l2capUuid, L2CAP_UUID);
    sdp_uuid16_create(&rfcommUuid, RFCOMM_UUID);

    sdp_record_t* record = sdp_record_alloc();
    sdp_set_service_id(record, serviceClass);
    sdp_list_t* classes = sdp_list_append(nullptr, &serviceClass);
    sdp_set_service_classes(record, classes);
    sdp_list_t* root = sdp_list_append(nullptr, &rootUuid);
    sdp_set_browse_groups(record, root);

    sdp_data_t* channelData = sdp_data_alloc(SDP_UINT8, &channel);
    sdp_list_t* l2cap = sdp_list_append(nullptr, &l2capUuid);
    sdp_list_t* rfcomm = sdp_list_append(nullptr, &rfcommUuid);
    sdp_list_append(rfcomm, channelData);
    // The access protocols are a list of lists: L2CAP, then RFCOMM carrying the channel a client
    // needs in order to connect.
    sdp_list_t* protocols = sdp_list_append(nullptr, l2cap);
    sdp_list_append(protocols, rfcomm);
    sdp_list_t* access = sdp_list_append(nullptr, protocols);
    sdp_set_access_protos(record, access);
    sdp_set_info_attr(record, name.c_str(), nullptr, comment.c_str());

    bdaddr_t any{}, local{{0, 0, 0, 0xff, 0xff, 0xff}};
    // A failure here only logs, and the function returns null.
    sdp_session_t* session = sdp_connect(&any, &local, SDP_RETRY_IF_BUSY);
    std::shared_ptr<SdpRegistration> registration;
    if (!session) {
        VLOG_WARN("bluetooth", "the local SDP server is not reachable: %s", std::strerror(errno));
    } else if (sdp_record_register(session, record, 0) != 0) {
        VLOG_WARN("bluetooth", "registering the service record failed: %s", std::strerror(errno));
        sdp_close(session);
    } else {
        registration = std::make_shared<SdpRegistration>(session);
    }

    // This runs on every path. sdp_list_free with no free function releases only the list nodes,
    // because the UUIDs live on the stack and channelData is freed here.
    sdp_data_free(channelData);
    sdp_list_free(l2cap, nullptr);
    sdp_list_free(rfcomm, nullptr);
    sdp_list_free(protocols, nullptr);
    sdp_list_free(access, nullptr);
    sdp_list_free(root, nullptr);
    sdp_list_free(classes, nullptr);
    sdp_record_free(record);
    return registration;
}

}  // namespace vantric::platform
