// The emulators in a private settings store: defaults, saves, deletes and key names.
#include <gtest/gtest.h>

#include <set>

#include "common/settings/emulator_record.h"
#include "platform/store/key.h"
#include "service/core/emulators/emulator_store.h"
#include "service/core/ports/emulator_registry.h"
#include "tests/support/child_process.h"

namespace vantric::service {
namespace {

class EmulatorStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(platform::Store::Open(dir_.path() + "/registry.db", store_), 0); }
    // The store's base folder /opt/vantric is the prefix of the default emulators' paths.
    EmulatorStore Emulators() { return EmulatorStore(store_, "/opt/vantric"); }

    vantric::test::TempDir dir_;
    platform::Store store_;
};

TEST_F(EmulatorStoreTest, AnEmptyKeyGetsTheTwoDefaultsFamicomFirst) {
    EmulatorStore emulators = Emulators();
    const auto list = emulators.Load();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    // The key name is taken from the result because it is generated, not fixed.
    EXPECT_EQ((*list)[0], (Emulator{(*list)[0].keyName, u"Famicom", u"/opt/vantric/emulators/virtuanes/VirtuaNES",
                                    u"/opt/vantric/emulators/virtuanes/roms/", u"$(ROM)"}));
    EXPECT_EQ((*list)[1].displayName, u"WinKawaks");
    // Programs here carry no file-name extension.
    EXPECT_EQ((*list)[1].exePath, u"/opt/vantric/emulators/WinKawaks/WinKawaks");
    EXPECT_EQ((*list)[1].commandLine, u"$(ROM_NAME)");
    EXPECT_NE((*list)[0].keyName, (*list)[1].keyName);
    // Read again: the same two, nothing added.
    EXPECT_EQ(emulators.Load(), list);
}

TEST_F(EmulatorStoreTest, KeyNamesMadeOneAfterTheOtherNeverCollide) {
    EmulatorStore emulators = Emulators();
    std::set<std::u16string> names;
    for (int i = 0; i < 40; ++i) {
        const std::u16string name = emulators.NewKeyName();
        // Each generated name is saved before the next one is made, so every later name must avoid
        // the stored ones.
        EXPECT_TRUE(emulators.Save({name, {}, {}, {}, {}}, {{}, u"E", u"/e", u"/r", u"$(ROM)"}));
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 40u);
    EXPECT_EQ(emulators.Load()->size(), 40u);
}

// Every name made in the same millisecond with the same random number: the counter keeps
// the two defaults and a later save apart.
TEST_F(EmulatorStoreTest, KeyNamesFromOneClockReadingGetACounter) {
    // The third argument supplies the text a key name is built from. Here it is always the same,
    // so names after the first get "_1", "_2" in order.
    EmulatorStore emulators(store_, "/opt/vantric", [] { return std::string("202612141830123417"); });
    auto list = emulators.Load();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].keyName, u"202612141830123417");
    EXPECT_EQ((*list)[0].displayName, u"Famicom");
    EXPECT_EQ((*list)[1].keyName, u"202612141830123417_1");
    EXPECT_EQ((*list)[1].displayName, u"WinKawaks");
    ASSERT_TRUE(emulators.Save({}, {{}, u"Snes", u"/usr/bin/snes", u"/home/u/roms", u"$(ROM)"}));
    list = emulators.Load();
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].displayName, u"Famicom");
    EXPECT_EQ((*list)[1].displayName, u"WinKawaks");
    // The counter goes on past the defaults, giving the new save "_2".
    EXPECT_EQ((*list)[2].keyName, u"202612141830123417_2");
    EXPECT_EQ((*list)[2].displayName, u"Snes");
}

