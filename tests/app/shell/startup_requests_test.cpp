// The requests of the desktop app's start-up against a fake service: their order on a first
// run, on later runs and with a service that has no user folders, and replies of the wrong
// size that must leave the copies alone.
#include "app/shell/startup_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "app/shell/service_link.h"
#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "common/settings/settings_blob.h"
#include "tests/support/pipe/fake_programs.h"

namespace vantric::test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint16_t Op(ServiceOp op) { return static_cast<uint16_t>(op); }

// Returns the raw bytes of a UserFolders struct, exactly sizeof UserFolders long. The picture path
// is always set and the app data folder only when withData is true; the cases without app data
// expect the folders to be filled locally and sent back.
Bytes FoldersWithData(bool withData) {
    UserFolders folders{};
    CopyToField(folders.szPicSavePath, u"/srv/pics");
    if (withData) CopyToField(folders.specialFolderAppData, u"/srv/data");
    const auto* p = reinterpret_cast<const uint8_t*>(&folders);
    return Bytes(p, p + sizeof folders);
}

// Serializes a record with the given host name and `entries` clients numbered 1 to n. The buffer
// starts at kSettingsBlobBufferSize and is shrunk to the length SerializeSettings returns.
Bytes SettingsBlobNamed(std::u16string_view host, size_t entries) {
    SettingsRecord record;
    InitSettingsRecord(record);
    CopyToField(record.core.szHostName, host);
    for (size_t i = 0; i < entries; ++i) {
        ClientRecord c{};
        c.clientId = i + 1;
        AppendAllowListEntry(record.allowList, c);
    }
    Bytes blob(kSettingsBlobBufferSize);
    blob.resize(SerializeSettings(record, blob));
    return blob;
}

// Drops AppStarted and SetUserFolders, the two types that get no reply, leaving only the requests
// whose order is fixed.
std::vector<uint16_t> Answered(std::vector<uint16_t> types) {
    std::erase_if(types,
                  [](uint16_t t) { return t == Op(ServiceOp::AppStarted) || t == Op(ServiceOp::SetUserFolders); });
    return types;
}

// One start-up case: the replies for the path and folder requests, the expected request types,
// whether the autostart hook must run, and the picture path expected in the copy afterwards.
struct StartupCase {
    const char* name;
    std::optional<Bytes> pathMissing;  // nullopt: not scripted (empty reply)
    std::optional<Bytes> folders;
    std::vector<uint16_t> expected;
    bool autostart;
    std::u16string picturesAfter;
};

