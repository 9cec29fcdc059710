// The settings page's controls and the record: every security choice with and without the
// allow list, the discovery choices, the resolution list and the LAN passwords it stores.
#include "app/shell/settings_choices.h"

#include <gtest/gtest.h>

#include <set>

namespace vantric::test {
namespace {

using app::ConditionChoice;
using app::SecurityChoice;

// AllowAny ignores the condition and the allow list. BlockAll with the allow list becomes
// AllowListOnly. Conditional picks Confirm or Password, each with an allow-list form when the box
// is ticked.
TEST(SettingsChoices, RadiosToConnectivity) {
    const struct {
        SecurityChoice security;
        ConditionChoice condition;
        bool allowList;
        ConnectivityMode expected;
    } cases[] = {
        {SecurityChoice::AllowAny, ConditionChoice::Confirm, false, ConnectivityMode::AllowAny},
        {SecurityChoice::AllowAny, ConditionChoice::Password, true, ConnectivityMode::AllowAny},
        {SecurityChoice::Conditional, ConditionChoice::Confirm, false, ConnectivityMode::NeedConfirm},
        {SecurityChoice::Conditional, ConditionChoice::Password, false, ConnectivityMode::NeedPassword},
        {SecurityChoice::BlockAll, ConditionChoice::Confirm, false, ConnectivityMode::BlockAll},
        {SecurityChoice::BlockAll, ConditionChoice::Password, true, ConnectivityMode::AllowListOnly},
        {SecurityChoice::Conditional, ConditionChoice::Confirm, true, ConnectivityMode::AllowListElseConfirm},
        {SecurityChoice::Conditional, ConditionChoice::Password, true, ConnectivityMode::AllowListElsePassword},
    };
    for (const auto& c : cases) {
        const app::SecurityRadios radios{c.security, c.condition, c.allowList};
        EXPECT_EQ(app::ConnectivityFor(radios), c.expected) << static_cast<int>(c.expected);
    }
}

// Each connectivity value 0 through 6 opens on radios that map back to the same value, and 7 has
// none; visibility values 0 through 2 pass the check, and 3 is refused.
TEST(SettingsChoices, EveryModeOpensOnRadiosThatKeepIt) {
    for (uint8_t value = 0; value <= 6; ++value) {
        const auto mode = static_cast<ConnectivityMode>(value);
        const std::optional<app::SecurityRadios> radios = app::RadiosFor(mode);
        ASSERT_TRUE(radios) << int(value);
        EXPECT_EQ(app::ConnectivityFor(*radios), mode) << int(value);
    }
    EXPECT_FALSE(app::RadiosFor(static_cast<ConnectivityMode>(7)));
    for (uint8_t value = 0; value <= 2; ++value)
        EXPECT_EQ(app::CheckedVisibility(static_cast<VisibilityMode>(value)), static_cast<VisibilityMode>(value));
    EXPECT_FALSE(app::CheckedVisibility(static_cast<VisibilityMode>(3)));
}

// The list runs 2160p, 1440p, 1080p, 720p at indices 0 to 3; an empty effect falls on 1080p (index
// 2). An unknown value, and "1080P" with its capital letter, give no index.
TEST(SettingsChoices, ResolutionItems) {
    const struct {
        std::u16string_view effect;
        std::optional<int> index;
    } cases[] = {{u"2160p", 0},           {u"1440p", 1},           {u"", 2}, {u"1080p", 2}, {u"720p", 3},
                 {u"999p", std::nullopt}, {u"1080P", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(app::ResolutionIndexFor(c.effect), c.index);
}

// A storable password has 1 to 16 characters, a space allowed; empty text, 17 characters, a
// non-ASCII letter and a tab are refused.
TEST(SettingsChoices, LanPasswords) {
    const struct {
        std::string password;
        bool storable;
    } cases[] = {
        {"", false},          {"a", true},         {std::string(16, 'x'), true}, {std::string(17, 'x'), false},
        {"with space", true}, {"pässwort", false}, {"tab\there", false},
    };
    for (const auto& c : cases) EXPECT_EQ(app::IsStorableLanPassword(c.password), c.storable) << c.password;

    // Twenty new passwords must each be produced, storable and unlike "parvix"; the size check
    // below requires all twenty to differ.
    std::set<std::string> made;
    for (int i = 0; i < 20; ++i) {
        const std::optional<std::string> password = app::NewLanPassword();
        ASSERT_TRUE(password);
        EXPECT_TRUE(app::IsStorableLanPassword(*password));
        EXPECT_NE(*password, "parvix");
        made.insert(*password);
    }
    EXPECT_EQ(made.size(), 20u);
}

}  // namespace
}  // namespace vantric::test
