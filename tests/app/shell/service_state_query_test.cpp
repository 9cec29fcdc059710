// The desktop app's state query against a fake service: the order of its requests, whole
// answers taken with their secrets dropped, and answers of the wrong size left out.
#include "app/shell/service_state_query.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/shell/service_link.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "tests/support/pipe/fake_programs.h"

namespace vantric::test {
namespace {

using Bytes = std::vector<uint8_t>;
// Recorded request types are plain integers, so operations are converted before comparing.
constexpr uint16_t Op(ServiceOp op) { return static_cast<uint16_t>(op); }

// The record's raw bytes, exactly sizeof the record long, which the tests use as a whole answer.
template <typename Record>
Bytes BytesOf(const Record& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + sizeof record);
}

// Fills relayKey, relayAad and hostToken with non-zero bytes so the test can see them zeroed in
// the result, while hostId and connectionPassword are meant to survive.
ConnectionRecord Connection() {
    ConnectionRecord record{};
    SetRecordText(record.hostId, "ABCDEFGHIJKL");
    std::memcpy(record.connectionPassword, "pw1234", 6);
    std::memset(record.relayKey, 0x5A, sizeof record.relayKey);
    std::memset(record.relayAad, 0x5B, sizeof record.relayAad);
    SetRecordText(record.hostToken, "host-token");
    return record;
}

// userToken is set non-empty so the test can see that it is dropped.
AccountRecord Account() {
    AccountRecord record{};
    SetRecordText(record.name, "Ann");
    SetRecordText(record.email, "ann@example.test");
    SetRecordText(record.userToken, "user-token");
    return record;
}

// True when every byte of the field is zero.
bool AllZero(const void* field, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(field);
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

// The query sends five requests in a fixed order. RefreshAddresses has no script and gets an empty
// reply, which doesn't stop the query; the one-byte relay reply {2} comes back as relayState 2.
TEST(ServiceStateQuery, AsksInOrderAndKeepsNoSecret) {
    FakeService fake;
    fake.Answer(ServiceOp::GetHardwareId, Bytes(32, 'C'));
    fake.Answer(ServiceOp::GetConnectionInfo, BytesOf(Connection()));
    fake.Answer(ServiceOp::GetAccount, BytesOf(Account()));
    fake.Answer(ServiceOp::GetRelayState, {2});
    PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
    app::ServiceLink link(pipe);

    const app::ServiceState state = app::QueryServiceState(link);
    EXPECT_EQ(fake.Types(), (std::vector<uint16_t>{Op(ServiceOp::GetHardwareId), Op(ServiceOp::GetConnectionInfo),
                                                   Op(ServiceOp::GetAccount), Op(ServiceOp::RefreshAddresses),
                                                   Op(ServiceOp::GetRelayState)}));
    EXPECT_EQ(state.hardwareId, std::string(32, 'C'));
    ASSERT_TRUE(state.connection);
    EXPECT_EQ(RecordText(state.connection->hostId), "ABCDEFGHIJKL");
    EXPECT_EQ(RecordText(state.connection->connectionPassword), "pw1234");
    EXPECT_TRUE(AllZero(state.connection->relayKey, sizeof state.connection->relayKey));
    EXPECT_TRUE(AllZero(state.connection->relayAad, sizeof state.connection->relayAad));
    EXPECT_TRUE(AllZero(state.connection->hostToken, sizeof state.connection->hostToken));
    ASSERT_TRUE(state.account);
    EXPECT_EQ(RecordText(state.account->email), "ann@example.test");
    EXPECT_TRUE(AllZero(state.account->userToken, sizeof state.account->userToken));
    EXPECT_EQ(state.relayState, 2);
}

TEST(ServiceStateQuery, AnswersOfTheWrongSizeAreLeftOut) {
    FakeService fake;
    fake.Answer(ServiceOp::GetConnectionInfo, {0});  // the service's refusal
    Bytes shortAccount = BytesOf(Account());
    shortAccount.pop_back();
    fake.Answer(ServiceOp::GetAccount, shortAccount);
    PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
    app::ServiceLink link(pipe);

    // Hardware id and relay state have no script, so their empty replies leave them unset; the
    // one-byte connection reply and the account one byte short are both refused for their size.
    const app::ServiceState state = app::QueryServiceState(link);
    EXPECT_FALSE(state.hardwareId);
    EXPECT_FALSE(state.connection);
    EXPECT_FALSE(state.account);
    EXPECT_FALSE(state.relayState);
}

}  // namespace
}  // namespace vantric::test
