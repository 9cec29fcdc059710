/*
 * Keeps the main window's content unbuilt until it is first shown or asked for, while the tray
 * icon exists from construction. Service events update the copies in cloud_ and settings_ at any
 * time; the widget updates they trigger return early before Build, and Build replays the stored
 * status text, account, connection, relay state and service absence at its end. ShowPage switches
 * the page area. The Connection page is made in Build, and the Computers and About pages are made
 * once and then kept. The Games and Settings pages are made anew on each choice and deleted on the
 * next ShowPage call.
 */
#include "app/desktop/main_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>

#include "app/desktop/connection_confirmation.h"
#include "app/desktop/connection_page.h"
#include "app/desktop/main_pages.h"
#include "app/desktop/ui/artwork.h"
#include "app/desktop/ui/fitted_text.h"
#include "app/desktop/ui/gdip_label.h"
#include "app/desktop/ui/hover_button.h"
#include "app/desktop/ui/outside_text.h"
#include "app/desktop/ui/picture_button.h"
#include "app/desktop/ui/theme.h"
#include "app/shell/connection_display.h"
#include "app/shell/record_copy.h"
#include "base/log.h"

namespace vantric::desktop {
namespace {

// Window layout in dialog units.
constexpr int kWindowWidth = 533;
// The whole window's size; DluSize turns it into the pixels passed to setFixedSize, so the window
// cannot be resized.
constexpr int kWindowHeight = 369;
// Every side bar item shares this x, width and height; only its y comes from kSideBar.
constexpr int kItemX = 9;
constexpr int kItemWidth = 127;
constexpr int kItemHeight = 39;
// One artwork id serves both the window icon and the tray icon.
constexpr int kIconId = 128;

// The tray menu's texts are cut to this many characters.
constexpr int kMenuTextChars = 31;
// The tray tool tip is cut to this many characters wherever the default tip is set, in BuildTray
// and ServicePresent.
constexpr int kTrayTipChars = 127;
// Limits both the status line and the tray balloon text built in RemotePartyConnected.
constexpr int kStatusTextChars = 255;
// Limits the easy-access line passed to the connection page in UpdateAccountBlock.
constexpr int kEasyAccessTextChars = 511;

// One side bar entry: the page it selects, its top in dialog units, its artwork id and the
// language key of its label.
struct SideBarItem {
    MainWindow::Page page;
    int y;
    int image;
    std::u16string_view text;
};
// The five entries cover each Page value once, so BuildSideBar fills every slot of items_, which
// is indexed by page and not by array order. The tops step by 49 from 59 while items are 39 high,
// leaving a 10-unit gap; the first entry's top also places the page area.
constexpr SideBarItem kSideBar[] = {
    {MainWindow::Page::Connection, 59, 264, u"IDS_CONNECTION"},
    {MainWindow::Page::Computers, 108, 266, u"IDS_COMPUTERS"},
    {MainWindow::Page::Games, 157, 267, u"IDS_GAMES"},
    {MainWindow::Page::Settings, 206, 265, u"IDS_SETTING_TITLE"},
    {MainWindow::Page::About, 255, 263, u"IDS_POPUP_ABOUT"},
};

// Games and Settings pages are made anew each time they are chosen and deleted by the next
// ShowPage call; the other pages persist.
bool MadeOnDemand(MainWindow::Page page) {
    return page == MainWindow::Page::Games || page == MainWindow::Page::Settings;
}

}  // namespace

// context_ holds references to parts_, settings_ and cloud_, which are declared before it and so
// are constructed first. statusText_ is declared after context_, so calling Text here already
// finds a ready context.
MainWindow::MainWindow(Parts parts)
    : parts_(std::move(parts)),
      settings_(parts_.service),
      context_{parts_.texts,
               parts_.service,
               settings_,
               cloud_,
               parts_.viewer,
               parts_.prompt,
               parts_.pages,
               [this](const SettingsRecord& record) { SettingsFetched(record); },
               [this] {
                   // The account copy is reset before the account block is redrawn, so the redraw
                   // reads the signed-out record.
                   cloud_.account = {};
                   UpdateAccountBlock();
                   // Signed out, the relay is off: its dot and title say so, and why.
                   UpdateRelayState(app::kRelayOff);
               },
               this},
      statusText_(Text(u"IDS_CLIENT_DISCONNECT")) {
    // Only window properties and the tray are set up here; the widgets wait for Build.
    setWindowTitle("Vantric");
    setWindowIcon(QIcon(ui::ArtworkPath(kIconId)));
    setFixedSize(ui::DluSize(kWindowWidth, kWindowHeight));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(ui::kDialogColor));
    setPalette(palette);
    setAutoFillBackground(true);
    // The tray exists from the start, so a start with a hidden window can still be reached through
    // the tray's Open and Exit.
    BuildTray();
}

