/*
 * Tests the registry key wrapper and recursive key deletion against a store opened in a temporary
 * folder. Exists and Create probe or build keys under LocalMachine. PathBuffer places a path in a
 * zero-filled array of kRegistryPathChars, the form DeleteRegistryKeyTree takes and may write
 * into. The tests cover opening, how ReadValue and ReadValueA report sizes for texts and raw
 * values, and deletion of subtrees, absent keys, over-long subkey paths, roots, unterminated
 * buffers and an unopened store.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/utf16.h"
#include "common/settings/registry_key.h"
#include "common/settings/registry_tree.h"
#include "tests/common/settings/settings_test_support.h"
#include "tests/support/child_process.h"

namespace vantric {
namespace {

using namespace platform;
using Bytes = std::vector<uint8_t>;

class RegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Store::Open(dir_.path() + "/registry.db", store_), ERROR_SUCCESS); }

    bool Exists(std::string_view path) {
        Key key;
        return Key::OpenExisting(store_, RegistryRoot::LocalMachine, path, key) == ERROR_SUCCESS;
    }

    Key Create(std::string_view path) {
        Key key;
        EXPECT_EQ(Key::OpenOrCreate(store_, RegistryRoot::LocalMachine, path, key), ERROR_SUCCESS);
        return key;
    }

    test::TempDir dir_;
    Store store_;
};

TEST_F(RegistryKeyTest, OpeningCreatesTheKeyAndLongPathsAreRefused) {
    RegistryKey key(store_, RegistryRoot::LocalMachine, u"SOFTWARE\\Quorel\\Vantric");
    EXPECT_TRUE(key.IsOpen());
    EXPECT_TRUE(Exists("SOFTWARE\\Quorel\\Vantric"));

    // A 257-character path fails with ERROR_INVALID_PARAMETER, and reads on the unopened key
    // return 0.
    RegistryKey tooLong(store_, RegistryRoot::LocalMachine, std::u16string(257, u'k'));
    EXPECT_FALSE(tooLong.IsOpen());
    EXPECT_EQ(tooLong.status(), ERROR_INVALID_PARAMETER);
    uint32_t length = 4;
    uint32_t data = 0;
    EXPECT_EQ(tooLong.ReadValue(u"x", &data, length), 0);
}

TEST_F(RegistryKeyTest, ReadValueCopiesTextsWithTerminatorAndOthersRaw) {
    RegistryKey key(store_, RegistryRoot::LocalMachine, u"K");
    ASSERT_EQ(key.handle().SetValue("text", REG_SZ, Utf16LeBytes(u"abc")), ERROR_SUCCESS);
    ASSERT_EQ(key.handle().SetValue("padded", REG_SZ, Utf16LeBytes(std::u16string(u"ab\0zz", 5))), ERROR_SUCCESS);
    ASSERT_EQ(key.handle().SetValue("dword", REG_DWORD, Bytes{7, 0, 0, 0}), ERROR_SUCCESS);
    ASSERT_EQ(key.handle().SetValue("big", REG_BINARY, Bytes(8193, 1)), ERROR_SUCCESS);
    ASSERT_EQ(key.handle().SetValue(std::string(512, 'n'), REG_BINARY, Bytes{1}), ERROR_SUCCESS);

    struct Case {
        const char16_t* name;
        uint32_t capacity;
        int found;
        uint32_t length;
        std::u16string text;
    } cases[] = {
        {u"text", 8, 1, 3, u"abc"},   // exactly characters + terminator
        {u"text", 7, 0, 7, u""},      // one byte short
        {u"padded", 8, 1, 2, u"ab"},  // taken up to the terminator
        {u"Text", 100, 0, 100, u""},  // names compare exactly
        {u"missing", 100, 0, 100, u""},
    };
    // length goes in as a byte capacity. On success it comes out as the character count without
    // the terminator, and on failure it keeps the capacity given. UTF-16 "abc" plus its terminator
    // takes 8 bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name));
        std::array<char16_t, 50> dest;
        dest.fill(u'#');
        uint32_t length = c.capacity;
        uint32_t type = 0;
        EXPECT_EQ(key.ReadValue(c.name, dest.data(), length, &type), c.found);
        EXPECT_EQ(length, c.length);
        if (c.found) {
            EXPECT_EQ(type, REG_SZ);
            EXPECT_EQ(std::u16string(dest.data()), c.text);
        }
    }

    uint32_t dword = 0;
    uint32_t length = sizeof dword;
    // Non-text values report their byte length, 4 here, and a 3-byte capacity is refused rather
    // than partly filled.
    EXPECT_EQ(key.ReadValue(u"dword", &dword, length), 1);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(dword, 7u);
    length = 3;
    EXPECT_EQ(key.ReadValue(u"dword", &dword, length), 0);

    std::vector<uint8_t> large(10000);
    length = static_cast<uint32_t>(large.size());
    EXPECT_EQ(key.ReadValue(u"big", large.data(), length), 0);  // more than one enumeration step takes
    // Like the 8193-byte value, a value with a 512-character name is not read even though the
    // buffer has room.
    EXPECT_EQ(key.ReadValue(std::u16string(512, u'n'), large.data(), length), 0);
}

TEST_F(RegistryKeyTest, ReadValueAUsesNarrowNamesAndTexts) {
    RegistryKey key(store_, RegistryRoot::LocalMachine, u"SOFTWARE\\Quorel\\Vantric");
    ASSERT_EQ(key.handle().SetValue("hwid", REG_SZ, Utf16LeBytes(u"ab\u00e9")), ERROR_SUCCESS);
    char text[8] = {};
    uint32_t length = 5;  // "ab" + two UTF-8 bytes + terminator
    ASSERT_EQ(key.ReadValueA("hwid", text, length), 1);
    // ReadValueA reports UTF-8 bytes without the terminator: 2 for "ab" plus 2 for the accented
    // letter, so 4.
    EXPECT_EQ(length, 4u);
    EXPECT_STREQ(text, "ab\xc3\xa9");
    length = 4;
    EXPECT_EQ(key.ReadValueA("hwid", text, length), 0);
}

std::array<char16_t, kRegistryPathChars> PathBuffer(std::u16string_view path) {
    // Value-initialized to zeros, so every slot after the copied path is a terminator.
    std::array<char16_t, kRegistryPathChars> buffer{};
    std::copy(path.begin(), path.end(), buffer.begin());
    return buffer;
}

TEST_F(RegistryKeyTest, DeleteTreeRemovesNestedKeysOnly) {
    Create("SOFTWARE\\Quorel\\Vantric\\Emulators\\E1\\A\\B").SetValue("v", REG_SZ, Bytes{'x', 0});
    Create("SOFTWARE\\Quorel\\Vantric\\Emulators\\E1\\C").SetValue("w", REG_SZ, Bytes{'y', 0});
    Create("SOFTWARE\\Quorel\\Vantric\\Emulators\\E2");
    auto path = PathBuffer(u"SOFTWARE\\Quorel\\Vantric\\Emulators\\E1");

    testing::internal::CaptureStdout();
    EXPECT_EQ(DeleteRegistryKeyTree(store_, RegistryRoot::LocalMachine, path), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(Exists("SOFTWARE\\Quorel\\Vantric\\Emulators\\E1"));
    EXPECT_TRUE(Exists("SOFTWARE\\Quorel\\Vantric\\Emulators\\E2"));
    // The call leaves nothing on stdout, and afterwards the path buffer holds the same text it was
    // given.
    EXPECT_EQ(std::u16string(path.data()), u"SOFTWARE\\Quorel\\Vantric\\Emulators\\E1");
}

TEST_F(RegistryKeyTest, DeleteTreeOfAnAbsentKeySaysSoAndSucceeds) {
    auto path = PathBuffer(u"SOFTWARE\\Quorel\\Vantric\\Emulators\\None");
    testing::internal::CaptureStdout();
    EXPECT_EQ(DeleteRegistryKeyTree(store_, RegistryRoot::LocalMachine, path), 1);
    // A missing key counts as deleted: the function prints a notice and still returns 1.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Key not found.\n");
}

TEST_F(RegistryKeyTest, DeleteTreeFailsInsteadOfOverrunningThePath) {
    const std::string deep = "Deep\\" + std::string(300, 'a') + "\\" + std::string(300, 'b');
    Create(deep);
    auto path = PathBuffer(u"Deep");
    // The deep key's path, 4 + 1 + 300 + 1 + 300 = 606 characters, is not built in the buffer. The
    // call returns 0 and deletes nothing.
    EXPECT_EQ(DeleteRegistryKeyTree(store_, RegistryRoot::LocalMachine, path), 0);
    EXPECT_TRUE(Exists(deep));
    EXPECT_EQ(std::u16string(path.data()), u"Deep");
    // Past "Deep", only separators, 'a' and NULs may remain: the first level may have been
    // written, but the 'b' level never was.
    EXPECT_TRUE(
        std::all_of(path.begin() + 4, path.end(), [](char16_t c) { return c == u'\0' || c == u'\\' || c == u'a'; }));
}

TEST_F(RegistryKeyTest, DeleteTreeRefusesRootsAndUnterminatedPaths) {
    Create("Kept");
    auto empty = PathBuffer(u"");
    // An empty path, a path of separators only and a buffer with no NUL are all refused with 0,
    // and the existing key survives.
    EXPECT_EQ(DeleteRegistryKeyTree(store_, RegistryRoot::LocalMachine, empty), 0);
    auto separators = PathBuffer(u"\\\\");
    EXPECT_EQ(DeleteRegistryKeyTree(store_, RegistryRoot::LocalMachine, separators), 0);
    std::array<char16_t, kRegistryPathChars> full;
    full.fill(u'k');
    EXPECT_EQ(DeleteRegistryKeyTree(store_, RegistryRoot::LocalMachine, full), 0);
    EXPECT_TRUE(Exists("Kept"));

    // A Store that was never opened makes the open step fail, which shows on stdout and as a
    // return of 0.
    Store closed;
    auto path = PathBuffer(u"Kept");
    testing::internal::CaptureStdout();
    EXPECT_EQ(DeleteRegistryKeyTree(closed, RegistryRoot::LocalMachine, path), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error opening key.\n");
}

}  // namespace
}  // namespace vantric
