/*
 * Tests loading and saving a SettingsRecord against a registry database kept in a fresh temporary
 * directory for each test. The fixture opens a Store in SetUp and resets record_ with
 * InitSettingsRecord, so each LoadSettings starts from the initial record. Put writes raw values
 * under the settings key, bypassing SaveSettings, and Values reads them back. The cases check
 * defaults on a fresh or closed store, the region-to-URL choice, fallbacks for malformed values,
 * the saved layout and its round trip, and allow-list moves between two key layouts. One test runs
 * in a child process so it can check the default store chosen from environment variables.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/runtime_config.h"
#include "common/settings/settings_store.h"
#include "platform/store/key.h"
#include "tests/common/settings/settings_test_support.h"
#include "tests/support/child_process.h"

namespace vantric {
namespace {

using namespace platform;
using Bytes = std::vector<uint8_t>;

// The tests expect LoadSettings to fill szHostName with this name. The buffer is zeroed and
// gethostname is given one byte less than its size, so the result stays NUL-terminated even when
// the name is cut short.
std::u16string ComputerName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return Utf8ToUtf16(name);
}

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Store::Open(dir_.path() + "/registry.db", store_), ERROR_SUCCESS);
        InitSettingsRecord(record_);
    }

    // Opens the key under LocalMachine, creating it if absent. It uses EXPECT because ASSERT
    // cannot be used in a function that returns a value, so on failure a default Key is still
    // returned.
    Key OpenKey(std::u16string_view path) {
        Key key;
        EXPECT_EQ(Key::OpenOrCreate(store_, RegistryRoot::LocalMachine, Utf16ToUtf8(path), key), ERROR_SUCCESS);
        return key;
    }

    // Plants one raw value of any type or size, so tests can feed LoadSettings data that
    // SaveSettings would never write.
    void Put(const char* name, uint32_t type, const Bytes& data) {
        ASSERT_EQ(OpenKey(kSettingsKeyPath).SetValue(name, type, data), ERROR_SUCCESS);
    }

    std::vector<RegValue> Values(std::u16string_view path) {
        Key key = OpenKey(path);
        std::vector<RegValue> values;
        RegValue value;
        // Collects values by index until EnumValue fails, so the vector keeps the store's own
        // order, which the layout test compares name by name.
        for (uint32_t i = 0; key.EnumValue(i, value) == ERROR_SUCCESS; ++i) values.push_back(value);
        return values;
    }

    test::TempDir dir_;
    Store store_;
    SettingsRecord record_;
};

// A password made for this installation: 12 characters without look-alikes.
void ExpectMadePassword(const SettingsRecord& r) {
    const std::string password(FieldText(r.core.szPsw));
    EXPECT_EQ(password.size(), 12u);
    EXPECT_EQ(password.find_first_not_of("23456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ"),
              std::string::npos)
        << password;
}

void ExpectDefaults(const SettingsRecord& r) {
    EXPECT_EQ(r.core.bAutoStartup, 1u);
    EXPECT_EQ(r.core.bUnplugXboxWhenDisconnect, 1u);
    EXPECT_EQ(r.core.bUnplugDinputWhenDisconnect, 1u);
    EXPECT_EQ(r.core.bUnplugDSUWhenDisconnect, 1u);
    EXPECT_EQ(r.core.bGrantEasyAccess, 1u);
    EXPECT_EQ(r.core.bAllowRemoteConnection, 1u);
    EXPECT_EQ(r.core.Connectivity, ConnectivityMode::NeedConfirm);
    EXPECT_EQ(r.core.Visibility, VisibilityMode::Everyone);
    ExpectMadePassword(r);
    EXPECT_EQ(FieldText(r.core.szRegion), u"");
    EXPECT_EQ(FieldText(r.core.remoteDesktopEffect), u"");
    // With nothing stored, the host name defaults to the machine's own name and the API URL to the
    // global host.
    EXPECT_EQ(FieldText(r.core.szHostName), ComputerName());
    EXPECT_EQ(FieldText(r.szApiBaseUrl), "https://" + RuntimeConfig::Get().apiHostGlobal);
    EXPECT_TRUE(r.allowList.empty());
}

TEST_F(SettingsStoreTest, FreshInstallLoadsTheDefaultsAndCreatesTheKeys) {
    // A load with nothing stored still returns 0 and creates the AllowList key. OpenExisting is
    // used for the check so that the check itself creates nothing.
    EXPECT_EQ(LoadSettings(record_, store_), 0);
    ExpectDefaults(record_);
    Key key;
    EXPECT_EQ(Key::OpenExisting(store_, RegistryRoot::LocalMachine, "SOFTWARE\\Quorel\\Vantric\\AllowList", key),
              ERROR_SUCCESS);
}

TEST_F(SettingsStoreTest, FreshInstallationsMakeTheirOwnPasswordAndKeepIt) {
    ASSERT_EQ(LoadSettings(record_, store_), 0);
    const std::string first(FieldText(record_.core.szPsw));
    Key key = OpenKey(kSettingsKeyPath);
    RegValue stored;
    // Index 0 being szPsw shows the load itself wrote the generated password back, before any
    // SaveSettings.
    ASSERT_EQ(key.EnumValue(0, stored), ERROR_SUCCESS);
    EXPECT_EQ(stored.name, "szPsw");
    EXPECT_EQ(stored.type, REG_BINARY);
    // The value is 17 bytes: 12 characters, a zero at index 12, then 4 bytes this test does not
    // check.
    ASSERT_EQ(stored.data.size(), 17u);
    EXPECT_EQ(std::string(stored.data.begin(), stored.data.begin() + 12), first);
    EXPECT_EQ(stored.data[12], 0);

    // A second load of the same store must read the stored password rather than make another.
    SettingsRecord again;
    InitSettingsRecord(again);
    ASSERT_EQ(LoadSettings(again, store_), 0);
    EXPECT_EQ(FieldText(again.core.szPsw), first);

    // A second store makes its own password, so the password is generated per store and is not a
    // fixed value.
    test::TempDir otherDir;
    Store other;
    ASSERT_EQ(Store::Open(otherDir.path() + "/registry.db", other), ERROR_SUCCESS);
    SettingsRecord elsewhere;
    InitSettingsRecord(elsewhere);
    ASSERT_EQ(LoadSettings(elsewhere, other), 0);
    ExpectMadePassword(elsewhere);
    EXPECT_NE(FieldText(elsewhere.core.szPsw), first);
}

TEST_F(SettingsStoreTest, ClosedStoreGivesDefaultsAndFailure) {
    Store closed;
    // A Store that was never opened makes LoadSettings return -1 but still leaves the defaults,
    // and makes SaveSettings return 0 instead of 1.
    EXPECT_EQ(LoadSettings(record_, closed), -1);
    ExpectDefaults(record_);
    EXPECT_EQ(SaveSettings(test::FilledRecord(0), closed), 0);
}

TEST_F(SettingsStoreTest, RegionSelectsTheApiBaseUrl) {
    const RuntimeConfig& config = RuntimeConfig::Get();
    struct Case {
        std::u16string region;
        std::string url;
    } cases[] = {
        {u"cn", "https://" + config.apiHostChina},
        {u"CN", "https://" + config.apiHostGlobal},
        {u"cnx", "https://" + config.apiHostGlobal},
        {u"", "https://" + config.apiHostGlobal},
    };
    // Only the exact lower-case "cn" picks the China host. "CN", "cnx" and an empty region all
    // give the global host, while szRegion is read back unchanged.
    for (const Case& c : cases) {
        Put("szRegion", REG_SZ, Utf16LeBytes(c.region));
        // Put overwrites the same value each round, and re-initialising keeps the previous round's
        // URL from carrying over.
        InitSettingsRecord(record_);
        ASSERT_EQ(LoadSettings(record_, store_), 0);
        EXPECT_EQ(FieldText(record_.szApiBaseUrl), c.url) << Utf16ToUtf8(c.region);
        EXPECT_EQ(FieldText(record_.core.szRegion), c.region);
    }
}

TEST_F(SettingsStoreTest, ValuesOfTheWrongSizeOrTypeCountAsAbsent) {
    // A value of the wrong type or size is treated as absent. Connectivity is saved as one byte
    // typed REG_DWORD (the layout test sees {6}), so {2} is read as NeedPassword, while {2,0,0,0}
    // has the wrong size and leaves the default NeedConfirm. Likewise {0,0,0,0} turns a switch
    // off, but two bytes leave it at 1.
    struct Case {
        const char* what;
        const char* name;
        uint32_t type;
        Bytes data;
        // For passwords, an 18-byte or REG_SZ value leads to a generated one, while 17 bytes with
        // no zero are read as 16 characters. An empty host name gives a fixed fallback name, and a
        // 260-character or binary host name gives the computer's name. A 16-character effect is
        // dropped.
        std::function<void(const SettingsRecord&)> check;
    } cases[] = {
        {"one-byte Connectivity",
         "Connectivity",
         REG_DWORD,
         {2},
         [](auto& r) { EXPECT_EQ(r.core.Connectivity, ConnectivityMode::NeedPassword); }},
        {"four-byte Connectivity",
         "Connectivity",
         REG_DWORD,
         {2, 0, 0, 0},
         [](auto& r) { EXPECT_EQ(r.core.Connectivity, ConnectivityMode::NeedConfirm); }},
        {"binary Visibility",
         "Visibility",
         REG_BINARY,
         {2},
         [](auto& r) { EXPECT_EQ(r.core.Visibility, VisibilityMode::Everyone); }},
        {"switch off",
         "bGrantEasyAccess",
         REG_DWORD,
         {0, 0, 0, 0},
         [](auto& r) { EXPECT_EQ(r.core.bGrantEasyAccess, 0u); }},
        {"two-byte switch", "bAutoStartup", REG_DWORD, {0, 0}, [](auto& r) { EXPECT_EQ(r.core.bAutoStartup, 1u); }},
        {"18-byte password", "szPsw", REG_BINARY, Bytes(18, 'x'), ExpectMadePassword},
        {"text password", "szPsw", REG_SZ, Bytes(16, 'y'), ExpectMadePassword},
        {"unterminated password", "szPsw", REG_BINARY, Bytes(17, 'z'),
         [](auto& r) { EXPECT_EQ(FieldText(r.core.szPsw), std::string(16, 'z')); }},
        {"empty host name",
         "szHostName",
         REG_SZ,
         {},
         [](auto& r) { EXPECT_EQ(FieldText(r.core.szHostName), u"Quorel Vantric"); }},
        {"260-character host name", "szHostName", REG_SZ, Utf16LeBytes(std::u16string(260, u'h')),
         [](auto& r) { EXPECT_EQ(FieldText(r.core.szHostName), ComputerName()); }},
        {"binary host name",
         "szHostName",
         REG_BINARY,
         {'a', 0},
         [](auto& r) { EXPECT_EQ(FieldText(r.core.szHostName), ComputerName()); }},
        {"16-character effect", "remoteDesktopEffect", REG_SZ, Utf16LeBytes(std::u16string(16, u'e')),
         [](auto& r) { EXPECT_EQ(FieldText(r.core.remoteDesktopEffect), u""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put(c.name, c.type, c.data);
        InitSettingsRecord(record_);
        ASSERT_EQ(LoadSettings(record_, store_), 0);
        c.check(record_);
        // Deleting the planted value keeps it from affecting the next case.
        ASSERT_EQ(OpenKey(kSettingsKeyPath).DeleteValue(c.name), ERROR_SUCCESS);
    }
}

// Folder fields are left alone when nothing is stored. A host name already in the record is kept,
// so the computer-name default fills only a host name that is still unset here.
TEST_F(SettingsStoreTest, AbsentValuesKeepFoldersAndAnEarlierHostName) {
    CopyToField(record_.folders.specialFolderMusic, "/music");
    CopyToField(record_.core.szHostName, "kept");
    ASSERT_EQ(LoadSettings(record_, store_), 0);
    EXPECT_EQ(FieldText(record_.folders.specialFolderMusic), u"/music");
    EXPECT_EQ(FieldText(record_.core.szHostName), u"kept");
}

TEST_F(SettingsStoreTest, SaveWritesTheLayoutAndLoadReadsItBack) {
    const SettingsRecord saved = test::FilledRecord(1);
    ASSERT_EQ(SaveSettings(saved, store_), 1);

    std::vector<RegValue> values = Values(kSettingsKeyPath);
    std::vector<std::string> names;
    for (const RegValue& v : values) names.push_back(v.name);
    std::vector<std::string> expected(kSettingsValueNames.begin(), kSettingsValueNames.end());
    // szRegion is read but never saved, so every other name in kSettingsValueNames must appear, in
    // the same order.
    std::erase(expected, "szRegion");
    EXPECT_EQ(names, expected);
    auto find = [&](std::string_view name) {
        for (const RegValue& v : values)
            if (v.name == name) return v;
        return RegValue{};
    };
    EXPECT_EQ(find("Connectivity").type, REG_DWORD);
    EXPECT_EQ(find("Connectivity").data, Bytes{6});
    // Switches such as bAutoStartup take four little-endian bytes, unlike the one-byte
    // Connectivity.
    EXPECT_EQ(find("bAutoStartup").data, (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(find("szPsw").type, REG_BINARY);
    EXPECT_EQ(find("szPsw").data.size(), 17u);
    EXPECT_EQ(find("szHostName").data, Utf16LeBytes(u"host-1"));
    EXPECT_EQ(find("szPicSavePath").data, Utf16LeBytes(u"/home/u1/folder0"));
    // specialFolderVideos is written at 520 bytes (260 UTF-16 units) and remoteDesktopEffect at 32
    // bytes (16 units).
    EXPECT_EQ(find("specialFolderVideos").data.size(), 520u);
    EXPECT_EQ(find("remoteDesktopEffect").data.size(), 32u);

    // FilledRecord(1) has ids 0x1000*(1+1)+0 = 0x2000 and 0x2001. Each is stored under the by-id
    // key with its id as 16 hex digits for the value name and the client name as REG_SZ, and the
    // earlier AllowList key stays empty.
    std::vector<RegValue> allow = Values(kAllowListByIdKeyPath);
    ASSERT_EQ(allow.size(), 2u);
    EXPECT_EQ(allow[0].name, "0000000000002000");
    EXPECT_EQ(allow[0].type, REG_SZ);
    EXPECT_EQ(allow[0].data, Utf16LeBytes(u"phone-1-0"));
    EXPECT_TRUE(Values(kAllowListKeyPath).empty());

    SettingsRecord loaded;
    InitSettingsRecord(loaded);
    ASSERT_EQ(LoadSettings(loaded, store_), 0);
    // The comparison is bytewise over core, folders and the allow list, so every stored field must
    // come back exactly.
    EXPECT_TRUE(test::SameStoredFields(loaded, saved));
}

TEST_F(SettingsStoreTest, RemovingOneOfThreeAllowListEntriesLeavesTwoValues) {
    SettingsRecord r = test::FilledRecord(0);
    ASSERT_EQ(r.allowList.size(), 3u);
    ASSERT_EQ(SaveSettings(r, store_), 1);
    // The second save must delete the erased entry's value, not just overwrite the first two.
    r.allowList.erase(r.allowList.begin() + 1);
    ASSERT_EQ(SaveSettings(r, store_), 1);
    EXPECT_EQ(Values(kAllowListByIdKeyPath).size(), 2u);

    SettingsRecord loaded;
    InitSettingsRecord(loaded);
    ASSERT_EQ(LoadSettings(loaded, store_), 0);
    EXPECT_TRUE(test::SameAllowList(loaded.allowList, r.allowList));
}

// Values are planted in the earlier layout. Only the 8-byte binary value with a short name is
// read; the 4-byte and 9-byte values and the 256-character name are skipped. The 8 bytes are the
// id, low byte first, so {1,0,...} is id 1, and the value name becomes the entry's name.
TEST_F(SettingsStoreTest, AllowListValuesThatDoNotFitAreSkipped) {
    Key allow = OpenKey(kAllowListKeyPath);
    ASSERT_EQ(allow.SetValue("short", REG_BINARY, Bytes{1, 2, 3, 4}), ERROR_SUCCESS);
    ASSERT_EQ(allow.SetValue("good", REG_BINARY, Bytes{1, 0, 0, 0, 0, 0, 0, 0}), ERROR_SUCCESS);
    ASSERT_EQ(allow.SetValue(std::string(256, 'n'), REG_BINARY, Bytes(8, 0)), ERROR_SUCCESS);
    ASSERT_EQ(allow.SetValue("long", REG_BINARY, Bytes(9, 0)), ERROR_SUCCESS);
    ASSERT_EQ(LoadSettings(record_, store_), 0);
    ASSERT_EQ(record_.allowList.size(), 1u);
    EXPECT_EQ(record_.allowList[0].clientId, 1u);
    EXPECT_EQ(FieldText(record_.allowList[0].name), u"good");
}

// Per case: entries saved through SaveSettings into the by-id layout, raw values planted in the
// earlier key, and the id and name pairs that every load must give.
struct AllowListCase {
    const char* name;
    std::vector<std::pair<uint64_t, std::string>> byId;     // the new layout before the load
    std::vector<std::pair<std::string, uint64_t>> earlier;  // the earlier layout before the load
    std::vector<std::pair<uint64_t, std::u16string>> loaded;
};

// Entries of the same name survive a restart; the earlier layout is read once and moved.
TEST_F(SettingsStoreTest, AllowListIsKeptByClientId) {
    // In "both layouts" the by-id "new" for id 1 wins over the earlier "old", and id 2 is moved
    // over. The two malformed by-id names planted below, one with a non-hex digit and one with 14
    // digits, are ignored in every case.
    const AllowListCase cases[] = {
        {"same name twice", {{7, "phone"}, {8, "phone"}}, {}, {{7, u"phone"}, {8, u"phone"}}},
        {"earlier layout", {}, {{"a", 1}, {"b", 2}}, {{1, u"a"}, {2, u"b"}}},
        {"both layouts", {{1, "new"}}, {{"old", 1}, {"b", 2}}, {{1, u"new"}, {2, u"b"}}},
        {"malformed names", {{3, "ok"}}, {}, {{3, u"ok"}}},
    };
    for (const AllowListCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        Store store;
        ASSERT_EQ(Store::Open(dir.path() + "/registry.db", store), ERROR_SUCCESS);
        SettingsRecord saved;
        InitSettingsRecord(saved);
        for (const auto& [id, name] : c.byId) {
            ClientRecord entry{};
            entry.clientId = id;
            CopyToField(entry.name, name);
            AppendAllowListEntry(saved.allowList, entry);
        }
        ASSERT_EQ(SaveSettings(saved, store), 1);
        Key earlier, byId;
        ASSERT_EQ(Key::OpenOrCreate(store, RegistryRoot::LocalMachine, Utf16ToUtf8(kAllowListKeyPath), earlier),
                  ERROR_SUCCESS);
        ASSERT_EQ(Key::OpenOrCreate(store, RegistryRoot::LocalMachine, Utf16ToUtf8(kAllowListByIdKeyPath), byId),
                  ERROR_SUCCESS);
        for (const auto& [name, id] : c.earlier) {
            Bytes data(8);
            // Little-endian, low byte first: id 2 gives {2,0,0,0,0,0,0,0}.
            for (int i = 0; i < 8; ++i) data[i] = static_cast<uint8_t>(id >> (8 * i));
            ASSERT_EQ(earlier.SetValue(name, REG_BINARY, data), ERROR_SUCCESS);
        }
        ASSERT_EQ(byId.SetValue("000000000000000G", REG_SZ, Utf16LeBytes(u"bad digit")), ERROR_SUCCESS);
        ASSERT_EQ(byId.SetValue("00000000000009", REG_SZ, Utf16LeBytes(u"short")), ERROR_SUCCESS);

        // Two loads in a row must give the same list, with the earlier key empty after the first.
        // The move happens once, and moved entries survive under the by-id key.
        for (int load = 0; load < 2; ++load) {
            SettingsRecord r;
            InitSettingsRecord(r);
            ASSERT_EQ(LoadSettings(r, store), 0);
            std::vector<std::pair<uint64_t, std::u16string>> got;
            for (const ClientRecord& e : r.allowList) got.emplace_back(e.clientId, std::u16string(FieldText(e.name)));
            EXPECT_EQ(got, c.loaded) << "load " << load;
            // Starts at 1 so the check fails if ValueCount never sets it.
            uint32_t left = 1;
            ASSERT_EQ(earlier.ValueCount(left), ERROR_SUCCESS);
            EXPECT_EQ(left, 0u);
        }
    }
}

// Loads from the default store of the environment the parent gives and checks what the
// configuration decides.
VANTRIC_CHILD_ROLE(settings_default_store) {
    SettingsRecord r;
    InitSettingsRecord(r);
    // Each distinct exit code tells the parent which step failed. Without a store argument,
    // LoadSettings uses the default store chosen from the environment.
    if (LoadSettings(r) != 0) return 2;
    if (FieldText(r.core.szPsw) != "from-config") return 3;
    if (FieldText(r.szApiBaseUrl) != "https://api.test.invalid") return 4;
    // Saving a changed switch lets the parent see that this child's writes reached the configured
    // file.
    r.core.bAutoStartup = 0;
    return SaveSettings(r) == 1 ? 0 : 5;
}

TEST(SettingsDefaultStoreTest, UsesTheConfiguredStoreAndPassword) {
    test::TempDir dir;
    const std::string data = dir.path() + "/state/quorel";
    // The variables apply only inside the child. QUOREL_DATA_DIR places the store,
    // QUOREL_LAN_PASSWORD gives the password and QUOREL_API_HOST gives the API host.
    test::ChildProcess child(
        "settings_default_store", {},
        {{"QUOREL_DATA_DIR", data}, {"QUOREL_LAN_PASSWORD", "from-config"}, {"QUOREL_API_HOST", "api.test.invalid"}});
    ASSERT_EQ(child.Wait(), 0);

    struct stat st {};
    // Only the permission bits are compared: 0600 for the database and 0700 for its directory.
    ASSERT_EQ(stat((data + "/registry.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    Store store;
    ASSERT_EQ(Store::Open(data + "/registry.db", store), ERROR_SUCCESS);
    SettingsRecord r;
    InitSettingsRecord(r);
    // Reopening the file here shows the child's bAutoStartup of 0 and the configured password were
    // stored.
    ASSERT_EQ(LoadSettings(r, store), 0);
    EXPECT_EQ(r.core.bAutoStartup, 0u);
    EXPECT_EQ(FieldText(r.core.szPsw), "from-config");
}

}  // namespace
}  // namespace vantric