// Runs at most once; it is triggered by setVisible(true), ShowPage and the accessors that hand out
// widgets.
void MainWindow::Build() {
    if (built_) return;
    // Set before anything else: Build calls ShowPage, which calls Build again, and that inner call
    // must return at once or it would recurse without end.
    built_ = true;
    // The banner shows as a thin accent frame around the status line.
    auto* banner = new QWidget(this);
    // The banner is one dialog unit larger than the status label on each side (170,15 with size
    // 314x30, against 171,16 with size 312x28), so only a thin accent border shows around the
    // label.
    banner->setGeometry(ui::DluRect(170, 15, 314, 30));
    QPalette bannerPalette = banner->palette();
    bannerPalette.setColor(QPalette::Window, QColor::fromRgba(ui::kAccentColor));
    banner->setPalette(bannerPalette);
    banner->setAutoFillBackground(true);
    // Puts the banner beneath its siblings so the status label is drawn over it.
    banner->lower();
    status_ = new ui::GdipLabel(this);
    status_->setGeometry(ui::DluRect(171, 16, 312, 28));
    status_->SetBackColor(ui::kDialogColor);
    status_->SetFontSize(18);
    status_->SetFontStyle(ui::GdipLabel::kBold);
    status_->SetAlignment(ui::GdipLabel::kCenter);
    status_->SetOneLine(true);
    status_->setObjectName("statusLine");
    // Shows the latest status, which ShowStatus may have stored before the window was built.
    status_->SetText(statusText_);

    account_ = new ui::HoverButton(this);
    account_->setGeometry(ui::DluRect(24, 25, 102, 14));
    account_->SetFaceColors(ui::kAccentColor, ui::kAccentHoverColor);
    account_->setObjectName("accountButton");
    connect(account_, &QAbstractButton::clicked, this, [this] { OnAccountButton(); });

    pageArea_ = new QWidget(this);
    const QRect first = ui::DluRect(kItemX, kSideBar[0].y, kItemWidth, kItemHeight);
    // Example: the first item spans x 9 to 136 in dialog units, so the page area starts just right
    // of that column at the first item's top, and it reaches the window's bottom-right corner.
    pageArea_->setGeometry(QRect(QPoint(first.right() + 1, first.top()), QPoint(width() - 1, height() - 1)));
    QPalette pagePalette = pageArea_->palette();
    pagePalette.setColor(QPalette::Window, QColor::fromRgba(ui::kPageColor));
    pageArea_->setPalette(pagePalette);
    pageArea_->setAutoFillBackground(true);

    BuildSideBar();
    connectionPage_ = new ConnectionPage(context_, pageArea_);
    connectionPage_->setGeometry(pageArea_->rect());
    // Storing the Connection page in pages_ lets ShowPage hide and show it like the kept pages.
    pages_[static_cast<size_t>(Page::Connection)] = connectionPage_;
    connect(connectionPage_, &ConnectionPage::connectionRenewed, this, [this](const ConnectionRecord& record) {
        cloud_.connection = record;
        UpdateConnectionBlock();
    });
    // Builds nothing more here; ShowPage's own Build call returns at once since built_ is already
    // true.
    ShowPage(Page::Connection);
    // What arrived before the window was made.
    UpdateAccountBlock();
    UpdateConnectionBlock();
    // relayShown_ is set only for states that had a view, and the image could not be shown then
    // because the connection page did not exist yet.
    if (relayShown_) UpdateRelayState(*relayShown_);
    // A service absence reported before Build shows up on the new connection page.
    if (absence_) connectionPage_->ShowServiceProblem(AbsenceText(*absence_));
}

