// The games page's requests against a fake service that keeps an emulator list the way the
// service does: a second save of a new emulator changes it instead of adding another, and a
// removal names the emulator by its key whatever its place in the list.
#include "app/shell/emulator_requests.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/shell/service_link.h"
#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "tests/support/app/fake_service_state.h"
#include "tests/support/wait_until.h"

namespace vantric::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds an unsaved emulator with an empty key and the given display name, other fields filled so
// that CheckEmulatorForm reports Ok for any non-empty name, as FormCheck's first case shows.
Emulator Form(std::u16string name) { return {u"", std::move(name), u"/usr/bin/emu", u"/roms", u"-f $(ROM)"}; }

// Keeps list order, so the comparisons below check the order of the emulators as well as their
// names.
std::vector<std::u16string> Names(const std::vector<Emulator>& list) {
    std::vector<std::u16string> names;
    for (const Emulator& e : list) names.push_back(e.displayName);
    return names;
}

// Members are built in declaration order: the service's pipe server starts first, then the app
// endpoint and the link over it, and only after all of them does the constructor body run
// state.Serve(fake).
struct Service {
    FakeService fake;
    FakeServiceState state;
    PipeEndpoint pipe{kAppPipe, kServicePipe, PipeVariant::Vantric};
    app::ServiceLink link{pipe};
    Service() { state.Serve(fake); }
};

// Each reply must decode into exactly `count` records; a lone zero byte is an empty list, and a
// record followed by one stray byte yields an empty list that is still present, not a missing one.
TEST(EmulatorRequests, ListReplies) {
    const Bytes record = EncodeEmulatorRecord({u"k", u"NES", u"/a", u"/b", u"$(ROM)"});
    const struct {
        const char* name;
        Bytes reply;
        size_t count;
    } cases[] = {
        {"none", Bytes{0}, 0},
        {"one record", record, 1},
        {"two records",
         [&] {
             Bytes b = record;
             b.insert(b.end(), record.begin(), record.end());
             return b;
         }(),
         2},
        {"one byte more than a record",
         [&] {
             Bytes b = record;
             b.push_back(0);
             return b;
         }(),
         0},
    };
    // Each case builds its own service and endpoint, so one case's scripted answer never reaches
    // the next; the old service's destructor stops its server before the next one starts.
    for (const auto& c : cases) {
        FakeService fake;
        fake.Answer(ServiceOp::ListEmulators, c.reply);
        PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
        app::ServiceLink link(pipe);
        const auto list = app::ListEmulators(link);
        ASSERT_TRUE(list) << c.name;
        EXPECT_EQ(list->size(), c.count) << c.name;
    }
    // No FakeService is alive here, so the request gets no answer and ListEmulators returns no
    // list at all, unlike the "none" case's present but empty list.
    PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
    app::ServiceLink link(pipe);
    EXPECT_FALSE(app::ListEmulators(link));
}

// Any empty field among executable, ROM folder and command line, or an empty name, gives
// MissingText; the command line must contain "$(ROM)" exactly, so "$(ROM_NAME)" and lowercase
// "$(rom)" give NoRomPlaceholder.
TEST(EmulatorRequests, FormCheck) {
    const struct {
        Emulator form;
        app::EmulatorFormCheck expected;
    } cases[] = {
        {Form(u"NES"), app::EmulatorFormCheck::Ok},
        {Form(u""), app::EmulatorFormCheck::MissingText},
        {{u"", u"N", u"", u"/r", u"$(ROM)"}, app::EmulatorFormCheck::MissingText},
        {{u"", u"N", u"/e", u"", u"$(ROM)"}, app::EmulatorFormCheck::MissingText},
        {{u"", u"N", u"/e", u"/r", u""}, app::EmulatorFormCheck::MissingText},
        {{u"", u"N", u"/e", u"/r", u"$(ROM_NAME)"}, app::EmulatorFormCheck::NoRomPlaceholder},
        {{u"", u"N", u"/e", u"/r", u"$(rom)"}, app::EmulatorFormCheck::NoRomPlaceholder},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::CheckEmulatorForm(c.form), c.expected) << Utf16ToUtf8(c.form.commandLine);
}

// The save payload is the encoded saved record followed by the form re-encoded with its key
// emptied; the reply keeps the old key, k1.
TEST(EmulatorRequests, SaveSendsTheOldRecordThenTheNewWithoutKey) {
    Service s;
    s.state.SetEmulators({{u"k1", u"NES", u"/a", u"/b", u"$(ROM)"}});
    const Emulator saved = s.state.Emulators()[0];
    const Emulator form{u"k1", u"NES 2", u"/a2", u"/b2", u"x $(ROM)"};
    const std::optional<Emulator> result = app::SaveEmulator(s.link, saved, form);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->keyName, u"k1");
    // Only SaveEmulator requests are compared, so other requests the link sends don't affect the
    // check.
    for (const RecordedRequest& r : s.fake.Requests()) {
        if (r.type != static_cast<uint16_t>(ServiceOp::SaveEmulator)) continue;
        Bytes expected = EncodeEmulatorRecord(saved);
        const Bytes second = EncodeEmulatorRecord({u"", u"NES 2", u"/a2", u"/b2", u"x $(ROM)"});
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(r.payload, expected);
    }
    // Waits up to 20 s for at least one recorded request.
    s.fake.WaitForTypes(1, 20000);
}

