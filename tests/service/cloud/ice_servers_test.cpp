/*
 * Checks how CloudAccount builds its ICE server list from the defaults in defaultIce_, a list
 * received at check-in, or a list sealed in the store. It also checks how GetHardwareId makes and
 * keeps its id. BuildIceServerConfig writes compact JSON with sorted keys, empty credential and
 * username where they are missing, and a trailing newline. A stored list keeps every field, while
 * a built one keeps only those three. hooks_.iceUpdates collects each text that is handed on.
 */
#include <gtest/gtest.h>

#include "base/json_util.h"
#include "service/remote/cloud/hardware_id.h"
#include "service/remote/cloud/secret_values.h"
#include "tests/service/cloud/cloud_fixture.h"

namespace vantric::test {
namespace {

using service::CloudAccount;

// Nine servers on this machine in the order of the built-in table: three STUN on 19302, one
// without a port, four on 3478, then TURN with an e-mail user name.
const char* kDefaults =
    R"([{"url":"stun:127.0.0.1:19302"},{"url":"stun:127.0.0.2:19302"},{"url":"stun:127.0.0.3:19302"},)"
    R"({"url":"stun:127.0.0.4"},{"url":"stun:127.0.0.5:3478"},{"url":"stun:127.0.0.6:3478"},)"
    R"({"url":"stun:127.0.0.7:3478"},{"url":"stun:127.0.0.8:3478"},)"
    R"({"url":"turn:127.0.0.9","username":"relay@vantric.invalid","credential":"from-settings"}])";

class IceServersTest : public CloudTest {};

TEST_F(IceServersTest, WithoutAStoredListTheDefaultsAreUsed) {
    defaultIce_ = kDefaults;
    CloudAccount account(MakeContext());
    EXPECT_EQ(account.LoadIceServers(), service::kIceLoadedDefaults);
    const std::string text = account.BuildIceServerConfig();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // Keys come out sorted, and a STUN entry without a user gets an empty credential and username.
    EXPECT_EQ(text.rfind(R"([{"credential":"","url":"stun:127.0.0.1:19302","username":""},{"credential":"",)", 0), 0u);
    std::optional<Json::Value> parsed = ParseJson(text);
    ASSERT_TRUE(parsed && parsed->isArray());
    ASSERT_EQ(parsed->size(), 9u);
    for (const Json::Value& entry : *parsed) {
        EXPECT_EQ(entry.getMemberNames(), (std::vector<std::string>{"credential", "url", "username"}));
    }
    // An entry without a port keeps its URL unchanged.
    EXPECT_EQ((*parsed)[3]["url"].asString(), "stun:127.0.0.4");
    EXPECT_EQ((*parsed)[8]["username"].asString(), "relay@vantric.invalid");
    EXPECT_EQ((*parsed)[8]["credential"].asString(), "from-settings");
}

TEST_F(IceServersTest, NoDefaultsConfiguredMeansNoServers) {
    CloudAccount account(MakeContext());
    EXPECT_EQ(account.LoadIceServers(), service::kIceLoadedDefaults);
    // With no defaults the list is empty and the text is JSON null, not an empty array.
    EXPECT_EQ(account.BuildIceServerConfig(), "null\n");
}

TEST_F(IceServersTest, ACheckinListIsStoredEncryptedAndLoadedAtTheNextStart) {
    const std::string received =
        R"([{"url":"turn:127.0.0.1:3478","username":"u","credential":"c","extra":1},{"username":"no url"}])";
    {
        CloudAccount account(MakeContext());
        // The next check-in answer carries this list, which has an unknown field and an entry
        // without a URL.
        AnswerCheckin(R"({"iceServers":)" + received + "}");
        std::string error;
        ASSERT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), 0);
        const std::string compact =
            R"([{"credential":"c","extra":1,"url":"turn:127.0.0.1:3478","username":"u"},{"username":"no url"}])"
            "\n";
        // The received list is handed on and stored once, compacted with sorted keys, with the
        // unknown field and the URL-less entry still in it.
        ASSERT_EQ(hooks_.iceUpdates, std::vector<std::string>{compact});
        EXPECT_EQ(service::LoadSecretValue(store_, service::kIceServersValue), compact);
        // The built config drops the extra field and the entry without a URL.
        EXPECT_EQ(account.BuildIceServerConfig(),
                  "[{\"credential\":\"c\",\"url\":\"turn:127.0.0.1:3478\",\"username\":\"u\"}]\n");
    }
    hooks_.iceUpdates.clear();
    defaultIce_ = kDefaults;
    // A new account on the same store, with defaults set, must still prefer the stored list.
    CloudAccount restarted(MakeContext());
    restarted.LoadAtStartup();
    // The stored text itself, then the text built from the list.
    ASSERT_EQ(hooks_.iceUpdates.size(), 2u);
    EXPECT_NE(hooks_.iceUpdates[0].find("\"extra\":1"), std::string::npos);
    EXPECT_EQ(hooks_.iceUpdates[1], "[{\"credential\":\"c\",\"url\":\"turn:127.0.0.1:3478\",\"username\":\"u\"}]\n");
}