void MainWindow::setVisible(bool visible) {
    // Builds before Qt shows the window, so the first showEvent finds content to lay out.
    if (visible) Build();
    QWidget::setVisible(visible);
}

ConnectionPage* MainWindow::connectionPage() {
    Build();
    return connectionPage_;
}

ui::PictureButton* MainWindow::sideBarItem(Page page) {
    Build();
    return items_[static_cast<size_t>(page)];
}

void MainWindow::BuildSideBar() {
    for (const SideBarItem& item : kSideBar) {
        auto* button = new ui::PictureButton(this);
        button->setGeometry(ui::DluRect(kItemX, item.y, kItemWidth, kItemHeight));
        button->SetImage(item.image);
        // The image is two thirds of the item's height in pixels.
        button->SetImageSize(ui::DluY(kItemHeight) * 2 / 3);
        button->SetBackColor(ui::kDialogColor);
        button->SetHoverColor(ui::kPageColor);
        button->setText(Text(item.text));
        button->setCursor(Qt::PointingHandCursor);
        const Page page = item.page;
        // Each button captures its own page, so a click selects that page directly.
        connect(button, &QAbstractButton::clicked, this, [this, page] { ShowPage(page); });
        items_[static_cast<size_t>(page)] = button;
    }
}

// A slot is empty when the page was never made; otherwise the existing page is kept and left as it
// is.
void MainWindow::MakeLastingPages() {
    for (const Page page : {Page::Computers, Page::About}) {
        QPointer<QWidget>& slot = pages_[static_cast<size_t>(page)];
        if (slot) continue;
        // The kept pages are parented to the page area and start hidden until ShowPage chooses
        // them.
        slot = page == Page::About ? MakeAboutPage(context_, pageArea_) : MakeComputersPage(context_, pageArea_);
        slot->setGeometry(pageArea_->rect());
        slot->hide();
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    // Runs on every show, but MakeLastingPages creates each page only once.
    MakeLastingPages();
    QWidget::showEvent(event);
}

void MainWindow::BuildTray() {
    tray_ = new QSystemTrayIcon(QIcon(ui::ArtworkPath(kIconId)), this);
    tray_->setToolTip(Text(u"IDS_ICONNOTIFY_DEFAULT").left(kTrayTipChars));
    auto* menu = new QMenu(this);
    QAction* open = menu->addAction(Text(u"ID_POPUP_OPEN").left(kMenuTextChars), this, [this] { Open(); });
    open->setObjectName("trayOpen");
    // Exit goes through TrayExit so the tray icon is removed before everything quits.
    QAction* exit = menu->addAction(Text(u"IDS_POPUP_QUIT").left(kMenuTextChars), this, [this] { TrayExit(); });
    exit->setObjectName("trayExit");
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain single click opens; other activations such as a double click are ignored,
        // and the context menu works on its own.
        if (reason == QSystemTrayIcon::Trigger) Open();
    });
    tray_->show();
}

void MainWindow::Open() {
    // A null launcher, or one that reports failure, falls through to showing this window; when the
    // UI program did start, this window is hidden instead.
    if (parts_.launchUiApp && parts_.launchUiApp()) {
        hide();
        return;
    }
    ShowUp();
}

