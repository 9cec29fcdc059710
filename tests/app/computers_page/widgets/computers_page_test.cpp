// The Computers page on the offscreen platform: the order and icons of the hosts against an
// injected clock, LAN hosts before account hosts (at most 256, each with its address), a
// row's text following its host's name, sessions opened from rows and from the context menu,
// the search started by showing the page and stopped by hiding it, and a search that found
// nothing saying so.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>

#include <mutex>
#include <thread>

#include "app/desktop/computers_page.h"
#include "app/desktop/ui/artwork.h"
#include "app/shell/language_file.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

using desktop::ComputersPage;

// 2026-03-01 12:00:00 UTC.
constexpr std::time_t kNow = 1772366400;

// Records what the page asks of the viewer; the report of the last search is kept so the
// test can answer as the search's threads do.
class RecordingViewer : public app::ViewerSessions {
public:
    // Each Start method records its host under lock_ and answers Started for every host, so each
    // activation in the tests below counts as one opened session.
    app::ViewerStart StartLanSession(const app::LanHostTarget& host) override {
        std::lock_guard guard(lock_);
        lanSessions.push_back(host);
        return app::ViewerStart::Started;
    }
    app::ViewerStart StartCloudSession(const app::CloudHostTarget& host) override {
        std::lock_guard guard(lock_);
        cloudSessions.push_back(host);
        return app::ViewerStart::Started;
    }
    // Keeps the page's report object so the tests can answer as the search would; PageFixture
    // expects exactly one start after the first show, and the hiding test expects two after
    // showing again.
    int StartHostSearch(app::HostSearchReport& r) override {
        std::lock_guard guard(lock_);
        report = &r;
        ++starts;
        return 0;
    }
    // Counted so the tests can check that each connection (four in the activation test) and each
    // hide stops the search once.
    void StopHostSearch() override {
        std::lock_guard guard(lock_);
        ++stops;
    }

    std::mutex lock_;
    app::HostSearchReport* report = nullptr;
    int starts = 0;
    int stops = 0;
    std::vector<app::LanHostTarget> lanSessions;
    std::vector<app::CloudHostTarget> cloudSessions;
};

app::LanHostTarget Lan(const std::u16string& name, char id, uint32_t address = 0x0700A8C0) {
    return {.hostId = std::string(32, id), .name = name, .protocol = 40, .address = address};
}

app::CloudHostTarget Cloud(const std::string& alias, const std::string& syncedAt) {
    app::CloudHostTarget host;
    // Prefixed so the context-menu test can tell that the session got the host's id and not its
    // alias.
    host.id = "id-" + alias;
    host.alias = alias;
    host.syncedAt = syncedAt;
    host.syncServer = "sync.example:443";
    return host;
}

