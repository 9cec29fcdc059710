// Byte-exact LAN discovery messages: what each side builds, the other side reads.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/peer/discovery_messages.h"
#include "common/peer/peer_protocol.h"

namespace vantric {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins the byte runs in order into one datagram.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// What follows the type byte, as the receiving side hands it to the parser.
std::span<const uint8_t> Payload(const Bytes& datagram) { return std::span(datagram).subspan(1); }

// Both ids are 1, for cases where only the name and the texts matter.
LanHello ViewerHello(std::u16string name, std::string appVersion = {}, std::string platformName = {}) {
    return {kViewerRouteKind, 1, 1, std::move(name), std::move(appVersion), std::move(platformName)};
}

// idA equals idB because the LAN hello sends only idA, and its parser gives that id back as idB
// too.
const LanHello kViewerHello{.kind = kViewerRouteKind,
                            .idA = 0x0807060504030201u,
                            .idB = 0x0807060504030201u,
                            .name = u"Ab",
                            .appVersion = "7.8",
                            .platformName = "linux"};
// The ids differ, since the peer hello carries both of them.
const LanHello kPeerHello{.kind = kViewerRouteKind,
                          .idA = 0x0807060504030201u,
                          .idB = 0x1817161514131211u,
                          .name = u"Ab",
                          .appVersion = "7.8",
                          .platformName = "linux"};
// The name as a one-byte byte count (4) and UTF-16LE text, then the app version and the platform,
// each as a one-byte length and its text.
const Bytes kHelloFields = Concat({{4, 'A', 0, 'b', 0}, {3}, Text("7.8"), {5}, Text("linux")});
// The 64-bit ids go out little-endian: 0x0807060504030201 becomes the bytes 1 through 8.
const Bytes kIdA{1, 2, 3, 4, 5, 6, 7, 8};
const Bytes kIdB{0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};

// One message per row: the datagram one side builds, and whether the other side's parser
// gives back what was built.
struct MessageCase {
    const char* name;
    Bytes built;
    Bytes expected;
    std::function<bool(std::span<const uint8_t>)> readsBack;
};

// Layouts: the host info query is type 16, a kind byte and the client id. Host info is type 5, the
// connectivity, the name's byte count and UTF-16LE text, the protocol version in four bytes, and
// the 32-character hardware id. The LAN hello is type 18, a kind byte and idA. The peer hello is
// type 53 with both ids and no kind byte.
std::vector<MessageCase> Messages() {
    return {
        {"host info query", BuildHostInfoQuery({.kind = kViewerRouteKind, .clientId = 0x0807060504030201u}),
         Concat({{16, 4}, kIdA}),
         [](std::span<const uint8_t> payload) {
             const auto q = ParseHostInfoQuery(payload);
             return q && q->kind == kViewerRouteKind && q->clientId == 0x0807060504030201u;
         }},
        {"host info", BuildHostInfo(2, u"Ab", "0123456789abcdef0123456789ABCDEF"),
         Concat({{5, 2, 4, 'A', 0, 'b', 0, 0, 0, 0, kHostProtocolVersion}, Text("0123456789abcdef0123456789ABCDEF")}),
         [](std::span<const uint8_t> payload) {
             const auto info = ParseHostInfo(payload);
             return info && info->connectivity == 2 && info->hostName == u"Ab" &&
                    info->protocolVersion == kHostProtocolVersion &&
                    info->hardwareId == "0123456789abcdef0123456789ABCDEF";
         }},
        {"hello", BuildLanHello(kViewerHello), Concat({{18, 4}, kIdA, kHelloFields}),
         [](std::span<const uint8_t> payload) {
             const auto hello = ParseLanHello(payload);
             return hello && hello->kind == kViewerRouteKind && hello->idA == kViewerHello.idA &&
                    hello->idB == kViewerHello.idA && hello->name == u"Ab" && hello->appVersion == "7.8" &&
                    hello->platformName == "linux";
         }},
        {"peer hello", BuildPeerHello(kPeerHello), Concat({{53}, kIdA, kIdB, kHelloFields}),
         [](std::span<const uint8_t> payload) {
             const auto hello = ParsePeerHello(payload);
             // Although the peer hello sends no kind byte, its parser reports kViewerRouteKind.
             return hello && hello->kind == kViewerRouteKind && hello->idA == kPeerHello.idA &&
                    hello->idB == kPeerHello.idB && hello->name == u"Ab" && hello->appVersion == "7.8" &&
                    hello->platformName == "linux";
         }},
    };
}

TEST(DiscoveryMessages, EachSideReadsWhatTheOtherBuilds) {
    for (const MessageCase& c : Messages()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built, c.expected);
        EXPECT_TRUE(c.readsBack(Payload(c.built)));
    }
    // A signal is type 51 followed by its text, unchanged.
    EXPECT_EQ(BuildSignal(R"({"sdp":1})"), Concat({{51}, Text(R"({"sdp":1})")}));
}

