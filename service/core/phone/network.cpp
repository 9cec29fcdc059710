/*
 * Gives every CNetwork operation a default that does nothing and reports 0 or an empty result,
 * plus two framing helpers. SendU32 and SendString go through the virtual Send, so they frame onto
 * whichever transport a subclass provides.
 */
#include "service/core/phone/network.h"

#include <algorithm>
#include <vector>

#include "service/core/ui/app_messages.h"

namespace vantric::service {

int CNetwork::SendCounted(const void*, uint32_t, uint32_t& sent) {
    sent = 0;
    return 0;
}
int CNetwork::Send(const void*, uint32_t) { return 0; }
int CNetwork::SendOverlapped(const void*, uint32_t) { return 0; }
int CNetwork::WaitSendComplete(uint32_t& bytes) {
    bytes = 0;
    return 0;
}
int CNetwork::ReceiveOnSocket(int, void*, uint32_t, uint32_t& received) {
    received = 0;
    return 0;
}
int CNetwork::Receive(void*, uint32_t, uint32_t& received, platform::Ipv4Address*) {
    received = 0;
    return 0;
}
int CNetwork::ReceiveMessage(void*, uint32_t, uint32_t& length) {
    length = 0;
    return 0;
}
int CNetwork::ReceiveFile(const std::string&, std::string&) { return 0; }
std::string CNetwork::GetPeerAddressText() { return {}; }
void CNetwork::Close() {}
uint32_t CNetwork::GetPeerIPv4() { return 0; }
int CNetwork::GetLocalAddressText(std::u16string&, size_t) { return 1; }
int CNetwork::Accept() { return 0; }

// The most significant byte goes first, so 0x01020304 leaves as 01 02 03 04.
int CNetwork::SendU32(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return Send(bytes, sizeof(bytes));
}

int CNetwork::SendString(std::u16string_view text, size_t maxChars) {
    // maxChars counts UTF-16 code units: with maxChars 1, u"ab" is cut to u"a" before encoding.
    text = text.substr(0, std::min(text.size(), maxChars));
    const std::vector<uint8_t> bytes = Utf16LeBytes(text, false);
    // The prefix is the encoded byte count, not the character count; if the prefix fails, -1 is
    // returned before any body is sent.
    if (SendU32(static_cast<uint32_t>(bytes.size())) < 0) return -1;
    // Empty text sends only the zero prefix.
    if (bytes.empty()) return 0;
    return Send(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace vantric::service
