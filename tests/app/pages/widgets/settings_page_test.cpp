// The settings page against a fake service that keeps its record: the page opens on the
// stored modes, every security and discovery choice reaches Connectivity and Visibility,
// restore defaults, the allow list kept by client id, and OK / leaving without OK.
#include "app/desktop/pages/settings_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <QSysInfo>
#include <QTest>
#include <QTreeWidget>

#include "app/desktop/ui/path_field.h"
#include "app/desktop/ui/picture_button.h"
#include "app/shell/autostart.h"
#include "app/shell/settings_choices.h"
#include "base/utf16.h"
#include "tests/app/pages/page_kit.h"
#include "tests/support/child_process.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

constexpr uint16_t Op(ServiceOp op) { return static_cast<uint16_t>(op); }

// Owns the page and collects every record the page hands to its apply callback. The callback
// captures this, so an OpenPage must stay where it was built.
struct OpenPage {
    std::unique_ptr<desktop::SettingsPage> page;
    std::vector<SettingsRecord> applied;

    explicit OpenPage(PageKit& kit) {
        page = std::make_unique<desktop::SettingsPage>(kit.context(),
                                                       [this](const SettingsRecord& r) { applied.push_back(r); });
        // At least 750 by 480, so the widgets lie inside the window where clicks land.
        page->resize(page->sizeHint().expandedTo(QSize(750, 480)));
        page->show();
        EXPECT_TRUE(ProcessEventsUntil([&] { return page->loaded(); }, std::chrono::seconds(30)));
    }
    template <typename T>
    T* Find(const char* name) {
        // EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used in a function
        // that returns a value.
        T* widget = page->findChild<T*>(name);
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    // Radios and check boxes take clicks on their mark, other buttons anywhere.
    void Click(const char* name) {
        QAbstractButton* button = Find<QAbstractButton>(name);
        const bool marked = qobject_cast<QRadioButton*>(button) || qobject_cast<QCheckBox*>(button);
        // The mark sits at the left edge, so the click goes 6 pixels in, at half the height.
        QTest::mouseClick(button, Qt::LeftButton, {},
                          marked ? QPoint(6, button->height() / 2) : button->rect().center());
    }
    // OK, then waits until the service holds the record.
    void Ok(PageKit& kit) {
        const size_t before = kit.fake()->Requests().size();
        ASSERT_TRUE(Find<QAbstractButton>("ok")->isEnabled());
        Click("ok");
        ASSERT_TRUE(ProcessEventsUntil([&] { return !page->applying(); }, std::chrono::seconds(30)));
        // Read settings and folders, then set both.
        kit.fake()->WaitForTypes(before + 4, 20000);
    }
};

TEST(SettingsPage, OpensOnTheStoredModes) {
    // Each mode by its number, and the radios and allow-list box it shows checked.
    const struct {
        const char* security;
        const char* condition;
        bool allowList;
    } shown[] = {
        {"allowAny", nullptr, false},
        {"conditional", "needConfirm", false},
        {"conditional", "needPassword", false},
        {"blockAll", nullptr, false},
        {"blockAll", nullptr, true},
        {"conditional", "needConfirm", true},
        {"conditional", "needPassword", true},
    };
    for (uint8_t mode = 0; mode <= 6; ++mode) {
        PageKit kit;
        SettingsRecord stored = SampleSettings();
        stored.core.Connectivity = static_cast<ConnectivityMode>(mode);
        stored.core.Visibility = static_cast<VisibilityMode>(mode % 3);
        kit.state.SetSettings(stored);
        OpenPage p(kit);
        EXPECT_TRUE(p.Find<QRadioButton>(shown[mode].security)->isChecked()) << int(mode);
        if (shown[mode].condition) {
            EXPECT_TRUE(p.Find<QRadioButton>(shown[mode].condition)->isChecked()) << int(mode);
        }
        EXPECT_EQ(p.Find<QCheckBox>("useAllowList")->isChecked(), shown[mode].allowList) << int(mode);
        const char* discovery[] = {"visibleAll", "visibleAllowList", "invisible"};
        EXPECT_TRUE(p.Find<QRadioButton>(discovery[mode % 3])->isChecked()) << int(mode);
        // The password field is enabled only in the two password modes, 2 and 6, but holds the
        // stored password in all of them.
        EXPECT_EQ(p.Find<QLineEdit>("password")->isEnabled(), mode == 2 || mode == 6) << int(mode);
        EXPECT_EQ(p.Find<QLineEdit>("password")->text(), "k3yP4ss");
        EXPECT_EQ(p.Find<QLineEdit>("hostName")->text(), "office-pc");
        EXPECT_EQ(p.Find<QComboBox>("resolution")->currentIndex(), 1);
        // OK stays disabled until something is changed.
        EXPECT_FALSE(p.Find<QAbstractButton>("ok")->isEnabled());
    }
}

TEST(SettingsPage, TheSecurityGroupNamesBothItsWords) {
    PageKit kit;
    OpenPage p(kit);
    QStringList titles;
    for (const QGroupBox* group : p.page->findChildren<QGroupBox*>()) titles << group->title();
    EXPECT_TRUE(titles.contains("Security - Local connection")) << titles.join(", ").toStdString();
}

// A long picture folder shows its start and its own name whole, the names between left out;
// the whole path is in the tool tip and is what OK stores.
TEST(SettingsPage, ALongPictureFolderKeepsItsStartAndItsName) {
    PageKit kit;
    SettingsRecord settings = SampleSettings();
    // The path's folder names are long enough that the field has to shorten them.
    const std::u16string path = u"/home/someone/Pictures/Received from phones/2026/December";
    CopyToField(settings.folders.szPicSavePath, path);
    kit.state.SetSettings(settings);
    OpenPage p(kit);
    auto* field = p.Find<desktop::ui::PathField>("picFolder");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text().toStdU16String(), path);
    const QString shown = field->shownText();
    // The shown text keeps "/home/" and "/December" whole, with an ellipsis in between.
    EXPECT_TRUE(shown.startsWith("/home/\u2026/") && shown.endsWith("/December")) << shown.toStdString();
    EXPECT_EQ(field->toolTip().toStdU16String(), path);
    QLineEdit* hostName = p.Find<QLineEdit>("hostName");
    hostName->end(false);
    // Appending "-3" to the host name is a change that enables OK. The check afterwards is that
    // the picture path is stored whole, not in its shortened form.
    QTest::keyClicks(hostName, "-3");
    p.Ok(kit);
    EXPECT_EQ(FieldText(kit.state.Settings().folders.szPicSavePath), path);
}

