/*
 * Reads the platform's IPv4 address table for two purposes. One is a text listing of this PC's
 * non-loopback addresses. The other is a process-wide atomic holding one such address, which any
 * thread can read without a lock.
 */
#include "service/core/phone/address_text.h"

#include <atomic>

#include "base/utf16.h"
#include "platform/net/address_table.h"
#include "platform/net/ipv4.h"

namespace vantric::service {
namespace {

constexpr size_t kMaxInterfaceName = 128;
const uint32_t kLoopback = platform::Ipv4Loopback();
std::atomic<uint32_t> currentIpv4{0};

}  // namespace

std::u16string LocalAddressText(size_t capacity) {
    std::u16string text;
    const auto table = platform::Ipv4AddressTable();
    if (!table) return text;
    for (const auto& entry : *table) {
        if (entry.address == kLoopback) continue;
        // An interface whose name is longer than 128 bytes is left out of the listing altogether.
        if (entry.interfaceName.size() > kMaxInterfaceName) continue;
        text.append(u"-").append(Utf8ToUtf16(entry.interfaceName)).append(u" : ");
        text.append(Utf8ToUtf16(platform::Ipv4Text(entry.address))).append(u"\n");
        if (text.size() >= capacity) {
            text.resize(capacity);
            break;
        }
    }
    return text;
}

int RefreshCurrentIPv4() {
    const auto table = platform::Ipv4AddressTable();
    if (!table) return 4;
    int result = -1;
    for (const auto& entry : *table) {
        if (entry.address == kLoopback) continue;
        // The address is stored once per entry, so a concurrent reader may see an earlier entry
        // before the loop has finished.
        currentIpv4.store(entry.address);
        result = 0;
    }
    return result;
}

uint32_t CurrentIPv4() { return currentIpv4.load(); }

}  // namespace vantric::service
