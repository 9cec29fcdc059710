// The account and connection copies as AppMsg payloads update them: over the start, cleared
// by an oversized payload, and never keeping a token or key.
#include "app/shell/record_copy.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vantric::test {
namespace {

TEST(RecordCopy, PayloadsUpdateTheConnectionCopyWithoutItsSecrets) {
    ConnectionRecord sent{};
    SetRecordText(sent.hostId, "HOST01");
    std::memset(sent.relayKey, 0x77, sizeof sent.relayKey);
    SetRecordText(sent.hostToken, "secret");
    const auto* bytes = reinterpret_cast<const uint8_t*>(&sent);

    ConnectionRecord copy{};
    SetRecordText(copy.alias, "kept");
    app::ApplyRecordPayload(copy, std::span(bytes, 40));  // host id and the key's start
    EXPECT_EQ(RecordText(copy.hostId), "HOST01");
    EXPECT_EQ(copy.relayKey[0], 0);
    EXPECT_EQ(RecordText(copy.alias), "kept");

    app::ApplyRecordPayload(copy, std::span(bytes, sizeof sent));
    EXPECT_EQ(RecordText(copy.hostToken), "");

    app::ApplyRecordPayload(copy, {});
    EXPECT_EQ(RecordText(copy.hostId), "HOST01");

    std::vector<uint8_t> oversized(sizeof sent + 1, 'x');
    app::ApplyRecordPayload(copy, oversized);
    EXPECT_EQ(RecordText(copy.hostId), "");
}

TEST(RecordCopy, AccountCopyDropsTheUserToken) {
    AccountRecord sent{};
    SetRecordText(sent.name, "Ann");
    SetRecordText(sent.email, "ann@example.test");
    SetRecordText(sent.userToken, "secret");
    AccountRecord copy{};
    app::ApplyRecordPayload(copy, std::span(reinterpret_cast<const uint8_t*>(&sent), sizeof sent));
    EXPECT_TRUE(app::SignedIn(copy));
    EXPECT_EQ(app::UserName(copy), u"Ann");
    EXPECT_EQ(RecordText(copy.userToken), "");
    EXPECT_FALSE(app::AccountFromReply(std::vector<uint8_t>(sizeof sent - 1)));
}

}  // namespace
}  // namespace vantric::test
