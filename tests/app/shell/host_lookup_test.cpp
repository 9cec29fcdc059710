// Connecting by ID: the look-up's payload and the meaning of its answers.
#include "app/shell/host_lookup.h"

#include <gtest/gtest.h>

namespace vantric::test {
namespace {

// Raw bytes of the text; a terminating NUL is only there when the view holds one, as in the "[]\0"
// case.
std::vector<uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

// The payload is a fixed 16 bytes with the last always zero: a 20-character ID keeps its first 15
// characters, and a 3-character ID is followed by a zero at index 3.
TEST(HostLookup, PayloadKeepsFifteenCharactersAndAZero) {
    const std::array<uint8_t, 16> payload = app::HostLookupPayload("ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(std::string(payload.begin(), payload.begin() + 15), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(payload[15], 0);
    const std::array<uint8_t, 16> shortId = app::HostLookupPayload("123");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(shortId.data())), "123");
    EXPECT_EQ(shortId[3], 0);
}

// Only "[]", with or without a trailing NUL, means NotFound, and only an object whose syncServer
// is a string means Found. Every other reply gives Nothing with an empty syncServer: the 0xFF
// byte, an empty reply, an empty object, a number, a non-empty array or non-JSON text.
TEST(HostLookup, AnswersTable) {
    using Kind = app::HostLookupResult::Kind;
    const struct {
        const char* name;
        std::vector<uint8_t> reply;
        Kind kind;
        std::string syncServer;
    } cases[] = {
        {"failure byte", {0xFF}, Kind::Nothing, ""},
        {"nothing", {}, Kind::Nothing, ""},
        {"empty array", Text("[]"), Kind::NotFound, ""},
        {"empty array, NUL-terminated", Text(std::string_view("[]\0", 3)), Kind::NotFound, ""},
        {"empty object", Text("{}"), Kind::Nothing, ""},
        {"sync server", Text(R"({"syncServer":"wss://sync.example.test"})"), Kind::Found, "wss://sync.example.test"},
        {"sync server not a text", Text(R"({"syncServer":5})"), Kind::Nothing, ""},
        {"non-empty array", Text(R"([{"syncServer":"x"}])"), Kind::Nothing, ""},
        {"not JSON", Text("<html>"), Kind::Nothing, ""},
    };
    for (const auto& c : cases) {
        const app::HostLookupResult result = app::ReadHostLookup(c.reply);
        EXPECT_EQ(result.kind, c.kind) << c.name;
        EXPECT_EQ(result.syncServer, c.syncServer) << c.name;
    }
}

}  // namespace
}  // namespace vantric::test
