// Launching an emulator with a ROM: the argument vector its command line gives, the ROM names
// refused, and a real start of a program that records its arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/utf16.h"
#include "service/core/emulators/emulator_library.h"
#include "tests/service/emulators/recording_launcher.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

namespace vantric::service {
namespace {

class EmulatorLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Open returns 0 on success, and every test starts from an empty store in its own
        // temporary folder.
        ASSERT_EQ(platform::Store::Open(dir_.path() + "/registry.db", store_), 0);
        roms_ = dir_.path() + "/roms";
        std::filesystem::create_directories(roms_ + "/folder");
        // The third name holds spaces and double quotes, so the table can check that such a name
        // still reaches the emulator as a single argument.
        for (const char* name : {"a.nes", "kof98", "my \"best\" game.nes"}) std::ofstream(roms_ + "/" + name) << "rom";
        // The library gets a RecordingLauncher, so each Launch below is recorded in
        // launcher_.starts and no program is actually run.
        library_ =
            std::make_unique<EmulatorLibrary>(EmulatorStore(store_, dir_.path()), launcher_, EmulatorServiceConfig{});
    }
    // Registers the emulator /opt/emu/run with that command line and ROM folder.
    void Register(std::u16string_view commandLine, const std::string& folder) {
        EmulatorStore store(store_, dir_.path());
        // The list is kept while it is walked (a loop over *Load() would walk a dead temporary).
        const std::optional<std::vector<Emulator>> registered = store.Load();
        ASSERT_TRUE(registered);
        // Delete(0) is called once per listed entry because positions shift after each delete, so
        // this empties the list. That includes the two defaults an empty store loads.
        for (const Emulator& e : *registered) ASSERT_TRUE(store.Delete(0)) << Utf16ToUtf8(e.displayName);
        // An empty original makes Save write a new entry. The fields are key name, display name,
        // EXE path, ROM folder and command line.
        ASSERT_TRUE(store.Save({}, {{}, u"Emu", u"/opt/emu/run", Utf8ToUtf16(folder), std::u16string(commandLine)}));
    }

    vantric::test::TempDir dir_;
    platform::Store store_;
    std::string roms_;
    test::RecordingLauncher launcher_;
    std::unique_ptr<EmulatorLibrary> library_;
};

