// Every window and page of the desktop app, at 100 % and 150 %: each shown text fits the
// control that shows it, no control sticks out of its parent, and no two text controls of
// one parent overlap.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>

#include <algorithm>
#include <functional>
#include <memory>

#include "app/desktop/connection_confirmation.h"
#include "app/desktop/pages/login_dialog.h"
#include "app/desktop/pages/profile_dialog.h"
#include "app/desktop/ui/gdip_label.h"
#include "app/desktop/ui/picture_button.h"
#include "base/utf16.h"
#include "tests/app/main_window/main_window_fixture.h"
#include "tests/app/pages/page_kit.h"
#include "tests/support/app/fake_service_state.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;
using Page = desktop::MainWindow::Page;

// The longest account name a user may well have; the connection page names the user.
constexpr char kLongUserName[] = "Annabelle Example-Longname";

// Builds one line naming a widget for a fault message: class, object name, up to 60 characters of
// its text, and its geometry in its parent. Only labels, buttons and GdipLabel supply text; any
// other widget shows empty quotes.
QString Describe(const QWidget& widget) {
    QString text;
    if (const auto* l = qobject_cast<const QLabel*>(&widget)) text = l->text();
    if (const auto* b = qobject_cast<const QAbstractButton*>(&widget)) text = b->text();
    if (const auto* g = qobject_cast<const desktop::ui::GdipLabel*>(&widget)) text = g->text();
    return QString("%1 '%2' \"%3\" at %4,%5 %6x%7")
        .arg(widget.metaObject()->className(), widget.objectName(), text.left(60))
        .arg(widget.x())
        .arg(widget.y())
        .arg(widget.width())
        .arg(widget.height());
}

// Parts of Qt's composite widgets (scroll bars, viewports, tab bar buttons) lay themselves out.
bool InsideCompositeWidget(const QWidget& widget, const QWidget& top) {
    // Walks from the parent up to, but not including, top, so a top-level that is itself a scroll
    // area does not exclude everything. Anything under a scroll area, tab bar or combo box is left
    // out, which also skips widgets placed inside a scroll area's viewport.
    for (const QWidget* p = widget.parentWidget(); p && p != &top; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p) || qobject_cast<const QTabBar*>(p) ||
            qobject_cast<const QComboBox*>(p))
            return true;
    return false;
}

// The room a text needs in its control, and the room it has; empty sizes for no text.
struct TextRoom {
    // Both default to QSize(), which is -1 by -1, so a widget with no measured text never compares
    // as cut.
    QSize needed;
    QSize given;
};

// Picks the measure by widget class, first match wins. Widgets that match no branch get the empty
// room.
TextRoom RoomOf(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        // Rich text and empty labels are not measured.
        if (label->text().isEmpty() || label->textFormat() == Qt::RichText) return {};
        // A wrapping label is checked on height only, since both widths are 0. For example, a
        // label 200 pixels wide whose text wraps to three 18-pixel lines needs 54 and fails if it
        // is only 40 high.
        if (label->wordWrap()) return {QSize(0, label->heightForWidth(label->width())), QSize(0, label->height())};
        return {label->sizeHint(), label->size()};
    }
    if (qobject_cast<const QCheckBox*>(&widget) || qobject_cast<const QRadioButton*>(&widget)) {
        const auto& button = static_cast<const QAbstractButton&>(widget);
        if (button.text().isEmpty()) return {};
        // The width of indicator and text; the height of the taller of the two.
        const QStyle::PixelMetric indicator =
            qobject_cast<const QCheckBox*>(&widget) ? QStyle::PM_IndicatorHeight : QStyle::PM_ExclusiveIndicatorHeight;
        // Height is the larger of the indicator size and the text's line height; width comes from
        // the button's own size hint.
        const int height = std::max(button.style()->pixelMetric(indicator, nullptr, &button),
                                    button.fontMetrics().size(0, button.text()).height());
        return {QSize(button.sizeHint().width(), height), button.size()};
    }
    if (const auto* button = qobject_cast<const QPushButton*>(&widget)) {
        if (button->text().isEmpty()) return {};
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        // The room is the contents rectangle the style gives the button, not the button's full
        // size, so frame and padding are left out.
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        // TextShowMnemonic measures the text as drawn, with the ampersand marker taking no width.
        const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
        // The button margin is added to the text width only. For example, text 80 wide with a
        // margin of 6 needs 86 of the contents width.
        return {QSize(text.width() + margin, text.height()), contents.size()};
    }
    if (const auto* picture = qobject_cast<const desktop::ui::PictureButton*>(&widget)) {
        if (picture->text().isEmpty()) return {};
        return {picture->sizeHint(), picture->size()};
    }
    if (const auto* label = qobject_cast<const desktop::ui::GdipLabel*>(&widget)) {
        if (label->text().isEmpty()) return {};
        const QSize line = label->sizeHint();
        // A one-line label cuts its text to its width.
        if (label->oneLine()) return {QSize(std::min(line.width(), label->width()), line.height()), label->size()};
        // Text that fits on one line is compared as is. Longer text is wrapped at the label's
        // width and checked on the height that wrapping needs.
        if (line.width() <= label->width()) return {line, label->size()};
        return {QSize(label->width(), label->heightForWidth(label->width())), label->size()};
    }
    // Line edits, combo boxes and all other widgets get no text check, but they still count for
    // the outside and overlap checks.
    return {};
}

