// What drvcheck64 works on: the uinput access the service's virtual joysticks and pads need,
// and the virtual display, a RandR monitor on the session's display. Each step that fails says
// why on standard error.
#pragma once

namespace vantric::drvcheck {

class DeviceLayer {
public:
    virtual ~DeviceLayer() = default;

    // /dev/uinput exists and this user can write it.
    virtual bool InputDriverPresent() = 0;
    // Loads the uinput module and installs the udev rule that grants the group access;
    // true when uinput is usable afterwards.
    virtual bool InstallInputDriver() = 0;
    // Removes the udev rule; true when it is gone.
    virtual bool RemoveInputDriver() = 0;
    // As InputDriverPresent, telling on standard error why not.
    virtual bool InputDevicesReachable() = 0;

    // True when the virtual display is there afterwards (also when it was before).
    virtual bool AddVirtualDisplay() = 0;
    // True when no virtual display is left.
    virtual bool RemoveVirtualDisplay() = 0;
};

}  // namespace vantric::drvcheck