// "%Y-%m-%d %H:%M:%S" of kNow - seconds.
std::string SyncedAgo(int seconds) {
    // gmtime_r keeps the text in UTC whatever the machine's zone. The page's clock returns kNow,
    // so for example SyncedAgo(61) is read back as exactly 61 seconds old.
    const std::time_t at = kNow - seconds;
    std::tm tm{};
    gmtime_r(&at, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

const app::LanguageText& English() {
    // Loaded once per test process from the language folder. A failed load fails the current test
    // but still returns empty texts. The "Connect" and "No computers found" checks below rely on
    // this file.
    static app::LanguageText texts = [] {
        app::LanguageText t;
        EXPECT_TRUE(t.Load(std::string(VANTRIC_LANG_DIR) + "/en_us.lg"));
        return t;
    }();
    return texts;
}

bool ShowsPicture(QListWidgetItem* item, int picture) {
    // Both sides are drawn at 32x32 and converted to ARGB32, so only the pixels decide and not the
    // image formats.
    const QImage shown = item->icon().pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
    return shown == desktop::ui::ArtworkImage(picture).scaled(32, 32).convertToFormat(QImage::Format_ARGB32);
}

struct PageFixture {
    // viewer is declared before page, so it is built first and destroyed last, and the page never
    // outlives the viewer it calls.
    RecordingViewer viewer;
    // The injected clock fixes "now" at kNow, so the ages made by SyncedAgo are exact.
    ComputersPage page{viewer, English(), nullptr, [] { return kNow; }};

    PageFixture() {
        page.show();
        EXPECT_EQ(viewer.starts, 1);
    }
    // Valid only after show has started a search and stored the report.
    app::HostSearchReport& report() { return *viewer.report; }
    // The texts of the rows, once the queued reports are in.
    QStringList Rows(int expected) {
        // The result of the wait is ignored: on a timeout the rows present are returned, so the
        // caller's comparison shows what the page actually holds.
        ProcessEventsUntil([&] { return page.list()->count() == expected; });
        QStringList rows;
        for (int i = 0; i < page.list()->count(); ++i)
            rows << page.list()->item(i)->text().remove(QChar(0x2066)).remove(QChar(0x2069));
        // The page wraps row text in Unicode directional isolates (U+2066 ... U+2069); they are
        // stripped so the tests compare plain text.
        return rows;
    }
    // Reports from another thread, as the search does.
    void FromSearchThread(const std::function<void(app::HostSearchReport&)>& call) {
        // Joined at once, so capturing by reference is sound; the page sees the reports only once
        // the GUI thread processes its events, which Rows and ProcessEventsUntil do.
        std::thread([&] { call(report()); }).join();
    }
};

// ShowsPicture expects these artwork numbers: the first for hosts synced at most 60 seconds ago,
// the second for older or unreadable times.
constexpr int kOnline = 261;
constexpr int kOffline = 260;

TEST(ComputersPageTest, AccountHostsByAgeWithGreyIconsPastAMinute) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> hosts;  // alias, synced at
        QStringList order;
        std::vector<int> pictures;
    } cases[] = {
        {"10 s, 5 min, 30 s",
         {{"ten", SyncedAgo(10)}, {"five min", SyncedAgo(300)}, {"thirty", SyncedAgo(30)}},
         {"ten", "thirty", "five min"},
         {kOnline, kOnline, kOffline}},
        {"60 s is still online, 61 s is not",
         {{"61", SyncedAgo(61)}, {"60", SyncedAgo(60)}},
         {"60", "61"},
         {kOnline, kOffline}},
        {"equal ages keep their order", {{"b", SyncedAgo(5)}, {"a", SyncedAgo(5)}}, {"b", "a"}, {kOnline, kOnline}},
        {"an unreadable time counts as old",
         {{"never", "yesterday"}, {"old", SyncedAgo(3600)}, {"empty", ""}, {"now", SyncedAgo(0)}},
         {"now", "old", "never", "empty"},
         {kOnline, kOffline, kOffline, kOffline}},
    };
    // A new fixture for each case, so each one starts from an empty list and a fresh search.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageFixture f;
        std::vector<app::CloudHostTarget> hosts;
        for (const auto& [alias, syncedAt] : c.hosts) hosts.push_back(Cloud(alias, syncedAt));
        f.FromSearchThread([&](app::HostSearchReport& r) { r.CloudHostsFound(hosts); });
        // Newest first, with equal ages kept in report order. In the last case "now" (0 s) comes
        // before "old" (3600 s), and the two unreadable times follow in their report order.
        ASSERT_EQ(f.Rows(c.order.size()), c.order);
        for (int i = 0; i < f.page.list()->count(); ++i)
            EXPECT_TRUE(ShowsPicture(f.page.list()->item(i), c.pictures[i])) << i;
    }
}

