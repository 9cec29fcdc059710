/*
 * Checks the registry-like store: Store opening a database file and making its folders private,
 * Key opening or creating keys by backslash-separated paths, and setting, listing and deleting
 * values and subkeys. Each StoreKeyTest gets a new database in its own temporary folder, opened in
 * SetUp before any Key is made, and every key is reached under RegistryRoot::LocalMachine. Results
 * are Windows-style error codes compared exactly, so a changed code fails a test even when the
 * outcome is the same.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/store/key.h"
#include "platform/store/store.h"
#include "tests/support/child_process.h"

namespace vantric::platform {
namespace {

using Bytes = std::vector<uint8_t>;

// dir_ is declared before store_, so the folder exists when SetUp opens the file inside it, and on
// teardown the store is destroyed before its folder.
class StoreKeyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Store::Open(dir_.path() + "/registry.db", store_), ERROR_SUCCESS); }

    // Uses EXPECT because the helper returns a value; on failure the caller gets a closed Key, and
    // its own checks then fail.
    Key Create(std::string_view path) {
        Key key;
        EXPECT_EQ(Key::OpenOrCreate(store_, RegistryRoot::LocalMachine, path, key), ERROR_SUCCESS);
        return key;
    }

    // Calls EnumValue with 0, 1, 2 and so on until it stops succeeding, so the names come out in
    // the store's enumeration order.
    static std::vector<std::string> ValueNames(const Key& key) {
        std::vector<std::string> names;
        RegValue value;
        for (uint32_t i = 0; key.EnumValue(i, value) == ERROR_SUCCESS; ++i) names.push_back(value.name);
        return names;
    }

    test::TempDir dir_;
    Store store_;
};

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    // Keeps the permission and special bits and drops the file-type bits, so the result compares
    // directly with 0700 or 0600.
    return st.st_mode & 07777;
}

TEST(StoreOpenTest, CreatesPrivateFileAndFolders) {
    test::TempDir dir;
    Store store;
    // Two folders are missing here; both must be made 0700 and the file 0600.
    ASSERT_EQ(Store::Open(dir.path() + "/state/quorel/registry.db", store), ERROR_SUCCESS);
    EXPECT_TRUE(store.IsOpen());
    EXPECT_EQ(ModeOf(dir.path() + "/state"), 0700u);
    EXPECT_EQ(ModeOf(dir.path() + "/state/quorel"), 0700u);
    EXPECT_EQ(ModeOf(dir.path() + "/state/quorel/registry.db"), 0600u);
}

TEST(StoreOpenTest, FailsWhenTheFolderCannotBeMade) {
    test::TempDir dir;
    // A regular file where a folder is needed makes creating the path below it fail.
    std::ofstream(dir.path() + "/file") << "x";
    Store store;
    EXPECT_NE(Store::Open(dir.path() + "/file/registry.db", store), ERROR_SUCCESS);
    EXPECT_FALSE(store.IsOpen());
}

TEST(StoreOpenTest, ClosedStoreRefusesEverything) {
    Store closed;
    Key key;
    // A default-constructed Store is closed, and every call on it gives ERROR_INVALID_HANDLE.
    EXPECT_EQ(Key::OpenOrCreate(closed, RegistryRoot::LocalMachine, "A", key), ERROR_INVALID_HANDLE);
    uint32_t count = 7;
    EXPECT_EQ(key.ValueCount(count), ERROR_INVALID_HANDLE);
    // ValueCount clears its output on failure rather than leaving the 7 in place.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(key.SetValue("v", REG_DWORD, Bytes{1, 0, 0, 0}), ERROR_INVALID_HANDLE);
}

TEST_F(StoreKeyTest, OpenExistingFindsOnlyCreatedKeysWithExactCase) {
    Key key;
    // Before anything is created, even the parent path is missing, and the Key stays closed.
    EXPECT_EQ(Key::OpenExisting(store_, RegistryRoot::LocalMachine, "SOFTWARE\\Quorel", key), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(key.IsOpen());

    Create("SOFTWARE\\Quorel\\Vantric");
    // Creating a deep key makes its parents exist too; a trailing backslash still finds the key,
    // but a lookup that differs only in case does not.
    EXPECT_EQ(Key::OpenExisting(store_, RegistryRoot::LocalMachine, "SOFTWARE\\Quorel", key), ERROR_SUCCESS);
    EXPECT_EQ(Key::OpenExisting(store_, RegistryRoot::LocalMachine, "SOFTWARE\\Quorel\\Vantric\\", key), ERROR_SUCCESS);
    EXPECT_EQ(Key::OpenExisting(store_, RegistryRoot::LocalMachine, "software\\quorel", key), ERROR_FILE_NOT_FOUND);
}

TEST_F(StoreKeyTest, ValuesKeepCreationOrderAndReplacingKeepsThePlace) {
    Key key = Create("SOFTWARE\\Quorel\\Vantric");
    ASSERT_EQ(key.SetValue("zeta", REG_DWORD, Bytes{1, 0, 0, 0}), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue("alpha", REG_SZ, Bytes{'a', 0}), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue("Alpha", REG_BINARY, Bytes{}), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue("mid", REG_QWORD, Bytes{1, 2, 3, 4, 5, 6, 7, 8}), ERROR_SUCCESS);
    // zeta is rewritten last with a new type and new data, yet it keeps first place; alpha and
    // Alpha are separate names because names keep their case, so four values remain.
    ASSERT_EQ(key.SetValue("zeta", REG_BINARY, Bytes{9}), ERROR_SUCCESS);

    EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"zeta", "alpha", "Alpha", "mid"}));
    uint32_t count = 0;
    ASSERT_EQ(key.ValueCount(count), ERROR_SUCCESS);
    EXPECT_EQ(count, 4u);

    RegValue value;
    ASSERT_EQ(key.EnumValue(0, value), ERROR_SUCCESS);
    EXPECT_EQ(value.type, REG_BINARY);
    EXPECT_EQ(value.data, Bytes{9});
    // Index 2 is Alpha, written with empty data, which must come back empty rather than missing.
    ASSERT_EQ(key.EnumValue(2, value), ERROR_SUCCESS);
    EXPECT_EQ(value.type, REG_BINARY);
    EXPECT_TRUE(value.data.empty());
    // An index equal to the count ends the enumeration with ERROR_NO_MORE_ITEMS.
    EXPECT_EQ(key.EnumValue(4, value), ERROR_NO_MORE_ITEMS);
}

TEST_F(StoreKeyTest, TypeTagsAndRawBytesAreKeptAsWritten) {
    Key key = Create("K");
    // A DWORD value with a single data byte stays a single byte.
    ASSERT_EQ(key.SetValue("Connectivity", REG_DWORD, Bytes{2}), ERROR_SUCCESS);
    RegValue value;
    ASSERT_EQ(key.EnumValue(0, value), ERROR_SUCCESS);
    EXPECT_EQ(value.name, "Connectivity");
    EXPECT_EQ(value.type, REG_DWORD);
    EXPECT_EQ(value.data, Bytes{2});
}

TEST_F(StoreKeyTest, DeleteValueAndDeleteAll) {
    Key key = Create("K");
    for (const char* name : {"a", "b", "c"}) ASSERT_EQ(key.SetValue(name, REG_BINARY, Bytes{1}), ERROR_SUCCESS);
    EXPECT_EQ(key.DeleteValue("b"), ERROR_SUCCESS);
    // A second delete of the same name, or a delete of a name that differs only in case, gives
    // ERROR_FILE_NOT_FOUND, and the remaining values keep their order.
    EXPECT_EQ(key.DeleteValue("b"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.DeleteValue("A"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(key.DeleteAllValues(), ERROR_SUCCESS);
    EXPECT_TRUE(ValueNames(key).empty());
}

TEST_F(StoreKeyTest, NamesAreDataNeverSql) {
    // The backslash splits this path into two levels, one holding quotes and SQL text; the names
    // must be stored and found again unchanged.
    Key key = Create("it's\\\"quoted\"; DROP TABLE reg_values; --");
    const std::string name = "x'); DELETE FROM reg_keys; --";
    ASSERT_EQ(key.SetValue(name, REG_SZ, Bytes{'q', 0}), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(key), std::vector<std::string>{name});
    Key again;
    EXPECT_EQ(
        Key::OpenExisting(store_, RegistryRoot::LocalMachine, "it's\\\"quoted\"; DROP TABLE reg_values; --", again),
        ERROR_SUCCESS);
}

TEST_F(StoreKeyTest, SubkeysEnumerateInCreationOrder) {
    Create("E\\Famicom");
    Create("E\\Arcade");
    Create("E\\Famicom\\Deep");
    // Only direct children count: the third key sits one level further down and is not listed, so
    // E has 2 subkeys, in creation order.
    Key parent = Create("E");
    uint32_t count = 0;
    ASSERT_EQ(parent.SubkeyCount(count), ERROR_SUCCESS);
    EXPECT_EQ(count, 2u);
    std::string name;
    ASSERT_EQ(parent.EnumSubkey(0, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "Famicom");
    ASSERT_EQ(parent.EnumSubkey(1, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "Arcade");
    EXPECT_EQ(parent.EnumSubkey(2, name), ERROR_NO_MORE_ITEMS);
}

TEST_F(StoreKeyTest, DeleteSubkeyFailsWhileItHasChildren) {
    Key leaf = Create("P\\Child\\Leaf");
    ASSERT_EQ(leaf.SetValue("v", REG_BINARY, Bytes{1}), ERROR_SUCCESS);
    Key root;
    // An empty path opens the root itself, which DeleteSubkey then works from.
    ASSERT_EQ(Key::OpenExisting(store_, RegistryRoot::LocalMachine, "", root), ERROR_SUCCESS);

    // A key that still has subkeys cannot be deleted; the leaf's value does not stop the leaf
    // itself from being deleted.
    EXPECT_EQ(root.DeleteSubkey("P\\Child"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(root.DeleteSubkey("P\\Missing"), ERROR_FILE_NOT_FOUND);
    // An empty subkey path is rejected rather than taken to mean the root.
    EXPECT_EQ(root.DeleteSubkey(""), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(root.DeleteSubkey("P\\Child\\Leaf"), ERROR_SUCCESS);
    EXPECT_EQ(root.DeleteSubkey("P\\Child"), ERROR_SUCCESS);
    Key gone;
    EXPECT_EQ(Key::OpenExisting(store_, RegistryRoot::LocalMachine, "P\\Child", gone), ERROR_FILE_NOT_FOUND);

    // A handle left on a deleted key can no longer write into it.
    EXPECT_EQ(leaf.SetValue("w", REG_BINARY, Bytes{1}), ERROR_KEY_DELETED);
    uint32_t count = 9;
    // A read through the stale handle still succeeds but reports no values.
    EXPECT_EQ(leaf.ValueCount(count), ERROR_SUCCESS);
    EXPECT_EQ(count, 0u);
}

TEST_F(StoreKeyTest, DataSurvivesReopening) {
    ASSERT_EQ(Create("SOFTWARE\\Quorel\\Vantric").SetValue("hwid", REG_SZ, Bytes{'h', 0, 'w', 0}), ERROR_SUCCESS);
    Store reopened;
    // A second connection to the same file must find the value, so it was written to the file and
    // not held only by the first Store.
    ASSERT_EQ(Store::Open(store_.path(), reopened), ERROR_SUCCESS);
    Key key;
    ASSERT_EQ(Key::OpenExisting(reopened, RegistryRoot::LocalMachine, "SOFTWARE\\Quorel\\Vantric", key), ERROR_SUCCESS);
    RegValue value;
    ASSERT_EQ(key.EnumValue(0, value), ERROR_SUCCESS);
    EXPECT_EQ(value.name, "hwid");
    EXPECT_EQ(value.data, (Bytes{'h', 0, 'w', 0}));
}

}  // namespace
}  // namespace vantric::platform
