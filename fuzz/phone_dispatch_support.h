// The phone dispatcher the phone fuzz targets drive. Its sinks read every byte they are
// given, so a span that reaches past its message is caught by the address sanitizer; the
// host name is longer than its field; the signalling route reads every byte; file receives
// start nothing; the LAN-peer list starts empty; phone traffic is on; logging is off.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/log.h"
#include "base/utf16.h"
#include "common/settings/settings_record.h"
#include "service/core/phone/lan_peers.h"
#include "service/core/phone/phone_dispatcher.h"
#include "service/core/phone/phone_message_sinks.h"

namespace vantric::service {

class TouchingSinks : public PhoneMessageSinks {
public:
    void KeyboardReport(std::span<const uint8_t> p) override { Touch(p); }
    void MouseReport(std::span<const uint8_t> p) override { Touch(p); }
    void MediaKeys(std::span<const uint8_t> p) override { Touch(p); }
    void PointerControl(std::span<const uint8_t> p) override { Touch(p); }
    void SendVJoyPadReport(std::span<const uint8_t> p) override { Touch(p); }
    void SendXboxPadReport(std::span<const uint8_t> p) override { Touch(p); }
    void PushDsuPadReport(std::span<const uint8_t> p) override { Touch(p); }
    void HandleGamepadSetup(std::span<const uint8_t> p, const platform::Ipv4Address*) override { Touch(p); }
    void HandleAudioControl(std::span<const uint8_t> p, CNetwork&) override { Touch(p); }
    void SendTextInput(std::u16string_view text) override { Touch(text); }
    void LaunchMediaProjector(std::u16string_view commandLine) override { Touch(commandLine); }
    unsigned sum = 0;

private:
    void Touch(std::span<const uint8_t> p) {
        for (uint8_t b : p) sum += b;
    }
    void Touch(std::u16string_view text) {
        for (char16_t c : text) sum += c;
    }
};

// Made on first use and kept for the whole run, like the service's own dispatcher.
inline PhoneDispatcher& FuzzPhoneDispatcher() {
    static PhoneDispatcher* const dispatcher = [] {
        SetLogLevel(LogLevel::Off);
        static TouchingSinks sinks;
        static std::atomic<bool> on{true};
        static LanPeerHolder peers;
        PhoneDispatchTargets t;
        t.sinks = &sinks;
        t.lanPeers = &peers;
        t.trafficEnabled = &on;
        t.readSettings = [] {
            SettingsRecord r;
            InitSettingsRecord(r);
            CopyToField(r.core.szHostName, std::u16string(300, u'n'));
            return r;
        };
        t.hardwareId = [] { return std::string("0123456789abcdef0123456789abcdef"); };
        t.rtcMessageFromPeer = [](uint64_t, uint64_t, const char* text, uint32_t length) {
            unsigned s = 0;
            for (uint32_t i = 0; i < length; ++i) s += static_cast<uint8_t>(text[i]);
            return static_cast<int>(s & 1);
        };
        t.startFileReceive = [](uint32_t) {};
        return new PhoneDispatcher(std::move(t));
    }();
    return *dispatcher;
}

}  // namespace vantric::service
