// The emulator service phones reach on TCP (port 28459 by default): command byte 0 lists the
// emulators with their ROM files, 1 launches one with a ROM (two framed UTF-16 texts: EXE
// path, ROM name; answered with one byte, 1 launched or 0). One phone is served at a time: a
// phone connects again only once it gave its old connection up, so a new connection replaces
// the one served (a silent one cannot hold the service). A connection from an address that
// is not a known phone's is closed.
//
// Threads: Start makes the accept thread, which makes one client thread per accepted phone
// and ends and joins it before serving the next. Stop wakes and joins both.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "service/core/phone/phone_stream.h"
#include "service/core/phone/served_phone.h"
#include "service/core/phone/wifi_network_tcp.h"

namespace vantric::service {

class EmulatorLibrary;

struct EmulatorServiceConfig {
    std::string bindAddress = "0.0.0.0";
    uint16_t port = 28459;
    // Whether an IPv4 address (network order) is a phone's this service answers; unset
    // answers none.
    std::function<bool(uint32_t ipv4)> isKnownPhone;

    // The runtime configuration's bind address and port.
    static EmulatorServiceConfig FromConfig(std::function<bool(uint32_t)> isKnownPhone);
};

class EmulatorService {
public:
    EmulatorService(EmulatorServiceConfig config, EmulatorLibrary& library);
    ~EmulatorService();
    EmulatorService(const EmulatorService&) = delete;
    EmulatorService& operator=(const EmulatorService&) = delete;

    // Opens the listener and starts the accept thread unless running; false when it cannot
    // listen.
    bool Start();
    void Stop();
    // The bound port while listening, else 0.
    uint16_t Port() const;

private:
    void AcceptThread();
    void Serve(const std::shared_ptr<PhoneStream>& phone);

    const EmulatorServiceConfig config_;
    EmulatorLibrary& library_;
    mutable std::mutex lock_;  // Start and Stop
    std::unique_ptr<CWifiNetwork_TCP> transport_;
    std::thread accept_;
    std::atomic<bool> stopping_{false};
    ServedPhone served_;
};

}  // namespace vantric::service