// The first save passes a blank saved record; its result carries the key the service gave it. The
// second save passes that result as the old record, so the service must change that entry, not add
// one. This runs once with new entries appended and once with them placed first, which picks index
// 1 or 0 below.
TEST(EmulatorRequests, NewEmulatorSavedTwiceIsOneEmulator) {
    for (const bool newFirst : {false, true}) {
        Service s;
        s.state.SetEmulators({{u"k0", u"Old", u"/a", u"/b", u"$(ROM)"}});
        if (newFirst) s.state.PlaceNewEmulatorsFirst();
        std::optional<Emulator> first =
            app::SaveEmulator(s.link, Emulator{u"", u"", u"", u"", u"$(ROM)"}, Form(u"New"));
        ASSERT_TRUE(first);
        EXPECT_FALSE(first->keyName.empty());
        std::optional<Emulator> second = app::SaveEmulator(s.link, *first, Form(u"New renamed"));
        ASSERT_TRUE(second);
        EXPECT_EQ(second->keyName, first->keyName);
        // Polls until the list holds exactly the two names in either order, before the size and
        // position are checked.
        vantric::test::WaitUntil([&] {
            const std::vector<std::u16string> names = Names(s.state.Emulators());
            return names == std::vector<std::u16string>{u"Old", u"New renamed"} ||
                   names == std::vector<std::u16string>{u"New renamed", u"Old"};
        });
        EXPECT_EQ(s.state.Emulators().size(), 2u) << newFirst;
        EXPECT_EQ(s.state.Emulators()[newFirst ? 0 : 1].displayName, u"New renamed") << newFirst;
    }
}

// With two entries both named NES, key k2 must remove the second, which leaves k1 (checked below);
// an unknown key k9 and an empty key still report Removed and leave the list as it was.
TEST(EmulatorRequests, RemovalGoesByKey) {
    const struct {
        const char* name;
        std::vector<Emulator> list;
        std::u16string key;
        std::vector<std::u16string> left;
    } cases[] = {
        {"second of two with one name",
         {{u"k1", u"NES", u"/a", u"/b", u"$(ROM)"}, {u"k2", u"NES", u"/c", u"/d", u"$(ROM)"}},
         u"k2",
         {u"NES"}},
        {"first of three",
         {{u"k1", u"A", u"/a", u"/b", u"$(ROM)"},
          {u"k2", u"B", u"/a", u"/b", u"$(ROM)"},
          {u"k3", u"C", u"/a", u"/b", u"$(ROM)"}},
         u"k1",
         {u"B", u"C"}},
        {"gone already", {{u"k1", u"A", u"/a", u"/b", u"$(ROM)"}}, u"k9", {u"A"}},
        {"never saved", {{u"k1", u"A", u"/a", u"/b", u"$(ROM)"}}, u"", {u"A"}},
    };
    for (const auto& c : cases) {
        Service s;
        s.state.SetEmulators(c.list);
        EXPECT_EQ(app::RemoveEmulator(s.link, c.key), app::EmulatorRemoval::Removed) << c.name;
        // Waits for the list to shrink to the expected size before its names are compared.
        vantric::test::WaitUntil([&] { return s.state.Emulators().size() == c.left.size(); });
        EXPECT_EQ(Names(s.state.Emulators()), c.left) << c.name;
        if (c.key == u"k2") {
            EXPECT_EQ(s.state.Emulators()[0].keyName, u"k1");
        }
    }
}

// Without a service, removing by key reports NotSent and saving gives nullopt, while an empty key
// reports Removed even though nothing could have been sent.
TEST(EmulatorRequests, RemovalWithoutServiceIsNotSent) {
    PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
    app::ServiceLink link(pipe);
    EXPECT_EQ(app::RemoveEmulator(link, u"k1"), app::EmulatorRemoval::NotSent);
    EXPECT_EQ(app::RemoveEmulator(link, u""), app::EmulatorRemoval::Removed);
    EXPECT_FALSE(app::SaveEmulator(link, {}, Form(u"A")));
}

TEST(EmulatorRequests, RomFolderEntries) {
    // The process id in the folder name keeps test processes that run at the same time from
    // sharing one folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("roms-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "sub folder");
    std::ofstream(folder / "mario.nes") << "x";
    std::ofstream(folder / "zelda.nes") << "x";
    // The same entries come back with and without a trailing slash; both files and the subfolder
    // are listed, in no set order, so they are sorted before the comparison.
    for (const std::string& given : {folder.string(), folder.string() + "/"}) {
        std::vector<std::u16string> names = app::RomFolderEntries(Utf8ToUtf16(given));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::u16string>{u"mario.nes", u"sub folder", u"zelda.nes"})) << given;
    }
    // A folder that doesn't exist gives an empty list.
    EXPECT_TRUE(app::RomFolderEntries(Utf8ToUtf16((folder / "missing").string())).empty());
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vantric::test
