// The Computers page with LAN and account hosts, one of them offline, for people to look at.
#include <gtest/gtest.h>

#include <QListWidget>

#include <arpa/inet.h>

#include <ctime>

#include "app/desktop/computers_page.h"
#include "app/shell/language_file.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

// 2026-03-01 12:00:00 UTC.
constexpr std::time_t kNow = 1772366400;

class SearchingViewer : public app::ViewerSessions {
public:
    int StartHostSearch(app::HostSearchReport& r) override {
        report = &r;
        return 0;
    }
    app::HostSearchReport* report = nullptr;
};

app::CloudHostTarget Cloud(const std::string& alias, const std::string& syncedAt) {
    app::CloudHostTarget host;
    host.id = alias;
    host.alias = alias;
    host.syncedAt = syncedAt;
    return host;
}

// LAN hosts carry their address in network order, as LAN discovery reports it.
TEST(ComputersPageScreenshot, WithHosts) {
    SearchingViewer viewer;
    app::LanguageText texts;
    desktop::ComputersPage page(viewer, texts, nullptr, [] { return kNow; });
    page.show();
    ASSERT_NE(viewer.report, nullptr);
    viewer.report->LanHostFound(
        {.hostId = std::string(32, 'A'), .name = u"Study PC", .protocol = 40, .address = htonl(0xC0A8010A)});
    viewer.report->LanHostFound(
        {.hostId = std::string(32, 'B'), .name = u"Living room", .protocol = 40, .address = htonl(0xC0A80114)});
    viewer.report->CloudHostsFound({Cloud("Office desktop", "2026-03-01 11:59:50"),
                                    Cloud("Old laptop", "2026-02-20 08:00:00"),
                                    Cloud("Workshop", "2026-03-01 11:59:30")});
    ASSERT_TRUE(ProcessEventsUntil([&] { return page.list()->count() == 5; }));
    SaveScreenshot(page, "computers_page");
}

}  // namespace
}  // namespace vantric::test