TEST(ComputersPageTest, LanHostsComeFirstAndEachRowOpensItsHost) {
    PageFixture f;
    f.FromSearchThread([](app::HostSearchReport& r) {
        r.LanHostFound(Lan(u"Study", 'A'));
        r.CloudHostsFound({Cloud("old", SyncedAgo(600)), Cloud("recent", SyncedAgo(1))});
    });
    // A LAN row is its name, a newline and its dotted address, and it sorts before every account
    // row whatever the accounts' ages.
    ASSERT_EQ(f.Rows(3), QStringList({"Study\n192.168.0.7", "recent", "old"}));
    // Found after the account list, answering twice with a new name the second time.
    f.FromSearchThread([](app::HostSearchReport& r) {
        r.LanHostFound(Lan(u"Office", 'B', 0x0900A8C0));
        // Same id 'B' as the line above, with a new name and address: the page must update one row
        // and not add a second.
        r.LanHostFound(Lan(u"Office renamed", 'B', 0x0A00A8C0));
    });
    // The rename may arrive as a later queued event, so this waits for it rather than checking
    // once.
    ASSERT_TRUE(ProcessEventsUntil([&] { return f.Rows(4)[1].startsWith("Office renamed"); }));
    EXPECT_EQ(f.Rows(4), QStringList({"Study\n192.168.0.7", "Office renamed\n192.168.0.9", "recent", "old"}))
        << "one row per host: its name follows the latest answer, its address stays the first";
    EXPECT_TRUE(ShowsPicture(f.page.list()->item(1), kOnline));

    // A double-click, or Enter on the selected row, activates it.
    for (int row = 0; row < 4; ++row) {
        QListWidgetItem* item = f.page.list()->item(row);
        // Emitting the signal stands in for the user activating the row. Rows are taken in list
        // order, so the sessions below come out in displayed order.
        emit f.page.list()->itemActivated(item);
    }
    ASSERT_EQ(f.viewer.lanSessions.size(), 2u);
    EXPECT_EQ(f.viewer.lanSessions[0].name, u"Study");
    EXPECT_EQ(f.viewer.lanSessions[1].name, u"Office renamed");
    EXPECT_EQ(f.viewer.lanSessions[1].address, 0x0900A8C0u) << "the address of the first answer stays";
    ASSERT_EQ(f.viewer.cloudSessions.size(), 2u);
    EXPECT_EQ(f.viewer.cloudSessions[0].alias, "recent");
    EXPECT_EQ(f.viewer.cloudSessions[1].alias, "old");
    EXPECT_EQ(f.viewer.stops, 4) << "each connection stops the search first";
}

TEST(ComputersPageTest, HostNamesFromTheNetworkShowAsPlainText) {
    const struct {
        std::u16string name;
        QString shown;
    } cases[] = {
        {u"\u202Eexe.etadpu", "exe.etadpu"},
        {u"<b>Office</b>\nsecond line", "<b>Office</b> second line"},
        {u"Tab\there\u0007", "Tab here"},
        {u"Ad\u200Bmin\u2060", "Admin"},
        {std::u16string(255, u'W'), QString(255, 'W')},
        {u"", ""},
    };
    PageFixture f;
    char id = 'A';
    f.FromSearchThread([&](app::HostSearchReport& r) {
        // id++ gives each case its own host, so all six rows appear. Control characters become or
        // disappear as spaces per the table, and a 255-character name stays whole.
        for (const auto& c : cases) r.LanHostFound(Lan(c.name, id++));
        // Account aliases are cleaned the same way; the expected row is "cloud alias".
        r.CloudHostsFound({Cloud("\xE2\x80\xAE"
                                 "cloud\nalias",
                                 SyncedAgo(1))});
    });
    QStringList expected;
    for (const auto& c : cases) expected << c.shown + "\n192.168.0.7";
    expected << "cloud alias";
    EXPECT_EQ(f.Rows(static_cast<int>(std::size(cases)) + 1), expected);
}

TEST(ComputersPageTest, ContextMenuConnectsTheSelectedHost) {
    PageFixture f;
    f.FromSearchThread([](app::HostSearchReport& r) { r.CloudHostsFound({Cloud("Office", SyncedAgo(1))}); });
    ASSERT_EQ(f.Rows(1), QStringList({"Office"}));

    QListWidget* list = f.page.list();
    std::unique_ptr<QMenu> empty(
        f.page.MakeHostMenu(QPoint(list->viewport()->width() - 2, list->viewport()->height() - 2)));
    ASSERT_EQ(empty->actions().size(), 1);
    EXPECT_EQ(empty->actions()[0]->text(), "Connect");
    EXPECT_FALSE(empty->actions()[0]->isEnabled()) << "no host under the click";

    list->setCurrentRow(0);
    // The centre of row 0's rect puts the click on the host, which enables Connect.
    std::unique_ptr<QMenu> onHost(f.page.MakeHostMenu(list->visualItemRect(list->item(0)).center()));
    ASSERT_TRUE(onHost->actions()[0]->isEnabled());
    onHost->actions()[0]->trigger();
    ASSERT_EQ(f.viewer.cloudSessions.size(), 1u);
    EXPECT_EQ(f.viewer.cloudSessions[0].id, "id-Office");
}

