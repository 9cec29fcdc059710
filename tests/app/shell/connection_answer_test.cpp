// The answer to a remote party's request, byte for byte, and the allow list that takes a
// party once.
#include "app/shell/connection_answer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/byte_io.h"
#include "base/utf16.h"

namespace vantric::test {
namespace {

// The answer is 521 bytes: the decision byte, then the record unchanged, with the 8-byte
// little-endian id at offset 1 and the name from offset 9.
TEST(ConnectionAnswer, DecisionByteThenTheRecordUnchanged) {
    ClientRecord party{};
    // A different byte at each position makes any byte-order or offset slip show in the
    // comparison.
    party.clientId = 0xF1E2D3C4B5A69788ull;
    CopyToField(party.name, u"Phone of Ann");
    for (const app::ConnectionDecision decision :
         {app::ConnectionDecision::Reject, app::ConnectionDecision::Accept, app::ConnectionDecision::AcceptAndAllow}) {
        const std::vector<uint8_t> answer = app::BuildConnectionAnswer(decision, party);
        ASSERT_EQ(answer.size(), 521u);
        ByteReader reader(answer.data(), answer.size());
        EXPECT_EQ(reader.U8(), static_cast<uint8_t>(decision));
        EXPECT_EQ(reader.U64Le(), 0xF1E2D3C4B5A69788ull);
        EXPECT_EQ(std::memcmp(answer.data() + 9, party.name, sizeof party.name), 0);
    }
}

// AllowParty returns false for an id already in the list, and for a list holding
// kMaxAllowListEntries, in both cases leaving the size unchanged.
TEST(ConnectionAnswer, AllowListTakesEachPartyOnce) {
    ClientRecord ann{};
    ann.clientId = 7;
    CopyToField(ann.name, u"Ann");
    ClientRecord bob{};
    bob.clientId = 8;
    AllowList list;
    EXPECT_TRUE(app::AllowParty(list, ann));
    EXPECT_FALSE(app::AllowParty(list, ann));
    EXPECT_TRUE(app::AllowParty(list, bob));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(FieldText(list[0].name), u"Ann");

    AllowList full(kMaxAllowListEntries);
    // Ids from 100 up never equal ann's 7, so the refusal comes from the list being full, not from
    // a duplicate.
    for (size_t i = 0; i < full.size(); ++i) full[i].clientId = 100 + i;
    EXPECT_FALSE(app::AllowParty(full, ann));
    EXPECT_EQ(full.size(), kMaxAllowListEntries);
}

}  // namespace
}  // namespace vantric::test