// Enter in a field of the page is its OK: the change is stored.
TEST(SettingsPage, EnterInAFieldIsOk) {
    PageKit kit;
    kit.state.SetSettings(SampleSettings());
    OpenPage p(kit);
    QLineEdit* hostName = p.Find<QLineEdit>("hostName");
    hostName->setFocus();
    hostName->end(false);
    // keyClicks types after the cursor at the end, so the name becomes "office-pc-2".
    QTest::keyClicks(hostName, "-2");
    QTest::keyClick(hostName, Qt::Key_Return);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !p.page->applying(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(ProcessEventsUntil([&] { return FieldText(kit.state.Settings().core.szHostName) == u"office-pc-2"; },
                                   std::chrono::seconds(20)));
}

TEST(SettingsPage, EveryChoiceIsStored) {
    const struct {
        const char* security;
        const char* condition;  // null: not clicked
        bool allowList;
        const char* discovery;
        ConnectivityMode connectivity;
        VisibilityMode visibility;
    } cases[] = {
        {"allowAny", nullptr, false, "visibleAll", ConnectivityMode::AllowAny, VisibilityMode::Everyone},
        {"conditional", "needConfirm", false, "visibleAllowList", ConnectivityMode::NeedConfirm,
         VisibilityMode::AllowListOnly},
        {"conditional", "needPassword", false, "invisible", ConnectivityMode::NeedPassword, VisibilityMode::Hidden},
        {"blockAll", nullptr, false, "visibleAll", ConnectivityMode::BlockAll, VisibilityMode::Everyone},
        {"blockAll", nullptr, true, "invisible", ConnectivityMode::AllowListOnly, VisibilityMode::Hidden},
        {"conditional", "needConfirm", true, "visibleAll", ConnectivityMode::AllowListElseConfirm,
         VisibilityMode::Everyone},
        {"conditional", "needPassword", true, "visibleAllowList", ConnectivityMode::AllowListElsePassword,
         VisibilityMode::AllowListOnly},
    };
    for (const auto& c : cases) {
        PageKit kit;
        SettingsRecord stored = SampleSettings();
        // Every case starts from NeedConfirm and goes through the same clicks.
        stored.core.Connectivity = ConnectivityMode::NeedConfirm;
        kit.state.SetSettings(stored);
        OpenPage p(kit);
        p.Click(c.security);
        if (c.condition) p.Click(c.condition);
        // Clicking the box flips it, so it is clicked only when its state differs from the case's.
        if (p.Find<QCheckBox>("useAllowList")->isChecked() != c.allowList) p.Click("useAllowList");
        p.Click(c.discovery);
        p.Ok(kit);
        const SettingsRecord now = kit.state.Settings();
        EXPECT_EQ(now.core.Connectivity, c.connectivity)
            << c.security << " " << (c.condition ? c.condition : "") << c.allowList;
        EXPECT_EQ(now.core.Visibility, c.visibility) << c.discovery;
        // Changing modes keeps the stored password and the four allow-list entries.
        EXPECT_EQ(FieldText(now.core.szPsw), "k3yP4ss");
        EXPECT_EQ(now.allowList.size(), 4u);
        // Each OK hands exactly one record to the page's apply callback.
        ASSERT_EQ(p.applied.size(), 1u);
        EXPECT_EQ(p.applied[0].core.Connectivity, c.connectivity);
        EXPECT_FALSE(p.Find<QAbstractButton>("ok")->isEnabled());
    }
}

TEST(SettingsPage, RestoreDefaultsThenOk) {
    PageKit kit;
    SettingsRecord stored = SampleSettings();
    stored.core.Connectivity = ConnectivityMode::BlockAll;
    stored.core.Visibility = VisibilityMode::Hidden;
    stored.core.bAutoStartup = 0;
    kit.state.SetSettings(stored);
    OpenPage p(kit);
    // Defaults are NeedConfirm, Everyone, autostart on, a new storable password different from
    // both given strings, this machine's host name and 1440p. The allow list is kept.
    p.Click("restore");
    p.Ok(kit);
    const SettingsRecord now = kit.state.Settings();
    EXPECT_EQ(now.core.Connectivity, ConnectivityMode::NeedConfirm);
    EXPECT_EQ(now.core.Visibility, VisibilityMode::Everyone);
    EXPECT_EQ(now.core.bAutoStartup, 1u);
    // The autostart switch is asked once, to turn on.
    EXPECT_EQ(kit.autostartAsked, std::vector<bool>{true});
    const std::string_view password = FieldText(now.core.szPsw);
    EXPECT_TRUE(app::IsStorableLanPassword(password));
    EXPECT_NE(password, "parvix");
    EXPECT_NE(password, "k3yP4ss");
    EXPECT_EQ(Utf16ToUtf8(FieldText(now.core.szHostName)), QSysInfo::machineHostName().toStdString());
    EXPECT_EQ(FieldText(now.core.remoteDesktopEffect), u"1440p");
    EXPECT_EQ(now.allowList.size(), 4u);
}

TEST(SettingsPage, AllowListEntriesGoByClientId) {
    PageKit kit;
    kit.state.SetSettings(SampleSettings());
    OpenPage p(kit);
    auto* list = p.Find<QTreeWidget>("allowList");
    ASSERT_EQ(list->topLevelItemCount(), 4);
    // Column 1 shows the client id in hex, padded to at least eight digits: 0xA1 reads "000000a1".
    EXPECT_EQ(list->topLevelItem(0)->text(1), "1122334455667788");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "000000a1");
    {
        QMenu menu;
        p.page->FillAllowListMenu(menu);
        // With nothing selected, the menu's delete action is disabled.
        EXPECT_FALSE(menu.findChild<QAction*>("delete")->isEnabled());
    }
    // The second "Pixel" and "Laptop": rows 1 and 3.
    list->topLevelItem(1)->setSelected(true);
    list->topLevelItem(3)->setSelected(true);
    QMenu menu;
    p.page->FillAllowListMenu(menu);
    QAction* remove = menu.findChild<QAction*>("delete");
    ASSERT_TRUE(remove->isEnabled());
    remove->trigger();
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(kit.state.Settings().allowList.size(), 4u) << "nothing is stored before OK";
    p.Ok(kit);
    std::vector<uint64_t> ids;
    for (const ClientRecord& c : kit.state.Settings().allowList) ids.push_back(c.clientId);
    // Rows 0 and 2 remain, with ids 0x1122334455667788 and 0xB2.
    EXPECT_EQ(ids, (std::vector<uint64_t>{0x1122334455667788, 0xB2}));
}