TEST_F(IceServersTest, AnUnusableStoredListFallsBackToTheDefaults) {
    defaultIce_ = kDefaults;
    // An empty array, an object, unparsable text and a list whose only entry lacks a URL each
    // count as unusable.
    for (const char* stored : {"[]", "{\"url\":\"stun:x\"}", "not json", "[{\"username\":\"no url\"}]"}) {
        SCOPED_TRACE(stored);
        ASSERT_TRUE(service::StoreSecretValue(store_, service::kIceServersValue, stored));
        CloudAccount account(MakeContext());
        EXPECT_EQ(account.LoadIceServers(), service::kIceLoadedDefaults);
        EXPECT_EQ(account.iceServers().Entries().size(), 9u);
    }
    CloudAccount account(MakeContext());
    // Loads the defaults first, since the store still holds the last unusable list from the loop.
    account.LoadIceServers();
    ASSERT_TRUE(service::StoreSecretValue(store_, service::kIceServersValue, "not json"));
    // Once a list is loaded, a later unusable stored list keeps it instead of going back to the
    // defaults.
    EXPECT_EQ(account.LoadIceServers(), service::kIceKeptExisting);
}

class HardwareIdTest : public CloudTest {};

TEST_F(HardwareIdTest, IsMadeOnceAndStoredWithoutTerminator) {
    const std::string id = service::GetHardwareId(store_);
    // 32 uppercase hex digits; a second call returns the same id instead of a new one.
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(service::GetHardwareId(store_), id);

    platform::Key key;
    ASSERT_EQ(
        platform::Key::OpenExisting(store_, platform::RegistryRoot::LocalMachine, "SOFTWARE\\Quorel\\Vantric", key),
        platform::ERROR_SUCCESS);
    uint32_t count = 0;
    ASSERT_EQ(key.ValueCount(count), platform::ERROR_SUCCESS);
    platform::RegValue value;
    bool found = false;
    // Looks up the hwid value among the key's values to check its raw type and size.
    for (uint32_t i = 0; i < count && !found; ++i) {
        ASSERT_EQ(key.EnumValue(i, value), platform::ERROR_SUCCESS);
        found = value.name == "hwid";
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(value.type, platform::REG_SZ);
    EXPECT_EQ(value.data.size(), 64u);  // 32 UTF-16 characters, no terminator

    // Another process opening the same store file sees the same id.
    platform::Store reopened;
    ASSERT_EQ(platform::Store::Open(store_.path(), reopened), platform::ERROR_SUCCESS);
    EXPECT_EQ(service::GetHardwareId(reopened), id);
}

}  // namespace
}  // namespace vantric::test
