// The service's phone link for the tests of it and of what it feeds: a recording set of
// sinks and a running link on free ports (the phones on loopback are in loopback_phone.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/settings/settings_record.h"
#include "platform/net/ipv4.h"
#include "service/core/phone/phone_link.h"
#include "service/core/phone/phone_message_sinks.h"
#include "tests/support/phone/loopback_phone.h"

namespace vantric::test {

using Bytes = std::vector<uint8_t>;

class RecordingSinks : public service::PhoneMessageSinks {
public:
    void KeyboardReport(std::span<const uint8_t> payload) override { Record("keyboard", payload); }
    void MouseReport(std::span<const uint8_t> payload) override { Record("mouse", payload); }
    void SendVJoyPadReport(std::span<const uint8_t> report) override { Record("vjoy", report); }
    void ConfigureVJoyDevices(int count) override { Record("vjoy-config", Bytes{static_cast<uint8_t>(count)}); }
    // A TCP session starts (and is recorded) while startsTcpSessions is set.
    bool StartTcpSession(const service::PhoneSessionRequest&) override {
        Record("tcp-session", {});
        return startsTcpSessions.load();
    }
    std::atomic<bool> startsTcpSessions{false};
    void ShellAction(uint8_t action) override {
        if (onShellAction) onShellAction(action);
        Record("shell", Bytes{action});
    }
    // Runs each shell action as well (set before the link starts).
    std::function<void(uint8_t)> onShellAction;
    void StartProcessManager() override { Record("process-manager", {}); }
    void SendTextInput(std::u16string_view text) override {
        Bytes b;
        for (char16_t c : text) {
            b.push_back(static_cast<uint8_t>(c));
            b.push_back(static_cast<uint8_t>(c >> 8));
        }
        Record("text", b);
    }

    struct Call {
        std::string what;
        Bytes data;
    };
    // Waits up to 2 s for the n-th call (0-based) named what.
    std::optional<Call> WaitFor(const std::string& what, size_t n = 0);
    std::vector<Call> Calls(const std::string& what);

private:
    void Record(const std::string& what, std::span<const uint8_t> data);

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
};

Bytes Frame(const Bytes& body);

// A port free for UDP and TCP on 127.0.0.1 that a test phone can also bind on 127.0.0.2.
uint16_t FreePhonePort();

// The link on 127.0.0.1 with free ports, recording sinks, and settings the test edits.
class LinkFixture {
public:
    LinkFixture();
    ~LinkFixture();

    service::PhoneLink& link() { return *link_; }
    RecordingSinks sinks;
    SettingsRecord settings;
    std::mutex settingsLock;
    ServicePorts ports;
    static constexpr char kHardwareId[] = "0123456789abcdef0123456789ABCDEF";

private:
    std::unique_ptr<service::PhoneLink> link_;
};

}  // namespace vantric::test
