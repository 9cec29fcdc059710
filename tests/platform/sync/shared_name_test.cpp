#include <gtest/gtest.h>

#include "base/runtime_config.h"
#include "platform/sync/shared_file.h"

namespace vantric::platform {
namespace {

TEST(SyncSharedName, MapsWindowsNamesIntoTheSharedFolder) {
    const std::string dir = RuntimeConfig::Get().SharedObjectDir() + "/";
    const std::pair<const char*, const char*> accepted[] = {
        {"Global\\Quorel_EncodingBuffer", "Quorel_EncodingBuffer"},
        {"Local\\quorel_cap_cursorchanged", "quorel_cap_cursorchanged"},
        {"GLOBAL\\quorel_need_quit", "quorel_need_quit"},
        {"quorel_service_ready", "quorel_service_ready"},
        {"a.b", "a.b"},
    };
    for (const auto& [name, file] : accepted) {
        SCOPED_TRACE(name);
        auto path = SharedObjectPath(name);
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, dir + file);
    }
}

TEST(SyncSharedName, RefusesNamesThatLeaveTheFolder) {
    // A refused name gives no path at all, not a path outside the folder.
    for (const char* name : {"", "Global\\", "a/b", "Global\\..", "..", "x..y", ".", "Local\\/etc/passwd"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(SharedObjectPath(name).has_value());
    }
}

}  // namespace
}  // namespace vantric::platform
