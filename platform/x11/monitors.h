// The monitors of the X screen as RandR lists them (active monitors, server order), and
// moving an output-less virtual monitor out of a cloned position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/x11_connection.h"

namespace vantric::platform::x11 {

// Right and bottom are exclusive: a 1920x1080 monitor at the origin is (0, 0, 1920, 1080).
struct X11Monitor {
    std::string name;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool primary = false;
    bool hasOutput = false;

    bool operator==(const X11Monitor&) const = default;
};

// The active monitors; one monitor covering the root window when RandR lists none.
std::vector<X11Monitor> ListMonitors(X11Connection& connection);

// The monitor that absolute coordinates without VIRTUALDESK refer to: the one flagged
// primary, else the one holding the origin, else the first. Null for an empty list.
const X11Monitor* PrimaryMonitor(const std::vector<X11Monitor>& monitors);

enum class ExtendResult {
    NotNeeded,  // no such monitor, or it does not overlap another monitor
    Moved,      // now placed to the right of the others
    Failed,     // the server refused (for example the screen cannot grow); the monitor is removed
};

// When the output-less monitor called `name` overlaps another monitor (a clone), moves it
// to the right of all others, growing the screen when the server allows it. When it cannot
// be given room of its own it is deleted rather than left overlapping.
ExtendResult ExtendVirtualMonitor(X11Connection& connection, std::string_view name);

// Defines an output-less monitor called `name` of width x height at the origin (a clone of the
// first monitor until the capture helper extends it). True when it is defined afterwards.
bool DefineVirtualMonitor(X11Connection& connection, std::string_view name, int32_t width, int32_t height);

// Deletes the monitor called `name`; true when the server accepted the request (also when no
// such monitor existed).
bool DeleteMonitor(X11Connection& connection, std::string_view name);

}  // namespace vantric::platform::x11