TEST_F(EmulatorStoreTest, SaveWritesTheEditedTextsUnderTheOriginalKey) {
    EmulatorStore emulators = Emulators();
    const Emulator texts{{}, u"Snes", u"/usr/bin/snes", u"/home/u/roms", u"-f $(ROM)"};
    ASSERT_TRUE(emulators.Save({}, texts));
    auto list = emulators.Load();
    // Once an emulator is saved, Load no longer adds the defaults.
    ASSERT_EQ(list->size(), 1u);  // a saved emulator: no defaults
    const Emulator saved = (*list)[0];
    EXPECT_EQ(saved, (Emulator{saved.keyName, u"Snes", u"/usr/bin/snes", u"/home/u/roms", u"-f $(ROM)"}));

    // Passing the saved entry as the original rewrites its fields under its existing key name.
    ASSERT_TRUE(emulators.Save(saved, {{}, u"Snes 2", u"/usr/bin/snes2", u"/home/u/roms2", u"$(ROM_NAME)"}));
    list = emulators.Load();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0], (Emulator{saved.keyName, u"Snes 2", u"/usr/bin/snes2", u"/home/u/roms2", u"$(ROM_NAME)"}));
}

TEST_F(EmulatorStoreTest, SavesThatChangeNothing) {
    EmulatorStore emulators = Emulators();
    const Emulator texts{{}, u"E", u"/e", u"/r", u"$(ROM)"};
    struct Case {
        const char* what;
        Emulator original;
        Emulator edited;
    };
    const Case cases[] = {
        {"no display name", {}, {{}, u"", u"/e", u"/r", u"$(ROM)"}},
        {"no EXE path", {}, {{}, u"E", u"", u"/r", u"$(ROM)"}},
        {"no ROM folder", {}, {{}, u"E", u"/e", u"", u"$(ROM)"}},
        {"no command line", {}, {{}, u"E", u"/e", u"/r", u""}},
        {"a key name with a separator", {u"a\\b", {}, {}, {}, {}}, texts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(emulators.Save(c.original, c.edited));
    }
    platform::Key key;
    // count starts at 1 so an unchanged value would fail. Zero subkeys shows the refused saves
    // wrote nothing.
    uint32_t count = 1;
    ASSERT_EQ(platform::Key::OpenOrCreate(store_, platform::RegistryRoot::LocalMachine, kEmulatorsKeyPath, key), 0);
    ASSERT_EQ(key.SubkeyCount(count), 0);
    EXPECT_EQ(count, 0u);
}

TEST_F(EmulatorStoreTest, DeleteByPositionAndBeyondTheList) {
    EmulatorStore emulators = Emulators();
    const auto defaults = emulators.Load();
    // Index 2 is past the two-entry list. Delete fails and leaves the list as it was.
    EXPECT_FALSE(emulators.Delete(2));
    EXPECT_EQ(emulators.Load(), defaults);
    EXPECT_TRUE(emulators.Delete(0));
    const auto rest = emulators.Load();
    ASSERT_EQ(rest->size(), 1u);
    // After deleting position 0, the former second entry is now first.
    EXPECT_EQ((*rest)[0], (*defaults)[1]);
}

TEST(EmulatorRecordTest, RecordsKeepTheirFieldsAtTheirOffsets) {
    const Emulator e{u"k1", u"Name", u"/bin/emu", u"/roms", u"$(ROM)"};
    const std::vector<uint8_t> record = EncodeEmulatorRecord(e);
    ASSERT_EQ(record.size(), kEmulatorRecordSize);
    // Each field starts with the low byte of its first UTF-16 unit. The display name begins at
    // byte 520, the EXE path at 1040 and the command line at 2080.
    EXPECT_EQ(record[520], 'N');
    EXPECT_EQ(record[1040], '/');
    EXPECT_EQ(record[2080], '$');
    EXPECT_EQ(DecodeEmulatorRecord(record.data()), e);
    const Emulator longName{std::u16string(300, u'x'), {}, {}, {}, {}};
    // A 300-unit key name is cut to 259 units, one short of the 260 that 520 bytes hold.
    EXPECT_EQ(DecodeEmulatorRecord(EncodeEmulatorRecord(longName).data()).keyName, std::u16string(259, u'x'));
}

}  // namespace
}  // namespace vantric::service
