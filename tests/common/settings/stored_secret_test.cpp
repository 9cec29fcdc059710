/*
 * Tests StoredSecret, which returns a value of a required type and size from a store key, or else
 * calls a make function, stores its result and returns that. The fixture opens a store in a
 * temporary directory, and Stored reads the raw value back to check what was kept. The cases cover
 * a good, wrong or absent value, a maker that fails, a closed store, several connections racing on
 * first use, and RandomText's alphabet.
 */
#include "common/settings/stored_secret.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "platform/store/key.h"
#include "tests/support/child_process.h"

namespace vantric {
namespace {

using namespace platform;
using Bytes = std::vector<uint8_t>;

// The same key path that OpenKey spells in UTF-8, given here as UTF-16 for StoredSecret.
constexpr std::u16string_view kKeyPath = u"SOFTWARE\\Quorel\\Secrets";
constexpr size_t kSize = 8;

class StoredSecretTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Store::Open(path(), store_), ERROR_SUCCESS); }

    std::string path() const { return dir_.path() + "/registry.db"; }

    Key OpenKey() {
        Key key;
        EXPECT_EQ(Key::OpenOrCreate(store_, RegistryRoot::LocalMachine, "SOFTWARE\\Quorel\\Secrets", key),
                  ERROR_SUCCESS);
        return key;
    }

    // Finds the value by name through enumeration, giving nullopt when it was never written.
    std::optional<RegValue> Stored() {
        Key key = OpenKey();
        RegValue value;
        for (uint32_t i = 0; key.EnumValue(i, value) == ERROR_SUCCESS; ++i)
            if (value.name == "secret") return value;
        return std::nullopt;
    }

    test::TempDir dir_;
    Store store_;
};

TEST_F(StoredSecretTest, ReadsAGoodValueAndReplacesAnyOther) {
    const Bytes made(kSize, 0xAB);
    const Bytes kept{1, 2, 3, 4, 5, 6, 7, 8};
    // A value is kept only when it is REG_BINARY and exactly kSize bytes; anything else is
    // replaced by the made value. When making fails, nothing is returned or stored, and the maker
    // runs at most once per call.
    struct Case {
        const char* what;
        std::optional<std::pair<uint32_t, Bytes>> before;
        bool makeWorks;
        std::optional<Bytes> result;
        std::optional<Bytes> storedAfter;
    } cases[] = {
        {"absent", std::nullopt, true, made, made},
        {"exact type and size", std::pair{REG_BINARY, kept}, true, kept, kept},
        {"too short", std::pair{REG_BINARY, Bytes(kSize - 1, 1)}, true, made, made},
        {"too long", std::pair{REG_BINARY, Bytes(kSize + 1, 1)}, true, made, made},
        {"another type", std::pair{REG_SZ, kept}, true, made, made},
        {"absent and nothing to make", std::nullopt, false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Key key = OpenKey();
        // Clearing the key gives each case only its own starting value.
        key.DeleteAllValues();
        if (c.before) {
            ASSERT_EQ(key.SetValue("secret", c.before->first, c.before->second), ERROR_SUCCESS);
        }
        int makes = 0;
        auto result = StoredSecret(store_, kKeyPath, "secret", REG_BINARY, kSize, [&]() -> std::optional<Bytes> {
            ++makes;
            return c.makeWorks ? std::optional(made) : std::nullopt;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_LE(makes, 1);
        if (c.storedAfter) {
            auto stored = Stored();
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->type, REG_BINARY);
            EXPECT_EQ(stored->data, *c.storedAfter);
        } else {
            EXPECT_FALSE(Stored());
        }
    }
}

TEST_F(StoredSecretTest, AClosedStoreGivesNothing) {
    Store closed;
    EXPECT_FALSE(StoredSecret(closed, kKeyPath, "secret", REG_BINARY, kSize, [] { return RandomBytes(kSize); }));
}

// Four threads, each with its own connection, race the first start. All must return the same
// bytes, and those bytes must be the ones stored, so exactly one made value wins.
TEST_F(StoredSecretTest, ConcurrentFirstStartsAgreeOnOneValue) {
    constexpr int kStarters = 4;
    std::vector<std::future<std::optional<Bytes>>> starters;
    for (int i = 0; i < kStarters; ++i) {
        starters.push_back(std::async(std::launch::async, [this] {
            Store own;  // a connection of its own, as another process would have
            if (Store::Open(path(), own) != ERROR_SUCCESS) return std::optional<Bytes>();
            return StoredSecret(own, kKeyPath, "secret", REG_BINARY, kSize, [] { return RandomBytes(kSize); });
        }));
    }
    std::vector<std::optional<Bytes>> results;
    for (auto& s : starters) results.push_back(s.get());
    ASSERT_TRUE(results[0]);
    for (const auto& r : results) EXPECT_EQ(r, results[0]);
    auto stored = Stored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data, *results[0]);
}

// Two hundred draws from two letters should contain both, and an empty alphabet gives no text.
TEST(RandomTextTest, DrawsOnlyFromTheAlphabet) {
    auto text = RandomText(200, "ab");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 200u);
    EXPECT_EQ(text->find_first_not_of("ab"), std::string::npos);
    EXPECT_NE(text->find('a'), std::string::npos);
    EXPECT_NE(text->find('b'), std::string::npos);
    EXPECT_FALSE(RandomText(4, ""));
}

}  // namespace
}  // namespace vantric