void MainWindow::ShowUp() {
    // Centres the window on its screen's available area only when it was hidden, so a visible
    // window stays where it was moved.
    if (!isVisible()) move(screen()->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
    VLOG_INFO("window", "main window shown");
}

void MainWindow::ShowPage(Page chosen) {
    Build();
    // The kept pages are made before the loop so the loop can set their visibility.
    if (chosen == Page::Computers || chosen == Page::About) MakeLastingPages();
    for (const SideBarItem& item : kSideBar) {
        const size_t index = static_cast<size_t>(item.page);
        items_[index]->SetBackColor(item.page == chosen ? ui::kPageColor : ui::kDialogColor);
        // On-demand pages are deleted every time, the chosen one included, so choosing Games or
        // Settings again gives a freshly made page.
        if (MadeOnDemand(item.page)) {
            if (pages_[index]) {
                pages_[index]->hide();
                // hide removes the page from view at once, while the deletion itself waits for the
                // event loop.
                pages_[index]->deleteLater();
            }
            pages_[index] = nullptr;
        } else if (pages_[index]) {
            pages_[index]->setVisible(item.page == chosen);
        }
    }
    const size_t index = static_cast<size_t>(chosen);
    // For kept pages the loop has already shown the chosen page and hidden the others.
    if (!MadeOnDemand(chosen)) return;
    QWidget* page =
        chosen == Page::Settings ? MakeSettingsPage(context_, pageArea_) : MakeGamesPage(context_, pageArea_);
    page->setGeometry(pageArea_->rect());
    page->show();
    pages_[index] = page;
}

void MainWindow::OnAccountButton() {
    // Signed in opens the profile dialog; otherwise the login dialog opens.
    if (app::SignedIn(cloud_.account)) {
        OpenProfileDialog(context_, this);
    } else {
        OpenLoginDialog(context_, this);
    }
}

void MainWindow::TrayExit() {
    tray_->hide();
    parts_.quitAll();
}

void MainWindow::ShowStatus(const QString& text) {
    // The text is stored even before Build so that Build can show it later.
    statusText_ = text;
    if (status_) status_->SetText(text);
}

void MainWindow::RemotePartyConnected(const std::u16string& name) {
    // Its own left-to-right run: a name in another script leaves the line's order alone.
    const QString shown = ui::LeftToRightRun(ui::OutsideName(name));
    // Example: a label key text plus ": " plus the wrapped name, cut to 255 characters; the
    // balloon uses name first, then the connected text.
    ShowStatus((Text(u"IDS_CONNECTED_TO") + ": " + shown).left(kStatusTextChars));
    const QString balloon = (shown + " " + Text(u"IDS_ICONNOTIFY_CONNECTED")).left(kStatusTextChars);
    tray_->showMessage(Text(u"IDS_POPUP_TITLE_NORMAL"), balloon, QSystemTrayIcon::Information);
}

void MainWindow::RemotePartyGone() { ShowStatus(Text(u"IDS_CLIENT_DISCONNECT")); }

void MainWindow::AccountInfo(const std::vector<uint8_t>& payload) {
    // The payload is applied onto the existing copy, and the block is then redrawn from it.
    app::ApplyRecordPayload(cloud_.account, payload);
    UpdateAccountBlock();
}

void MainWindow::ConnectionInfo(const std::vector<uint8_t>& payload) {
    app::ApplyRecordPayload(cloud_.connection, payload);
    UpdateConnectionBlock();
}

void MainWindow::RelayStateChanged(uint8_t state) { UpdateRelayState(state); }

void MainWindow::SettingsFetched(const SettingsRecord& settings) {
    // The settings are copied first, because the connection fields shown below are derived from
    // them.
    settings_.record() = settings;
    if (connectionPage_) connectionPage_->SettingsChanged();
    ShowSettingsOnAboutPage(context_, pages_[static_cast<size_t>(Page::About)]);
    UpdateConnectionBlock();
}

void MainWindow::ServiceStateQueried(const app::ServiceState& state) {
    // Each answer is applied only when present; any missing part leaves the earlier copy
    // untouched.
    if (state.hardwareId) cloud_.hardwareId = *state.hardwareId;
    if (state.connection) {
        cloud_.connection = *state.connection;
        UpdateConnectionBlock();
    }
    if (state.account) {
        cloud_.account = *state.account;
        UpdateAccountBlock();
    }
    if (state.relayState) UpdateRelayState(*state.relayState);
}

QString MainWindow::AbsenceText(app::ServiceAbsence absence) const {
    // Every absence other than Stopped reads as not installed.
    return Text(absence == app::ServiceAbsence::Stopped ? u"IDS_SERVICE_STOPPED" : u"IDS_SERVICE_NOT_INSTALLED");
}

void MainWindow::ServiceAbsent(app::ServiceAbsence absence) {
    // Remembered so that Build can show the problem if the window is not built yet, and so that
    // ServicePresent knows there is something to undo.
    absence_ = absence;
    const QString text = AbsenceText(absence);
    VLOG_WARN("window", "the service is missing; page and tray: %s", text.toStdString().c_str());
    if (connectionPage_) connectionPage_->ShowServiceProblem(text);
    tray_->setToolTip(text);
}

void MainWindow::ServicePresent() {
    // Does nothing unless an absence was reported first.
    if (!absence_) return;
    absence_.reset();
    const QString tip = Text(u"IDS_ICONNOTIFY_DEFAULT").left(kTrayTipChars);
    VLOG_INFO("window", "the service is there; tray: %s", tip.toStdString().c_str());
    tray_->setToolTip(tip);
    if (!connectionPage_) return;
    connectionPage_->ShowServiceBack();
    // The relay display is redrawn from the last state kept in the cloud copy.
    UpdateRelayState(cloud_.relayState);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    const QWidget* focused = QApplication::focusWidget();
    // The window counts as having the keyboard when no widget has focus or the window itself does.
    const bool own = focused == nullptr || focused == this;
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (own) {
                hide();
                return;
            }
            // A key a child passed on is marked ignored instead of hiding the window.
            event->ignore();
            return;
        default: QWidget::keyPressEvent(event);
    }
}