TEST(StartupRequests, OrderFollowsTheServiceAnswers) {
    // The path is reported missing, so folders are filled locally and sent without being fetched,
    // and autostart is enabled.
    const std::vector<uint16_t> firstRun = {Op(ServiceOp::AppStarted), Op(ServiceOp::IsAppPathMissing),
                                            Op(ServiceOp::SetUserFolders), Op(ServiceOp::GetSettings)};
    // Folders are fetched and used as they are.
    const std::vector<uint16_t> laterRun = {Op(ServiceOp::AppStarted), Op(ServiceOp::IsAppPathMissing),
                                            Op(ServiceOp::GetUserFolders), Op(ServiceOp::GetSettings)};
    // Folders are fetched but cannot be used, so they are filled locally and sent back.
    const std::vector<uint16_t> refill = {Op(ServiceOp::AppStarted), Op(ServiceOp::IsAppPathMissing),
                                          Op(ServiceOp::GetUserFolders), Op(ServiceOp::SetUserFolders),
                                          Op(ServiceOp::GetSettings)};
    // An empty path reply behaves like "not missing", and a 100-byte folders reply is treated like
    // folders without app data.
    const StartupCase cases[] = {
        {"first run", Bytes{1}, std::nullopt, firstRun, true, u"/filled"},
        {"later run with folders", Bytes{0}, FoldersWithData(true), laterRun, false, u"/srv/pics"},
        {"later run, service without app data", Bytes{0}, FoldersWithData(false), refill, false, u"/filled"},
        {"path answer failed", Bytes{}, FoldersWithData(true), laterRun, false, u"/srv/pics"},
        {"folders reply of the wrong size", Bytes{0}, Bytes(100, 'x'), refill, false, u"/filled"},
    };
    for (const StartupCase& c : cases) {
        FakeService fake;
        // Only scripted requests get a reply; the others get an empty one.
        if (c.pathMissing) fake.Answer(ServiceOp::IsAppPathMissing, *c.pathMissing);
        if (c.folders) fake.Answer(ServiceOp::GetUserFolders, *c.folders);
        // Every case gets a settings blob with host "desk" and two clients, which the checks after
        // the run rely on.
        fake.Answer(ServiceOp::GetSettings, SettingsBlobNamed(u"desk", 2));
        PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
        app::ServiceLink link(pipe);
        SettingsRecord copy;
        InitSettingsRecord(copy);
        bool autostart = false;
        app::StartupHooks hooks;
        // Sets bAutoStartup in the record it is given and notes that it ran.
        hooks.enableAutostart = [&](SettingsRecord& r) {
            autostart = true;
            r.core.bAutoStartup = 1;
        };
        // Writes both folders, so "/filled" in the copy shows that the local fill was used.
        hooks.fillUserFolders = [](UserFolders& f) {
            CopyToField(f.szPicSavePath, u"/filled");
            CopyToField(f.specialFolderAppData, u"/filled/data");
        };
        app::RunStartupRequests(link, copy, hooks);
        // Requests without a reply may overtake each other at the service; those with one
        // come in the order sent.
        std::vector<uint16_t> types = fake.WaitForTypes(c.expected.size(), 20000);
        EXPECT_EQ(Answered(types), Answered(c.expected)) << c.name;
        // Sorting both lists checks the same set of requests, including the unanswered ones whose
        // order may vary.
        std::sort(types.begin(), types.end());
        std::vector<uint16_t> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(types, expected) << c.name;
        EXPECT_EQ(autostart, c.autostart) << c.name;
        // "/srv/pics" means the fetched folders were used; "/filled" means the hook supplied them.
        EXPECT_EQ(FieldText(copy.folders.szPicSavePath), c.picturesAfter) << c.name;
        EXPECT_EQ(FieldText(copy.core.szHostName), u"desk") << c.name;
        EXPECT_EQ(copy.allowList.size(), 2u) << c.name;
        // Each SetUserFolders payload must be a whole UserFolders struct.
        for (const RecordedRequest& r : fake.Requests())
            if (r.type == Op(ServiceOp::SetUserFolders)) {
                EXPECT_EQ(r.payload.size(), sizeof(UserFolders)) << c.name;
            }
    }
}

// Only an exact, consistent settings blob replaces the local copy; every other reply leaves the
// copy as it was.
TEST(StartupRequests, SettingsReplyMustBeWhole) {
    const Bytes whole = SettingsBlobNamed(u"other", 3);
    const struct {
        const char* name;
        Bytes reply;
        bool taken;
    } cases[] = {
        {"whole", whole, true},
        {"failure byte", Bytes{0}, false},
        {"one byte short", Bytes(whole.begin(), whole.end() - 1), false},
        {"one byte long",
         [&] {
             Bytes b = whole;
             b.push_back(0);
             return b;
         }(),
         false},
        {"count beyond the entries",
         [&] {
             Bytes b = whole;
             b[604] = 50;
             return b;
         }(),
         false},
    };
    for (const auto& c : cases) {
        FakeService fake;
        // The replies before GetSettings are valid, so each run reaches the settings request.
        fake.Answer(ServiceOp::IsAppPathMissing, {0});
        fake.Answer(ServiceOp::GetUserFolders, FoldersWithData(true));
        fake.Answer(ServiceOp::GetSettings, c.reply);
        PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
        app::ServiceLink link(pipe);
        SettingsRecord copy;
        InitSettingsRecord(copy);
        CopyToField(copy.core.szHostName, u"mine");
        // Empty hooks: no autostart or folder callbacks are set.
        app::RunStartupRequests(link, copy, {});
        EXPECT_EQ(FieldText(copy.core.szHostName), c.taken ? u"other" : u"mine") << c.name;
        // A refused reply leaves the allow list from InitSettingsRecord, which holds no entries
        // here.
        EXPECT_EQ(copy.allowList.size(), c.taken ? 3u : 0u) << c.name;
    }
}

// No fake service is serving, so every request fails.
TEST(StartupRequests, ServiceDownLeavesTheCopyAlone) {
    PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
    app::ServiceLink link(pipe);
    SettingsRecord copy;
    InitSettingsRecord(copy);
    CopyToField(copy.core.szHostName, u"mine");
    bool filled = false;
    app::StartupHooks hooks;
    hooks.fillUserFolders = [&](UserFolders&) { filled = true; };
    // With no folders from the service, the fill hook is the only source for them.
    app::RunStartupRequests(link, copy, hooks);
    EXPECT_EQ(FieldText(copy.core.szHostName), u"mine");
    EXPECT_TRUE(filled);  // filled locally when the service cannot give them
}

}  // namespace
}  // namespace vantric::test