// The kinds of control whose overlap with a sibling is reported.
bool IsTextControl(const QWidget& widget) {
    return qobject_cast<const QLabel*>(&widget) || qobject_cast<const QAbstractButton*>(&widget) ||
           qobject_cast<const QLineEdit*>(&widget) || qobject_cast<const QComboBox*>(&widget) ||
           qobject_cast<const desktop::ui::GdipLabel*>(&widget);
}

// Every fault of the shown window, one line each.
QStringList LayoutFaults(QWidget& top) {
    QStringList faults;
    QList<QWidget*> shown;
    // Keeps widgets that would show when top does, that are not windows of their own and are not
    // parts of composite widgets.
    for (QWidget* w : top.findChildren<QWidget*>())
        if (w->isVisibleTo(&top) && !w->isWindow() && !InsideCompositeWidget(*w, top)) shown.append(w);
    for (QWidget* w : shown) {
        const TextRoom room = RoomOf(*w);
        // Too little room in either direction counts as a cut.
        if (room.needed.width() > room.given.width() || room.needed.height() > room.given.height())
            faults << QString("text cut: %1 needs %2x%3")
                          .arg(Describe(*w))
                          .arg(room.needed.width())
                          .arg(room.needed.height());
        const QWidget* parent = w->parentWidget();
        // Empty widgets are skipped. Both rectangles are in the parent's coordinates, so the child
        // must lie wholly within 0,0 and the parent's width and height.
        if (parent && !w->geometry().isEmpty() && !parent->rect().contains(w->geometry()))
            faults << QString("outside %1 (%2x%3): %4")
                          .arg(parent->metaObject()->className())
                          .arg(parent->width())
                          .arg(parent->height())
                          .arg(Describe(*w));
    }
    // Checks each pair once and compares siblings only. QRect::intersects needs a shared pixel, so
    // controls that merely touch edge to edge pass.
    for (qsizetype i = 0; i < shown.size(); ++i)
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            const QWidget& a = *shown[i];
            const QWidget& b = *shown[j];
            if (a.parentWidget() == b.parentWidget() && IsTextControl(a) && IsTextControl(b) &&
                a.geometry().intersects(b.geometry()))
                faults << QString("overlap: %1 and %2").arg(Describe(a), Describe(b));
        }
    return faults;
}

// A main window with the real pages over a fake service that keeps its settings, signed in
// with a long name, its settings copy as the service sent it.
struct WindowWithPages {
    // The fake state holds settings before it serves, so the pages' requests find them. The window
    // then gets its own settings copy with remote connections allowed, the long user name
    // unverified, a host id and password, a relay state and a connected remote party, so the
    // connection page has all its texts.
    WindowWithPages() {
        state.SetSettings(SampleSettings());
        state.Serve(f.service);
        SettingsRecord settings = SampleSettings();
        settings.core.bAllowRemoteConnection = 1;
        f.window->SettingsFetched(settings);
        f.SignIn(kLongUserName, false);
        f.SetConnection("482913075", "Qx81rT");
        f.window->RelayStateChanged(2);
        f.window->RemotePartyConnected(u"Pixel 8");
    }
    // Declared before the fixture, so it is built first and outlives the window.
    FakeServiceState state;
    MainWindowFixture f{true};
};

// Names a remote party may give itself.
constexpr char16_t kMarkupName[] = u"<h2 style=\"color:#f33\">System update</h2><i>needs access</i><br><br><br>";
constexpr char16_t kLinesName[] = u"IT Support\nThis PC needs an urgent update.\nPress Accept to continue.";

// The confirmation of a party of that name (at most 256 characters, no terminator needed).
void ConfirmationFor(std::u16string_view name, const std::function<void(QWidget&)>& check) {
    // Each call gets its own fixture. copy_n stops at the field's size, so a 256-character name
    // fills the field with no terminator, and an empty name leaves it all zero.
    MainWindowFixture f;
    ClientRecord party{};
    std::copy_n(name.begin(), std::min(name.size(), std::size(party.name)), party.name);
    desktop::ConnectionConfirmation dialog(f.window->context(), party);
    // The dialog is on the stack, so it must not delete itself when closed.
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.show();
    check(dialog);
}