void MainWindow::UpdateConnectionBlock() {
    // Does nothing before Build; the fields are derived from the connection, account and settings
    // copies together.
    if (!connectionPage_) return;
    connectionPage_->ShowConnectionFields(
        app::ShownConnectionFields(cloud_.connection, cloud_.account, settings_.record()));
}

void MainWindow::UpdateAccountBlock() {
    // account_ and connectionPage_ exist only after Build, and both are used below.
    if (!built_) return;
    if (!app::SignedIn(cloud_.account)) {
        ui::SetFittedText(*account_, Text(u"IDS_LOGIN_REGISTER"));
        connectionPage_->ShowAccount(false, {});
        return;
    }
    const QString name = ui::OutsideName(app::UserName(cloud_.account));
    // The name gives way to the note, which is always shown whole.
    const QString note = cloud_.account.emailVerified == 0 ? QString(" (%1)").arg(Text(u"IDS_NOT_VERIFY")) : QString();
    ui::SetFittedText(*account_, name, note);
    // Signed in: the easy-access line is the language text followed directly by the name, cut to
    // 511 characters.
    connectionPage_->ShowAccount(true, (Text(u"IDS_GRANT_EASY_ACCESS") + name).left(kEasyAccessTextChars));
}

void MainWindow::UpdateRelayState(uint8_t state) {
    // A state without a view is neither recorded nor shown; the connection fields are refreshed in
    // either case.
    if (const std::optional<app::RelayView> view = app::RelayViewFor(state, app::SignedIn(cloud_.account))) {
        cloud_.relayState = state;
        relayShown_ = state;
        // Before Build the state is only recorded, and Build shows it later through relayShown_.
        if (!connectionPage_) return;
        connectionPage_->ShowRelayImage(view->image);
        // An empty title key leaves the current title as it is.
        if (!view->titleKey.empty()) connectionPage_->ShowRelayTitle(Text(view->titleKey));
    }
    UpdateConnectionBlock();
}

QString MainWindow::statusText() const { return statusText_; }

QString MainWindow::accountButtonText() {
    // Builds first so the account button exists to read from.
    Build();
    return account_->text();
}

}  // namespace vantric::desktop
