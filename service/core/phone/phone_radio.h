// The phone link's radio and this PC's addresses as the request handler reaches them. By
// default there is no radio and no address.
#pragma once

#include <string>

namespace vantric::service {

class PhoneRadio {
public:
    virtual ~PhoneRadio() = default;

    // ServiceOp::DevicesChanged: look for the radio again and report it to the app and UI.
    virtual void RestartBluetooth() {}
    // ServiceOp::GetBluetoothRadio: "<name> (<address>)", empty without a radio.
    virtual std::u16string RadioText() { return {}; }
    // ServiceOp::RequestBluetoothInfo: the radio's UiAppMsg::BluetoothInfo; false when
    // nothing was sent (the caller then sends the no-radio info).
    virtual bool SendBluetoothInfoToUi() { return false; }
    // This PC's IPv4 addresses, one "-<interface> : a.b.c.d" line each; empty without one.
    virtual std::u16string AddressText() { return {}; }
    // ServiceOp::RefreshAddresses: the current IPv4 address read again.
    virtual void RefreshIpv4Address() {}
};

}  // namespace vantric::service