TEST(ComputersPageTest, HidingStopsTheSearchAndEmptiesTheList) {
    PageFixture f;
    // The busy bar shows while the search started by show is running.
    EXPECT_TRUE(f.page.busyBar()->isVisible());
    f.FromSearchThread([](app::HostSearchReport& r) {
        r.LanHostFound(Lan(u"Study", 'A'));
        r.CloudHostsFound({Cloud("Office", SyncedAgo(1))});
    });
    ASSERT_EQ(f.Rows(2).size(), 2);

    // Reported just before the stop, delivered after it: dropped with the stopped search.
    f.FromSearchThread([](app::HostSearchReport& r) {
        r.LanHostFound(Lan(u"Late", 'C'));
        r.SearchDone();
    });
    // The late host and the SearchDone are still queued when hide stops the search.
    f.page.hide();
    EXPECT_EQ(f.viewer.stops, 1);
    // Delivering the queued reports here must not bring back a row, since they belong to the
    // stopped search.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.page.list()->count(), 0);

    // Shown again: a new search from an empty list, busy until it reports its end.
    f.page.show();
    EXPECT_EQ(f.viewer.starts, 2);
    EXPECT_EQ(f.page.list()->count(), 0);
    EXPECT_TRUE(f.page.busyBar()->isVisible());
    f.FromSearchThread([](app::HostSearchReport& r) { r.SearchDone(); });
    EXPECT_TRUE(ProcessEventsUntil([&] { return !f.page.busyBar()->isVisible(); }));
}

// LAN rows are bounded; hosts of look-alike names are told apart by their addresses.
TEST(ComputersPageTest, LanRowsAreBoundedAndLookAlikesShowTheirAddresses) {
    PageFixture f;
    f.FromSearchThread([](app::HostSearchReport& r) {
        r.LanHostFound(Lan(u"Office", 'A', 0x0500000A));
        r.LanHostFound(Lan(u"0ffice", 'B', 0x0600000A));
        for (int i = 0; i < 300; ++i) {
            app::LanHostTarget host = Lan(u"Flood", 'C', 0x0700000A);
            // Each flood host gets a distinct 32-character id (6 digits plus 26 'F'), so all 300
            // count as different hosts; with the two above that is 302 reports for a cap of 256.
            host.hostId = std::to_string(100000 + i) + std::string(26, 'F');
            r.LanHostFound(host);
        }
    });
    ASSERT_TRUE(ProcessEventsUntil([&] { return f.page.list()->count() == 256; }));
    // Ending the search does not lift the cap.
    f.FromSearchThread([](app::HostSearchReport& r) { r.SearchDone(); });
    ProcessEventsUntil([&] { return f.page.busyBar()->isHidden(); });
    EXPECT_EQ(f.page.list()->count(), 256);
    const QStringList rows = f.Rows(256);
    // The first two hosts keep their rows despite the flood, and their addresses tell "Office"
    // from "0ffice".
    EXPECT_EQ(rows[0], "Office\n10.0.0.5");
    EXPECT_EQ(rows[1], "0ffice\n10.0.0.6");
    f.page.resize(f.page.size());
    SaveScreenshot(f.page, "computers_page_look_alikes_bounded");
}

// A search that ends without a host says so in the list's place; a host found clears it.
TEST(ComputersPageTest, NoComputersFoundIsSaid) {
    PageFixture f;
    // The note must wait for the search to end; while searching the busy bar alone is shown.
    EXPECT_FALSE(f.page.emptyNote()->isVisible()) << "said while still searching";
    f.FromSearchThread([](app::HostSearchReport& r) { r.SearchDone(); });
    ASSERT_TRUE(ProcessEventsUntil([&] { return f.page.emptyNote()->isVisible(); }));
    EXPECT_EQ(f.page.emptyNote()->text(), "No computers found");
    SaveScreenshot(f.page, "computers_page_nothing_found");
    // A host found later, even after the search ended, hides the note.
    f.FromSearchThread([](app::HostSearchReport& r) { r.CloudHostsFound({Cloud("Office", SyncedAgo(1))}); });
    ASSERT_TRUE(ProcessEventsUntil([&] { return f.page.list()->count() == 1; }));
    EXPECT_FALSE(f.page.emptyNote()->isVisible());
}

}  // namespace
}  // namespace vantric::test