// Both columns show whole inside the list, the longest id included, without scrolling.
TEST(SettingsPage, AllowListColumnsFitTheList) {
    PageKit kit;
    SettingsRecord settings = SampleSettings();
    ClientRecord longest{};
    // The largest 64-bit id gives the widest id text.
    longest.clientId = 0xFFFFFFFFFFFFFFFF;
    CopyToField(longest.name, u"Work phone");
    AppendAllowListEntry(settings.allowList, longest);
    kit.state.SetSettings(settings);
    OpenPage p(kit);
    auto* list = p.Find<QTreeWidget>("allowList");
    // The condition is never true, so this always waits the full 50 ms, letting the layout and
    // column widths settle.
    ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    const QAbstractItemView& view = *list;
    int total = 0;
    for (int column = 0; column < list->columnCount(); ++column) {
        // Each column must be at least as wide as its contents' size hint, and all columns
        // together must fit the viewport.
        EXPECT_GE(list->columnWidth(column), view.sizeHintForColumn(column)) << column;
        total += list->columnWidth(column);
    }
    EXPECT_LE(total, list->viewport()->width());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
}

TEST(SettingsPage, ResolutionOutsideTheListIsKept) {
    PageKit kit;
    SettingsRecord stored = SampleSettings();
    CopyToField(stored.core.remoteDesktopEffect, u"999p");
    kit.state.SetSettings(stored);
    OpenPage p(kit);
    // 999p is not among the choices, so the combo shows no selection.
    EXPECT_EQ(p.Find<QComboBox>("resolution")->currentIndex(), -1);
    p.Find<QLineEdit>("hostName")->setText("renamed");
    emit p.Find<QLineEdit>("hostName")->textEdited("renamed");
    p.Ok(kit);
    // Because no resolution was picked, OK writes the stored "999p" back unchanged beside the new
    // host name.
    EXPECT_EQ(FieldText(kit.state.Settings().core.remoteDesktopEffect), u"999p");
    EXPECT_EQ(FieldText(kit.state.Settings().core.szHostName), u"renamed");
}

