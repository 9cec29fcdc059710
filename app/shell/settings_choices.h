// What the settings page's controls mean in the settings record: the security radios and
// the allow-list box ↔ Connectivity, the discovery radios ↔ Visibility, the resolution list
// ↔ remoteDesktopEffect, and which LAN passwords can be stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/settings/settings_record.h"

namespace vantric::app {

// Radio group A: any connection, conditional, block.
enum class SecurityChoice { AllowAny, Conditional, BlockAll };
// Radio group B, inside the conditional choice: ask the user, or the password.
enum class ConditionChoice { Confirm, Password };

struct SecurityRadios {
    SecurityChoice security = SecurityChoice::AllowAny;
    ConditionChoice condition = ConditionChoice::Confirm;
    bool allowList = false;
    bool operator==(const SecurityRadios&) const = default;
};

// Any connection is AllowAny with or without the allow list; the others take the allow-list
// form when the box is checked.
ConnectivityMode ConnectivityFor(const SecurityRadios& radios);
// The radios that show a stored mode; nullopt for a value outside the modes.
std::optional<SecurityRadios> RadiosFor(ConnectivityMode mode);
// nullopt for a value outside the modes.
std::optional<VisibilityMode> CheckedVisibility(VisibilityMode mode);

// The resolution list's items, in order.
inline constexpr std::u16string_view kResolutionItems[] = {u"2160p", u"1440p", u"1080p", u"720p"};
// The item that shows a stored value (an empty one shows 1080p); nullopt for any other value.
std::optional<int> ResolutionIndexFor(std::u16string_view effect);

// The LAN viewer password is 1 to 16 printable ASCII characters.
inline constexpr size_t kLanPasswordMaxChars = 16;
bool IsStorableLanPassword(std::string_view password);
// A fresh random password of that form (restore defaults); nullopt when the random source fails.
std::optional<std::string> NewLanPassword();

}  // namespace vantric::app
