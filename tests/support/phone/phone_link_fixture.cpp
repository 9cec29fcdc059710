/*
 * Implements the recording sinks' call log and the link fixture. Each sink call is appended under
 * one mutex and wakes every waiter, and WaitFor and Calls read that same log. The fixture fills in
 * settings, picks ports and gives the link callbacks that point back into its own members. It then
 * creates the transports and starts the link's threads, and the destructor stops the link before
 * those members go away.
 */
#include "tests/support/phone/phone_link_fixture.h"

#include <chrono>
#include <stdexcept>

#include "base/utf16.h"
#include "tests/support/loopback_ports.h"

namespace vantric::test {

void RecordingSinks::Record(const std::string& what, std::span<const uint8_t> data) {
    std::lock_guard lock(lock_);
    calls_.push_back(Call{what, Bytes(data.begin(), data.end())});
    // notify_all rather than notify_one, since several WaitFor calls for different names may be
    // waiting at once and each rechecks its own condition.
    changed_.notify_all();
}

std::optional<RecordingSinks::Call> RecordingSinks::WaitFor(const std::string& what, size_t n) {
    std::unique_lock lock(lock_);
    std::optional<Call> found;
    // The predicate rescans the whole log on every wake-up, so calls recorded before WaitFor began
    // count too; after 2 s with no match, found stays empty.
    changed_.wait_for(lock, std::chrono::seconds(2), [&] {
        size_t seen = 0;
        for (const auto& c : calls_) {
            // seen counts only matching calls. With n = 1, the first match tests 0 == 1 and fails,
            // and the second tests 1 == 1, so the second call of that name is returned.
            if (c.what == what && seen++ == n) {
                found = c;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<RecordingSinks::Call> RecordingSinks::Calls(const std::string& what) {
    std::lock_guard lock(lock_);
    std::vector<Call> out;
    for (const auto& c : calls_) {
        if (c.what == what) out.push_back(c);
    }
    return out;
}

// Prefixes the body with its length as four big-endian bytes; a 300-byte body gets 00 00 01 2C in
// front.
Bytes Frame(const Bytes& body) {
    const auto n = static_cast<uint32_t>(body.size());
    Bytes out(4 + body.size());
    // i = 0 shifts by 24 to take the most significant byte first.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(n >> (24 - 8 * i));
    std::copy(body.begin(), body.end(), out.begin() + 4);
    return out;
}

uint16_t FreePhonePort() {
    for (;;) {
        const uint16_t port = FreePort();
        // Retries with new ports, without limit, until one can also be opened for UDP on
        // 127.0.0.2.
        if (platform::OpenUdpSocket("127.0.0.2", port).error == 0) return port;
    }
}

LinkFixture::LinkFixture(PipeEndpoint* pipe, std::function<std::optional<platform::UserIdentity>()> fileOwner) {
    InitSettingsRecord(settings);
    settings.core.Connectivity = ConnectivityMode::NeedPassword;
    CopyToField(settings.core.szHostName, std::u16string(u"desk"));
    ports.phone = FreePhonePort();
    ports.session = FreePort();
    ports.phoneSend = FreePort();

    service::PhoneLinkContext context;
    // Hands the link a copy taken under settingsLock, so a test that edits settings under the same
    // lock never races a read; the lambda holds this, so the link must not outlive the fixture.
    context.readSettings = [this] {
        std::lock_guard lock(settingsLock);
        return settings;
    };
    context.sinks = &sinks;
    context.pipe = pipe;
    context.fileOwner = std::move(fileOwner);
    context.hardwareId = [] { return std::string(kHardwareId); };
    context.ports = ports;
    context.bindAddress = "127.0.0.1";
    link_ = std::make_unique<service::PhoneLink>(std::move(context));
    // The || chain stops at the first transport that fails, and throwing makes the fixture's
    // construction fail; the Bluetooth transport's result is not checked.
    if (!link_->CreateUdpTransport() || !link_->CreateLanPeerHolder() || !link_->CreateTcpTransport()) {
        throw std::runtime_error("phone link transports");
    }
    link_->CreateBluetoothTransport();
    link_->RefreshIpv4Address();
    link_->StartThreads();
}

// Stop runs in the destructor body, before sinks, settings and settingsLock are destroyed, because
// the link's callbacks reach into them.
LinkFixture::~LinkFixture() { link_->Stop(); }

}  // namespace vantric::test