TEST(SettingsPage, LanPasswordRules) {
    PageKit kit;
    SettingsRecord stored = SampleSettings();
    stored.core.Connectivity = ConnectivityMode::NeedPassword;
    kit.state.SetSettings(stored);
    OpenPage p(kit);
    auto* password = p.Find<QLineEdit>("password");
    password->selectAll();
    // The 17th character is dropped: the field keeps "0123456789abcdef".
    QTest::keyClicks(password, "0123456789abcdefX");
    EXPECT_EQ(password->text(), "0123456789abcdef");
    p.Ok(kit);
    EXPECT_EQ(FieldText(kit.state.Settings().core.szPsw), "0123456789abcdef");

    password->setText(QString::fromUtf8("grüße"));
    // setText neither marks the field modified nor emits textEdited, so both are done by hand as a
    // user edit would.
    password->setModified(true);
    emit password->textEdited(password->text());
    const size_t before = kit.fake()->Requests().size();
    p.Click("ok");
    // A password with non-ASCII characters is refused on OK: the status says so, no request is
    // sent and OK stays enabled.
    EXPECT_EQ(p.page->statusText(), kit.Text(u"IDS_LAN_PASSWORD_INVALID"));
    EXPECT_EQ(kit.fake()->Requests().size(), before);
    EXPECT_TRUE(p.Find<QAbstractButton>("ok")->isEnabled());
}

TEST(SettingsPage, FailuresAreShown) {
    {
        PageKit kit(false);
        OpenPage p(kit);
        // With the service down, the page shows the unreachable text and disables its fields.
        EXPECT_EQ(p.page->statusText(), kit.Text(u"IDS_SERVICE_UNREACHABLE"));
        EXPECT_FALSE(p.Find<QLineEdit>("hostName")->isEnabled());
    }
    PageKit kit;
    kit.autostartWorks = false;
    SettingsRecord stored = SampleSettings();
    stored.core.bAutoStartup = 1;
    kit.state.SetSettings(stored);
    OpenPage p(kit);
    // Turning autostart off fails here. The page reports it, the stored flag stays 1 and the box
    // is ticked again.
    p.Click("autoStart");
    p.Ok(kit);
    EXPECT_EQ(p.page->statusText(), kit.Text(u"IDS_SETTINGS_AUTOSTART_FAILED"));
    EXPECT_EQ(kit.state.Settings().core.bAutoStartup, 1u) << "the entry is still there";
    EXPECT_TRUE(p.Find<QCheckBox>("autoStart")->isChecked());
}