TEST_F(EmulatorLaunchTest, CommandLineTable) {
    struct Case {
        const char* what;
        std::u16string commandLine;
        bool slash;  // the ROM folder given with a trailing '/'
        std::u16string rom;
        std::optional<std::vector<std::string>> arguments;  // nullopt: nothing started
    };
    // An '@' in an expected argument stands for the ROM folder and is replaced below. For example,
    // "@/a.nes" becomes roms_ + "/a.nes". This holds in the trailing-'/' case too, so the folder
    // and name are joined without a doubled slash.
    const std::string rom = "/a.nes";
    const std::vector<Case> cases = {
        {"$(ROM)", u"$(ROM)", false, u"a.nes", std::vector<std::string>{"@" + rom}},
        {"$(ROM), folder with '/'", u"$(ROM)", true, u"a.nes", std::vector<std::string>{"@" + rom}},
        {"$(ROM_NAME)", u"$(ROM_NAME)", false, u"kof98", std::vector<std::string>{"kof98"}},
        {"both: only $(ROM)", u"-a $(ROM) $(ROM_NAME)", false, u"a.nes",
         std::vector<std::string>{"-a", "@" + rom, "$(ROM_NAME)"}},
        {"two $(ROM): the first", u"$(ROM) $(ROM)", false, u"a.nes", std::vector<std::string>{"@" + rom, "$(ROM)"}},
        {"quoted options stay one", u"\"-title Big Game\" --rom=$(ROM)", false, u"a.nes",
         std::vector<std::string>{"-title Big Game", "--rom=@" + rom}},
        {"a name with spaces and quotes is one argument", u"$(ROM_NAME) -x", false, u"my \"best\" game.nes",
         std::vector<std::string>{"my \"best\" game.nes", "-x"}},
        {"no placeholder", u"--start", false, u"a.nes", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case replaces the single registered emulator, so only its own command line is in
        // effect.
        Register(c.commandLine, roms_ + (c.slash ? "/" : ""));
        launcher_.starts.clear();
        // Launch returns true exactly when a start is expected. A command line with no placeholder
        // is refused.
        EXPECT_EQ(library_->Launch(u"/opt/emu/run", c.rom), c.arguments.has_value());
        if (!c.arguments) {
            EXPECT_TRUE(launcher_.starts.empty());
            continue;
        }
        std::vector<std::string> expected = *c.arguments;
        // Only the first '@' is replaced. For example, "--rom=@/a.nes" becomes "--rom=" + roms_ +
        // "/a.nes".
        for (std::string& a : expected)
            if (const size_t at = a.find('@'); at != std::string::npos) a.replace(at, 1, roms_);
        ASSERT_EQ(launcher_.starts.size(), 1u);
        EXPECT_EQ(launcher_.starts[0].path, "/opt/emu/run");
        EXPECT_EQ(launcher_.starts[0].arguments, expected);
        // The working directory is the folder that holds the EXE.
        EXPECT_EQ(launcher_.starts[0].workingDirectory, "/opt/emu");
    }
}

TEST_F(EmulatorLaunchTest, HostileOrUnlistedRomNamesAreRefused) {
    Register(u"$(ROM)", roms_);
    std::ofstream(dir_.path() + "/secret") << "not a rom";
    // The names cover climbing out of the folder, absolute paths, empty and dot names, and a
    // missing file. They also include a name with an embedded NUL (the explicit length 7 keeps
    // "\0x") and extra text that is not a folder entry.
    const std::u16string names[] = {u"../secret",   u"folder/../../secret",         u"/etc/passwd",    u"", u".", u"..",
                                    u"missing.nes", std::u16string(u"a.nes\0x", 7), u"a.nes -o /tmp/x"};
    for (const std::u16string& name : names) {
        SCOPED_TRACE(Utf16ToUtf8(name));
        EXPECT_FALSE(library_->Launch(u"/opt/emu/run", name));
    }
    // The EXE is matched exactly, so a different letter case is an unknown emulator.
    EXPECT_FALSE(library_->Launch(u"/OPT/EMU/RUN", u"a.nes")) << "EXE paths compare exactly";
    // No refused name recorded a start.
    EXPECT_TRUE(launcher_.starts.empty());
    // A listed folder entry is a ROM like any other.
    EXPECT_TRUE(library_->Launch(u"/opt/emu/run", u"folder"));
}

TEST_F(EmulatorLaunchTest, ListingAndRomsOfAMissingFolder) {
    // A missing ROM folder does not hide the emulator from List. It only leaves it without ROMs.
    Register(u"$(ROM)", dir_.path() + "/no-such-folder");
    const auto list = library_->List();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].exePath, u"/opt/emu/run");
    EXPECT_EQ((*list)[0].displayName, u"Emu");
    EXPECT_TRUE(library_->Roms(u"/opt/emu/run").empty());
    // An unregistered EXE also gives an empty ROM list rather than a failure.
    EXPECT_TRUE(library_->Roms(u"/opt/other").empty());
}

// The real launcher starts the program in the session it is given, with the session's
// environment and exactly the arguments built, no shell between.
TEST(SessionProgramLauncherTest, StartsTheProgramWithItsExactArguments) {
    vantric::test::TempDir dir;
    const std::string script = dir.path() + "/emu";
    // The script writes each argument on its own line, then the working directory, into OUT.part.
    // It then renames that file to OUT, so OUT appears only when complete and the wait below never
    // reads a half-written file.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$OUT.part\"\n"
                             "pwd >> \"$OUT.part\"\nmv \"$OUT.part\" \"$OUT\"\n";
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    const std::string out = dir.path() + "/argv";
    platform::SessionInfo session;
    session.uid = geteuid();
    session.gid = getegid();
    // OUT reaches the script only through the session environment, so the output file existing
    // shows that environment was used.
    session.environment = {"PATH=/usr/bin:/bin", "OUT=" + out};
    SessionProgramLauncher launcher([&] { return session; });
    // The quotes, the $( ) and the ';' would change meaning under a shell. The expected output
    // shows them arriving verbatim.
    ASSERT_TRUE(launcher.Start({script, {"my \"best\" game.nes", "$(HOME)", "; touch x"}, dir.path()}));
    vantric::test::WaitUntil([&] { return std::filesystem::exists(out); });
    std::stringstream written;
    written << std::ifstream(out).rdbuf();
    EXPECT_EQ(written.str(), "my \"best\" game.nes\n$(HOME)\n; touch x\n" + dir.path() + "\n");
    // No file x means the "; touch x" argument was never run as a command.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/x"));

    SessionProgramLauncher noSession([] { return std::nullopt; });
    // A session provider that gives no session makes Start fail.
    EXPECT_FALSE(noSession.Start({script, {}, dir.path()}));
}

}  // namespace
}  // namespace vantric::service