TEST(DiscoveryMessages, EveryShorterMessageIsRefused) {
    for (const MessageCase& c : Messages()) {
        const std::span<const uint8_t> payload = Payload(c.built);
        for (size_t n = 0; n < payload.size(); ++n) EXPECT_FALSE(c.readsBack(payload.first(n))) << c.name << " " << n;
    }
}

struct CutCase {
    const char* name;
    Bytes built;
    size_t countAt;    // where the name's byte count stands
    size_t nameBytes;  // the name's byte count as sent
    size_t size;       // the whole datagram
};

TEST(DiscoveryMessages, FieldsAreCutToWhatTheirCountCanSay) {
    std::u16string pairAtTheCut(126, u'x');
    pairAtTheCut += u"\U0001F600";  // units 127 and 128
    // The name's count is one byte, so names stop at 254 bytes (127 units). When units 127 and 128
    // form a surrogate pair, the cut falls before the pair, leaving 126 units or 252 bytes. Host
    // info adds 3 leading bytes, 4 of version and 32 of id; hello adds 11 leading bytes, and peer
    // hello 18, plus the two empty text counts.
    const CutCase cases[] = {
        {"long host name", BuildHostInfo(0, std::u16string(200, u'h'), ""), 2, 254, 3 + 254 + 4 + 32},
        {"host name with a pair at the cut", BuildHostInfo(0, pairAtTheCut, ""), 2, 252, 3 + 252 + 4 + 32},
        {"long hello name", BuildLanHello(ViewerHello(std::u16string(200, u'h'))), 10, 254, 11 + 254 + 2},
        {"peer hello name with a pair at the cut", BuildPeerHello(ViewerHello(pairAtTheCut)), 17, 252, 18 + 252 + 2},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built[c.countAt], c.nameBytes);
        EXPECT_EQ(c.built.size(), c.size);
    }

    const auto hello = ParseLanHello(Payload(BuildLanHello(ViewerHello(u"", std::string(300, 'v'), "p"))));
    ASSERT_TRUE(hello);
    // The 300-character app version is cut to 255 bytes, the most its one-byte count can hold, and
    // the platform after it still reads back.
    EXPECT_EQ(hello->appVersion, std::string(255, 'v'));
    EXPECT_EQ(hello->platformName, "p");
}

TEST(DiscoveryMessages, HardwareIdIsFilledOrCutTo32Digits) {
    const struct {
        std::string_view given;
        std::string sent;
    } cases[] = {
        {"", std::string(32, '0')},
        {"abc", "abc" + std::string(29, '0')},
        {"0123456789abcdef0123456789abcdefXYZ", "0123456789abcdef0123456789abcdef"},
    };
    // An empty or short id is padded with '0' to 32 characters, and a longer one keeps only its
    // first 32.
    for (const auto& c : cases) {
        const auto info = ParseHostInfo(Payload(BuildHostInfo(1, u"h", c.given)));
        ASSERT_TRUE(info) << c.given;
        EXPECT_EQ(info->hardwareId, c.sent) << c.given;
    }
}

}  // namespace
}  // namespace vantric