// HOME in a fresh folder while it lives; the earlier HOME and XDG_CONFIG_HOME afterwards.
class PrivateHome {
public:
    // Saves HOME and XDG_CONFIG_HOME if set, points HOME at a fresh temporary folder and unsets
    // XDG_CONFIG_HOME. Per the XDG base directory rules, config paths then fall back to HOME's
    // .config.
    PrivateHome() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
        setenv("HOME", home_.path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    // The destructor body runs before home_ is destroyed, so the saved values are back before the
    // temporary folder goes away.
    ~PrivateHome() {
        unsetenv("XDG_CONFIG_HOME");
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }
    const std::string& path() const { return home_.path(); }

private:
    TempDir home_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(SettingsPage, AutostartTurnedOffStaysOffWithTheAppsSwitch) {
    PrivateHome home;
    const std::string programFolder = home.path() + "/bin";
    PageKit kit;
    // A real autostart switch for a program folder under the private HOME, with its entry created
    // first.
    kit.context().autostart = app::AutostartSwitchFor(programFolder);
    ASSERT_TRUE(app::SetAutostartEntry(true, programFolder));
    SettingsRecord stored = SampleSettings();
    stored.core.bAutoStartup = 1;
    kit.state.SetSettings(stored);
    OpenPage p(kit);
    ASSERT_TRUE(p.Find<QCheckBox>("autoStart")->isChecked());
    // Off; still off after an OK with another change; on again.
    const struct {
        const char* click;
        bool on;
    } steps[] = {{"autoStart", false}, {"invisible", false}, {"autoStart", true}};
    for (const auto& step : steps) {
        p.Click(step.click);
        p.Ok(kit);
        EXPECT_EQ(p.page->statusText(), "") << step.click;
        EXPECT_EQ(p.Find<QCheckBox>("autoStart")->isChecked(), step.on) << step.click;
        EXPECT_EQ(kit.state.Settings().core.bAutoStartup, step.on ? 1u : 0u) << step.click;
        // After each OK the status stays empty, and the box, the stored flag and the entry on disk
        // all agree.
        EXPECT_EQ(app::FindAutostartEntry(app::AutostartTarget(programFolder)).has_value(), step.on) << step.click;
    }
}

TEST(SettingsPage, EveryRadioIsLabelledWithoutTheService) {
    // The radios need their texts even when the service cannot be reached.
    PageKit kit(false);
    OpenPage p(kit);
    for (QRadioButton* radio : p.page->findChildren<QRadioButton*>())
        EXPECT_FALSE(radio->text().isEmpty()) << radio->objectName().toStdString();
}

TEST(SettingsPage, APasswordBeyondItsRoomIsSaid) {
    PageKit kit;
    kit.state.SetSettings(SampleSettings());
    OpenPage p(kit);
    p.Click("conditional");
    p.Click("needPassword");
    QLineEdit* password = p.Find<QLineEdit>("password");
    password->clear();
    QTest::keyClicks(password, QString(app::kLanPasswordMaxChars, 'a'));
    EXPECT_EQ(p.page->statusText(), "");
    QTest::keyClicks(password, "b");
    // One character past the limit is dropped, and the status says the password is invalid.
    EXPECT_EQ(password->text(), QString(app::kLanPasswordMaxChars, 'a'));
    EXPECT_EQ(p.page->statusText(), kit.Text(u"IDS_LAN_PASSWORD_INVALID"));
}

TEST(SettingsPage, LeavingWithoutOkStoresNothing) {
    PageKit kit;
    kit.state.SetSettings(SampleSettings());
    {
        OpenPage p(kit);
        p.Click("blockAll");
        p.Find<QLineEdit>("hostName")->setText("not kept");
    }
    const std::vector<uint16_t> types = kit.fake()->Types();
    // No SetSettings request was sent, and the stored mode is unchanged.
    EXPECT_EQ(std::count(types.begin(), types.end(), Op(ServiceOp::SetSettings)), 0);
    EXPECT_EQ(kit.state.Settings().core.Connectivity, SampleSettings().core.Connectivity);
}

}  // namespace
}  // namespace vantric::test
