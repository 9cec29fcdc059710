// The start-up and stop steps of the service's modules, as the service host runs them in
// the start-up order. By default no module is there: nothing is made, started or stopped,
// and the data-channel library starts with callbacks that take no peer.
#pragma once

#include "base/null_object.h"
#include "channel/channel.h"
#include "service/core/ports/cloud_account_port.h"
#include "service/core/ports/remote_host_control.h"

namespace vantric::service {

class PhoneMessageSinks;

// The four callbacks the data-channel library is started with (remote-desktop host).
// The defaults refuse every peer: no signalling route, no data handling.
struct RemoteHostCallbacks {
    RtcSendSignalCallback sendSignal = nullptr;
    RtcDataCallback data = nullptr;
    RtcPeerStateCallback peerState = nullptr;
    RtcPeerAllocCallback peerAlloc = nullptr;
};

// What the remote-desktop host's start-up step made: the callbacks the library starts with
// and the host's controls.
struct RemoteHost {
    RemoteHostCallbacks callbacks;
    RemoteHostControl* control = &NullObject<RemoteHostControl>();
};

class ServiceModules {
public:
    virtual ~ServiceModules() = default;

    // Queues a usage event ("install", "uninstall", "open").
    virtual void TrackEvent(const char* event) {}
    // Makes the receivers of phone messages once the service's pipe exists, before the phone
    // link; null: phone messages reach nothing.
    virtual PhoneMessageSinks* CreatePhoneSinks() { return nullptr; }
    // Makes the remote-desktop host, once the data-channel library is bound and before it
    // starts; the library's callbacks reach it.
    virtual RemoteHost CreateRemoteHost() { return {}; }
    // Creates the cloud account, loads its tokens and ICE servers and hands the ICE
    // configuration to the data-channel library.
    virtual CloudAccountPort* CreateCloudAccount() { return &NullObject<CloudAccountPort>(); }
    virtual void CreateAudio() {}
    // ServiceOp::DevicesChanged: the sound object follows the new devices.
    virtual void RebindAudio() {}
    // Start-up and ServiceOp::OpenInputDevices.
    virtual void OpenInputDevices() {}
    virtual void StartPeerWatch() {}
    virtual void StartCheckInRetry() {}
    // Before the phone link and the pipe stop.
    virtual void Stop() {}
};

}  // namespace vantric::service
