// The settings page's exchange with a fake service that keeps its record: only the edited
// fields change, entries the service gained meanwhile stay, removals go by client id, and a
// service that cannot be reached changes nothing.
#include "app/shell/settings_exchange.h"

#include <gtest/gtest.h>

#include "app/shell/service_link.h"
#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "tests/support/app/fake_service_state.h"

namespace vantric::test {
namespace {

// Converts the enum to the uint16_t form in which the fake reports request types, so expected
// lists compare directly with fake.Types().
constexpr uint16_t Op(ServiceOp op) { return static_cast<uint16_t>(op); }

// Builds a zeroed ClientRecord that carries only an id and a name; ServiceRecord gives two clients
// the same name to show that removal matches by id.
ClientRecord Client(uint64_t id, std::u16string_view name) {
    ClientRecord c{};
    c.clientId = id;
    CopyToField(c.name, name);
    return c;
}

// The record the fake service holds before the page applies anything. Fields that Edits() does not
// touch, such as remoteDesktopEffect, bGrantEasyAccess, the music folder and the API URL, must
// come back unchanged after an apply.
SettingsRecord ServiceRecord() {
    SettingsRecord r;
    InitSettingsRecord(r);
    CopyToField(r.core.szHostName, u"cloud alias");
    CopyToField(r.core.szPsw, std::string_view("old"));
    CopyToField(r.core.remoteDesktopEffect, u"999p");
    r.core.bGrantEasyAccess = 1;
    r.core.Connectivity = ConnectivityMode::NeedConfirm;
    CopyToField(r.folders.specialFolderMusic, u"/home/u/Music");
    CopyToField(r.szApiBaseUrl, std::string_view("https://api.example"));
    // Clients 1 and 2 share the name "phone"; client 3 is the only "tablet".
    for (const ClientRecord& c : {Client(1, u"phone"), Client(2, u"phone"), Client(3, u"tablet")})
        AppendAllowListEntry(r.allowList, c);
    return r;
}

// What the page changed: host name, LAN password, connectivity, visibility, picture folder,
// autostart turned on, and removal of client 1 only.
app::SettingsEdits Edits() {
    app::SettingsEdits e;
    e.hostName = u"desk";
    e.lanPassword = "new-secret";
    e.connectivity = ConnectivityMode::AllowListOnly;
    e.visibility = VisibilityMode::Hidden;
    e.picSavePath = u"/home/u/Pictures/got";
    e.autoStart = true;
    e.removedClients = {1};
    return e;
}

// Ids are kept in list order, so the expectations check both which entries remain and their order.
std::vector<uint64_t> Ids(const AllowList& list) {
    std::vector<uint64_t> ids;
    for (const ClientRecord& c : list) ids.push_back(c.clientId);
    return ids;
}

TEST(SettingsExchange, AppliesOnlyTheEditsOverTheServiceRecord) {
    FakeService fake;
    FakeServiceState state;
    state.SetSettings(ServiceRecord());
    state.Serve(fake);
    PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
    app::ServiceLink link(pipe);

    // Records each call of the autostart callback; the callback returns what it was asked, so it
    // reports success.
    std::vector<bool> autostartAsked;
    const app::SettingsApplyResult result = app::ApplySettings(link, Edits(), [&](bool enable) {
        autostartAsked.push_back(enable);
        return enable;
    });
    ASSERT_EQ(result.status, app::SettingsApplyStatus::Applied);
    // The callback runs exactly once, with true, because the edits set autoStart.
    EXPECT_EQ(autostartAsked, std::vector<bool>{true});
    // Waits for the fake to record four requests before the stored record is read.
    fake.WaitForTypes(4, 20000);

    const SettingsRecord stored = state.Settings();
    EXPECT_EQ(FieldText(stored.core.szHostName), u"desk");
    EXPECT_EQ(FieldText(stored.core.szPsw), "new-secret");
    EXPECT_EQ(stored.core.Connectivity, ConnectivityMode::AllowListOnly);
    EXPECT_EQ(stored.core.Visibility, VisibilityMode::Hidden);
    // The next values come from the service record and not from the edits, so they show that
    // fields outside the edits were kept.
    EXPECT_EQ(FieldText(stored.core.remoteDesktopEffect), u"999p");
    EXPECT_EQ(stored.core.bGrantEasyAccess, 1u);
    // bAutoStartup is 1 because the callback returned true.
    EXPECT_EQ(stored.core.bAutoStartup, 1u);
    EXPECT_EQ(FieldText(stored.folders.szPicSavePath), u"/home/u/Pictures/got");
    EXPECT_EQ(FieldText(stored.folders.specialFolderMusic), u"/home/u/Music");
    // Client 2 has client 1's name and stays.
    EXPECT_EQ(Ids(stored.allowList), (std::vector<uint64_t>{2, 3}));
    // result.record is what the page gets back, and it matches what the service stored.
    EXPECT_EQ(FieldText(result.record.core.szHostName), u"desk");
    EXPECT_EQ(Ids(result.record.allowList), (std::vector<uint64_t>{2, 3}));
}

TEST(SettingsExchange, EntryAddedMeanwhileSurvives) {
    FakeService fake;
    FakeServiceState state;
    state.Serve(fake);
    PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
    app::ServiceLink link(pipe);
    // The page opens with this fetched record, taken before client 9 exists at the service.
    const std::optional<SettingsRecord> opened = app::FetchSettings(link);
    ASSERT_TRUE(opened);
    SettingsRecord changed = ServiceRecord();
    AppendAllowListEntry(changed.allowList, Client(9, u"confirmed while open"));
    // The service gains client 9 while the page is still open with the older list.
    state.SetSettings(changed);

    app::ApplySettings(link, Edits(), [](bool enable) { return enable; });
    // Waits for six recorded requests, counting the earlier fetch.
    fake.WaitForTypes(6, 20000);
    // Client 1 goes by its id, and client 9, which the page never saw, is kept.
    EXPECT_EQ(Ids(state.Settings().allowList), (std::vector<uint64_t>{2, 3, 9}));
}

TEST(SettingsExchange, FailuresAreReported) {
    {
        // No fake service is serving here, so the link has no peer.
        PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
        app::ServiceLink link(pipe);
        bool asked = false;
        // The lambda assigns true to asked, so asked stays false only if autostart is never
        // touched when the service cannot be reached.
        const app::SettingsApplyResult result = app::ApplySettings(link, Edits(), [&](bool) { return asked = true; });
        EXPECT_EQ(result.status, app::SettingsApplyStatus::ServiceUnreachable);
        EXPECT_FALSE(asked);
        EXPECT_FALSE(app::FetchSettings(link));
    }
    {
        FakeService fake;
        FakeServiceState state;
        state.Serve(fake);
        // GetSettings is answered with a single byte, not with a whole settings record.
        fake.Respond(ServiceOp::GetSettings, [](const std::vector<uint8_t>&) { return std::vector<uint8_t>{0}; });
        PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
        app::ServiceLink link(pipe);
        EXPECT_EQ(app::ApplySettings(link, Edits(), [](bool e) { return e; }).status,
                  app::SettingsApplyStatus::ServiceUnreachable);
        // Only GetSettings was sent, so nothing was written to the service after the unreadable
        // reply.
        EXPECT_EQ(fake.Types(), std::vector<uint16_t>{Op(ServiceOp::GetSettings)});
    }
    {
        FakeService fake;
        FakeServiceState state;
        state.Serve(fake);
        PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
        app::ServiceLink link(pipe);
        // This callback reports that autostart could not be changed.
        const app::SettingsApplyResult result = app::ApplySettings(link, Edits(), [](bool) { return false; });
        EXPECT_EQ(result.status, app::SettingsApplyStatus::AutostartNotChanged);
        fake.WaitForTypes(4, 20000);
        // The stored bAutoStartup stays 0, while the other edits, such as the host name, are still
        // written.
        EXPECT_EQ(state.Settings().core.bAutoStartup, 0u);
        EXPECT_EQ(FieldText(state.Settings().core.szHostName), u"desk");
    }
}

}  // namespace
}  // namespace vantric::test
