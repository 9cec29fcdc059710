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
#include "platform/process/user_identity.h"
#include "service/core/phone/phone_link.h"
#include "service/core/phone/phone_message_sinks.h"
#include "tests/support/phone/loopback_phone.h"

namespace vantric {
class PipeEndpoint;
}

namespace vantric::test {

using Bytes = std::vector<uint8_t>;

class RecordingSinks : public service::PhoneMessageSinks {
public:
    void KeyboardReport(std::span<const uint8_t> payload) override { Record("keyboard", payload); }
    void MouseReport(std::span<const uint8_t> payload) override { Record("mouse", payload); }
    void SendVJoyPadReport(std::span<const uint8_t> report) override { Record("vjoy", report); }
    void ConfigureVJoyDevices(int count) override {
        Hook(onConfigureVJoy)(count);
        Record("vjoy-config", Bytes{static_cast<uint8_t>(count)});
    }
    // A TCP session starts (and is recorded) while startsTcpSessions is set.
    bool StartTcpSession(const service::PhoneSessionRequest&) override {
        Record("tcp-session", {});
        return startsTcpSessions.load();
    }
    std::atomic<bool> startsTcpSessions{false};
    void EndPhoneSessions() override {
        Hook(onEndPhoneSessions)();
        Record("end-sessions", {});
    }
    void MediaKeys(std::span<const uint8_t> payload) override {
        Hook(onMediaKeys)(payload);
        Record("media-keys", payload);
    }
    // Run by the calls above before they are recorded: a test holds the link's work there.
    // Set them through SetHooks, before the messages that reach them are sent.
    struct Hooks {
        std::function<void()> endPhoneSessions{};
        std::function<void(int)> configureVJoy{};
        std::function<void(std::span<const uint8_t>)> mediaKeys{};
        std::function<void(uint8_t)> shellAction{};
    };
    void SetHooks(Hooks hooks) {
        std::lock_guard lock(lock_);
        onEndPhoneSessions = hooks.endPhoneSessions ? hooks.endPhoneSessions : [] {};
        onConfigureVJoy = hooks.configureVJoy ? hooks.configureVJoy : [](int) {};
        onMediaKeys = hooks.mediaKeys ? hooks.mediaKeys : [](std::span<const uint8_t>) {};
        onShellActionHeld = hooks.shellAction ? hooks.shellAction : [](uint8_t) {};
    }
    void ShellAction(uint8_t action) override {
        if (onShellAction) onShellAction(action);
        Hook(onShellActionHeld)(action);
        Record("shell", Bytes{action});
    }
    // Runs each shell action as well (set before the link starts).
    std::function<void(uint8_t)> onShellAction;
    void StartProcessManager() override { Record("process-manager", {}); }
    void LaunchMediaProjector(std::u16string_view) override { Record("projector", {}); }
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
    template <typename F>
    F Hook(const F& hook) {
        std::lock_guard lock(lock_);
        return hook;
    }

    std::mutex lock_;
    std::function<void()> onEndPhoneSessions = [] {};
    std::function<void(int)> onConfigureVJoy = [](int) {};
    std::function<void(std::span<const uint8_t>)> onMediaKeys = [](std::span<const uint8_t>) {};
    std::function<void(uint8_t)> onShellActionHeld = [](uint8_t) {};
    std::condition_variable changed_;
    std::vector<Call> calls_;
};

Bytes Frame(const Bytes& body);

// A port free for UDP and TCP on 127.0.0.1 that a test phone can also bind on 127.0.0.2.
uint16_t FreePhonePort();

// The link on 127.0.0.1 with free ports, recording sinks, and settings the test edits.
class LinkFixture {
public:
    // pipe: where the link's messages to the desktop app go (none when null); fileOwner: the
    // desktop user whose rights the link's file work takes (unset: this process's).
    explicit LinkFixture(PipeEndpoint* pipe = nullptr,
                         std::function<std::optional<platform::UserIdentity>()> fileOwner = {});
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
