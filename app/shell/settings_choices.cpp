/*
 * Maps the settings page's controls to stored settings values and back. Radios become a
 * ConnectivityMode through the logic in ConnectivityFor, and stored modes return to radios through
 * the kModes table. Visibility and resolution values are checked against the known ones, and LAN
 * passwords are checked or generated. The functions keep no state of their own.
 */
#include "app/shell/settings_choices.h"

#include <algorithm>
#include <iterator>

#include "common/settings/stored_secret.h"

namespace vantric::app {
namespace {

// One row of kModes, pairing a stored mode with the radio state that shows it.
struct ModeRadios {
    ConnectivityMode mode;
    SecurityRadios radios;
};

// Each mode and the radios that choose it; the first row of a mode is the one shown for it.
constexpr ModeRadios kModes[] = {
    {ConnectivityMode::AllowAny, {SecurityChoice::AllowAny, ConditionChoice::Confirm, false}},
    {ConnectivityMode::NeedConfirm, {SecurityChoice::Conditional, ConditionChoice::Confirm, false}},
    {ConnectivityMode::NeedPassword, {SecurityChoice::Conditional, ConditionChoice::Password, false}},
    {ConnectivityMode::BlockAll, {SecurityChoice::BlockAll, ConditionChoice::Confirm, false}},
    {ConnectivityMode::AllowListOnly, {SecurityChoice::BlockAll, ConditionChoice::Confirm, true}},
    {ConnectivityMode::AllowListElseConfirm, {SecurityChoice::Conditional, ConditionChoice::Confirm, true}},
    {ConnectivityMode::AllowListElsePassword, {SecurityChoice::Conditional, ConditionChoice::Password, true}},
};

// A new password avoids look-alike characters (0/O, 1/l/I).
constexpr std::string_view kPasswordAlphabet = "23456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
// A new password is twelve characters drawn from kPasswordAlphabet by RandomText.
constexpr size_t kNewPasswordChars = 12;

}  // namespace

ConnectivityMode ConnectivityFor(const SecurityRadios& radios) {
    // AllowAny ignores both the condition and the allow-list box, so several radio states give
    // AllowAny, while RadiosFor shows only one of them.
    switch (radios.security) {
        case SecurityChoice::AllowAny: return ConnectivityMode::AllowAny;
        case SecurityChoice::BlockAll:
            return radios.allowList ? ConnectivityMode::AllowListOnly : ConnectivityMode::BlockAll;
        case SecurityChoice::Conditional: break;
    }
    // Only the conditional choice gets here. For example, Conditional with Password and the box
    // checked gives AllowListElsePassword.
    if (radios.condition == ConditionChoice::Password)
        return radios.allowList ? ConnectivityMode::AllowListElsePassword : ConnectivityMode::NeedPassword;
    return radios.allowList ? ConnectivityMode::AllowListElseConfirm : ConnectivityMode::NeedConfirm;
}

// Takes the first kModes row for the mode. A value that matches no row yields nullopt.
std::optional<SecurityRadios> RadiosFor(ConnectivityMode mode) {
    const auto row =
        std::find_if(std::begin(kModes), std::end(kModes), [mode](const ModeRadios& m) { return m.mode == mode; });
    if (row == std::end(kModes)) return std::nullopt;
    return row->radios;
}

// Any value other than the three listed ones gives nullopt.
std::optional<VisibilityMode> CheckedVisibility(VisibilityMode mode) {
    if (mode == VisibilityMode::Everyone || mode == VisibilityMode::AllowListOnly || mode == VisibilityMode::Hidden)
        return mode;
    return std::nullopt;
}

std::optional<int> ResolutionIndexFor(std::u16string_view effect) {
    // An empty stored value stands for 1080p, the third item, at index 2.
    if (effect.empty()) return 2;
    const auto item = std::find(std::begin(kResolutionItems), std::end(kResolutionItems), effect);
    if (item == std::end(kResolutionItems)) return std::nullopt;
    // The index is the item's position in kResolutionItems; for example, 720p gives 3.
    return static_cast<int>(item - std::begin(kResolutionItems));
}

// Accepts 1 to 16 bytes, each from space (0x20) to tilde (0x7E). An empty or 17-character password
// is refused, and so is any byte outside that range, such as part of a UTF-8 multibyte character.
bool IsStorableLanPassword(std::string_view password) {
    return !password.empty() && password.size() <= kLanPasswordMaxChars &&
           std::all_of(password.begin(), password.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// When RandomText returns nullopt, that result passes straight through.
std::optional<std::string> NewLanPassword() { return RandomText(kNewPasswordChars, kPasswordAlphabet); }

}  // namespace vantric::app
