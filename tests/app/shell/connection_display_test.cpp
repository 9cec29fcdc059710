// What the connection page shows: the ID grouped in threes, the gate on the three
// conditions, and the relay's dot and title for each state.
#include "app/shell/connection_display.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vantric::test {
namespace {

// Characters are grouped in threes counted from the right: 8 gives 2-3-3 and 10 gives 1-3-3-3. NUL
// bytes inside the field are dropped, and only the field's first 12 bytes are read.
TEST(ConnectionDisplay, IdIsGroupedInThreesFromTheRight) {
    const struct {
        std::string_view field;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"AB", "AB"},
        {"ABC", "ABC"},
        {"ABCDEFGH", "AB CDE FGH"},
        {"ABCDEFGHI", "ABC DEF GHI"},
        {"ABCDEFGHIJ", "A BCD EFG HIJ"},
        {"ABCDEFGHIJKL", "ABC DEF GHI JKL"},
        {std::string_view("AB\0CD\0EF", 8), "ABC DEF"},
        {"ABCDEFGHIJKLMN", "ABC DEF GHI JKL"},  // only the 12 characters of the field
    };
    for (const auto& c : cases) EXPECT_EQ(app::FormatConnectionId(c.field), c.shown) << c.field;
}

// The ID and password show only when a host id is set, an e-mail is recorded and remote
// connections are allowed. Otherwise both show six dashes.
TEST(ConnectionDisplay, IdAndPasswordOnlyWithHostIdUserAndRemoteAllowed) {
    const struct {
        const char* name;
        bool hostId;
        bool signedIn;
        bool allowRemote;
        app::ConnectionFields shown;
    } cases[] = {
        {"all three", true, true, true, {"AB CDE FGH", "x7Y9k2"}},
        {"no host id", false, true, true, {"------", "------"}},
        {"nobody signed in", true, false, true, {"------", "------"}},
        {"remote connections off", true, true, false, {"------", "------"}},
    };
    for (const auto& c : cases) {
        ConnectionRecord connection{};
        if (c.hostId) std::memcpy(connection.hostId, "ABCDEFGH", 8);
        std::memcpy(connection.connectionPassword, "x7Y9k2", 6);  // fills the field, no terminator
        AccountRecord account{};
        if (c.signedIn) SetRecordText(account.email, "user@example.test");
        SettingsRecord settings;
        // Settings start from their defaults, and only the remote connection flag changes per
        // case.
        InitSettingsRecord(settings);
        settings.core.bAllowRemoteConnection = c.allowRemote ? 1 : 0;
        const app::ConnectionFields shown = app::ShownConnectionFields(connection, account, settings);
        EXPECT_EQ(shown.id, c.shown.id) << c.name;
        EXPECT_EQ(shown.password, c.shown.password) << c.name;
    }
}

// State 0 picks its title by sign-in. State 1 shows the connecting dot with no title. State 2 is
// online whether or not anyone is signed in. States 3 and up give no view.
TEST(ConnectionDisplay, RelayStatesChooseDotAndTitle) {
    const struct {
        uint8_t state;
        bool signedIn;
        std::optional<int> image;
        std::u16string_view title;
    } cases[] = {
        {0, true, app::kRelayOffImage, u"IDS_REMOTE_CONNECTION_DISABLED"},
        {0, false, app::kRelayOffImage, u"IDS_REMOTE_CONNECTION_NOT_LOGIN"},
        {1, true, app::kRelayConnectingImage, u""},
        {2, false, app::kRelayOnlineImage, u"IDS_REMOTE_CONNECTION"},
        {3, true, std::nullopt, u""},
        {255, true, std::nullopt, u""},
    };
    for (const auto& c : cases) {
        const std::optional<app::RelayView> view = app::RelayViewFor(c.state, c.signedIn);
        // Compares only whether a view exists, so the value checks below run just for states that
        // have one.
        ASSERT_EQ(view.has_value(), c.image.has_value()) << int(c.state);
        if (!view) continue;
        EXPECT_EQ(view->image, *c.image) << int(c.state);
        EXPECT_EQ(view->titleKey, c.title) << int(c.state);
    }
}

}  // namespace
}  // namespace vantric::test