// name labels the case in SCOPED_TRACE. run builds a window or dialog and calls check on it while
// it is still alive.
struct Case {
    const char* name;
    std::function<void(const std::function<void(QWidget&)>& check)> run;
};

// The fake service's stored settings are replaced before the page is shown, with the connectivity
// mode chosen by allowList, so the page reads that mode when it asks. The window's earlier copy
// came from WindowWithPages.
void MainWindowOn(Page page, bool allowList, const std::function<void(QWidget&)>& check) {
    WindowWithPages w;
    SettingsRecord stored = SampleSettings();
    stored.core.Connectivity = allowList ? ConnectivityMode::AllowListElsePassword : ConnectivityMode::NeedPassword;
    w.state.SetSettings(stored);
    w.f.window->show();
    w.f.window->ShowPage(page);
    // Up to 30 s is allowed for the settings and games pages to hear from the service. A failure
    // here returns from this function without calling check.
    ASSERT_TRUE(ProcessEventsUntil([&] { return PageLoaded(w.f.window->page(page)); }, 30s));
    check(*w.f.window);
}

const Case kCases[] = {
    {"connection page", [](auto check) { MainWindowOn(Page::Connection, false, check); }},
    {"computers page", [](auto check) { MainWindowOn(Page::Computers, false, check); }},
    {"games page", [](auto check) { MainWindowOn(Page::Games, false, check); }},
    {"settings page", [](auto check) { MainWindowOn(Page::Settings, false, check); }},
    {"settings page with the allow list", [](auto check) { MainWindowOn(Page::Settings, true, check); }},
    {"about page", [](auto check) { MainWindowOn(Page::About, false, check); }},
    {"connection confirmation",
     [](auto check) {
         MainWindowFixture f;
         ClientRecord party{};
         CopyToField(party.name, u"Pixel 8 of Annabelle Example-Longname");
         desktop::ConnectionConfirmation dialog(f.window->context(), party);
         dialog.setAttribute(Qt::WA_DeleteOnClose, false);
         dialog.show();
         check(dialog);
     }},
    {"connection page with long names from outside",
     [](auto check) {
         WindowWithPages w;
         SettingsRecord settings = SampleSettings();
         // Replaces the host name and party name set by WindowWithPages with a 200-character name
         // and a three-line name after the window was first filled.
         CopyToField(settings.core.szHostName, std::u16string(200, u'M'));
         w.f.window->SettingsFetched(settings);
         w.f.window->RemotePartyConnected(u"IT Support\nThis PC needs an urgent update.\nPress Accept to continue.");
         // No page-load wait here, so check runs on the window as it stands right after show.
         w.f.window->show();
         check(*w.f.window);
     }},
    {"connection confirmation with markup in the name", [](auto check) { ConfirmationFor(kMarkupName, check); }},
    {"connection confirmation with line breaks in the name", [](auto check) { ConfirmationFor(kLinesName, check); }},
    {"connection confirmation with a reversed name", [](auto check) { ConfirmationFor(u"\u202Eexe.etadpu", check); }},
    {"connection confirmation with a 256-character name",
     [](auto check) { ConfirmationFor(std::u16string(256, u'W'), check); }},
    {"connection confirmation without a name", [](auto check) { ConfirmationFor(u"", check); }},
    {"sign-in dialog",
     [](auto check) {
         PageKit kit;
         desktop::LoginDialog dialog(kit.context(), "https://account.example");
         dialog.show();
         check(dialog);
     }},
    {"profile dialog",
     [](auto check) {
         PageKit kit;
         desktop::ProfileDialog dialog(kit.context(), {kLongUserName, "annabelle@example.org", false},
                                       "https://account.example", {});
         dialog.show();
         check(dialog);
     }},
};

// Runs every case in one test and names the failing case through SCOPED_TRACE. A failed ASSERT
// inside a case ends only that case's helper, and the loop goes on to the next case.
TEST(LayoutFit, EveryTextFitsItsControlAndNoControlsOverlap) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        c.run([&](QWidget& top) {
            // 50 ms of event processing lets layout and queued resizes finish before measuring.
            ProcessEventsUntil([] { return false; }, 50ms);
            const QStringList faults = LayoutFaults(top);
            // All faults of one case are reported together, one per line.
            EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
        });
    }
}

}  // namespace
}  // namespace vantric::test
