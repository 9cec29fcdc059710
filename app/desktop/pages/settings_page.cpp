/*
 * Fills the settings page from the record the service returns and sends the user's edits back;
 * both calls go through RunInBackground. Until the first read finishes, content_ and all controls
 * on it stay disabled and Apply does nothing. A failed read leaves them disabled with an
 * unreachable message. Edits to the controls call Changed, which enables OK. Apply turns the
 * controls into SettingsEdits, and Applied shows the record the service returns and hands it to
 * applied_. Clients deleted from the allow list are only kept in removedClients_ until OK sends
 * them.
 */
#include "app/desktop/pages/settings_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSysInfo>
#include <QVBoxLayout>

#include "app/desktop/pages/background_call.h"
#include "app/desktop/ui/fitted_text.h"
#include "app/desktop/ui/list_control.h"
#include "app/desktop/ui/outside_text.h"
#include "app/desktop/ui/path_field.h"
#include "app/desktop/ui/picture_button.h"
#include "app/desktop/ui/theme.h"
#include "app/shell/user_folders.h"
#include "base/utf16.h"

namespace vantric::desktop {
namespace {

constexpr int kHostNameLimit = 259;
constexpr int kButtonFontSize = 12;

QString Q(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
std::u16string U(const QString& text) { return text.toStdU16String(); }

// The Pictures folder, made when missing; empty when there is none.
QString PicturesFolder() {
    const std::optional<std::string> folder = app::XdgUserFolder("PICTURES");
    // mkpath also succeeds when the folder already exists. So the result is empty only when there
    // is no XDG entry or the folder cannot be made.
    if (!folder || !QDir().mkpath(QString::fromStdString(*folder))) return {};
    return QString::fromStdString(*folder);
}

// Names and positions a new widget and returns it, so creating, naming and placing fit in one
// expression.
template <typename T>
T* Place(T* widget, const char* name, QRect geometry) {
    widget->setObjectName(name);
    widget->setGeometry(geometry);
    return widget;
}

}  // namespace

// Makes the page's plain controls on its content widget, with their texts and places.
struct SettingsPage::Controls {
    const PageServices& context;
    QWidget* parent;

    QLabel* Label(const char16_t* key, QRect geometry) const {
        auto* l = new QLabel(context.Text(key), parent);
        l->setGeometry(geometry);
        return l;
    }
    QGroupBox* Group(const QString& title, QRect geometry) const {
        auto* g = new QGroupBox(title, parent);
        g->setGeometry(geometry);
        // The group is lowered beneath its siblings so the controls laid out inside its rectangle
        // stay above it, whatever order they were made in.
        g->lower();
        return g;
    }
    QRadioButton* Radio(const char* name, QRect geometry) const {
        return Place(new QRadioButton(parent), name, geometry);
    }
    ui::PictureButton* Button(const char* name, const char16_t* key, QRect geometry) const {
        auto* b = Place(new ui::PictureButton(parent), name, geometry);
        b->setText(context.Text(key));
        b->SetBackColor(ui::kAccentColor);
        b->SetHoverColor(ui::kAccentHoverLightColor);
        b->SetFontSize(kButtonFontSize);
        b->SetTextCentred(true);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    }
};

SettingsPage::SettingsPage(const PageServices& context, std::function<void(const SettingsRecord&)> applied,
                           QWidget* parent)
    : QWidget(parent), context_(context), applied_(std::move(applied)) {
    setWindowTitle(context_.Text(u"IDS_SETTING_TITLE"));
    setAutoFillBackground(true);
    ui::SetWindowColor(*this, ui::kPageColor);
    setFont(ui::ControlFont(kDialogFontPixels));
    Build();
    // Nothing can be edited before the service's record is shown. Any edit made earlier would be
    // overwritten by Show, and Apply needs loaded_ to be set.
    content_->setEnabled(false);
    const bool started = RunInBackground<std::optional<SettingsRecord>>(
        this, "settings read", [&service = context_.service] { return app::FetchSettings(service); },
        [this](std::optional<SettingsRecord> record) {
            // loaded_ marks the read as finished whether or not a record came back. Only when a
            // record arrives are the controls filled and enabled.
            loaded_ = true;
            if (!record) return SetStatus(context_.Text(u"IDS_SERVICE_UNREACHABLE"));
            Show(*record);
            content_->setEnabled(true);
        });
    if (!started) {
        loaded_ = true;
        SetStatus(context_.Text(u"IDS_SERVICE_UNREACHABLE"));
    }
}

// content_ fills the page through a margin-free layout and parents every control, so one
// setEnabled call on it switches them all. BuildSecurity must run before BuildVisibility, because
// LabelConditionRadios there sets the texts of needConfirm_, needPassword_ and blockAll_.
// ConnectControls runs last because it uses every control built before it.
void SettingsPage::Build() {
    content_ = new QWidget(this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(content_);
    const Controls controls{context_, content_};
    BuildHostName(controls);
    BuildSecurity(controls);
    BuildVisibility(controls);
    BuildAllowList();
    BuildStartupAndDesktop(controls);
    BuildProjectorAndButtons(controls);
    ConnectControls();
}

void SettingsPage::BuildHostName(const Controls& controls) {
    QWidget* c = content_;
    controls.Label(u"IDS_HOST_NAME", ui::DluRect(7, 19, 67, 8));
    hostName_ = Place(new QLineEdit(c), "hostName", ui::DluRect(76, 17, 149, 14));
    hostName_->setMaxLength(kHostNameLimit);
}

void SettingsPage::BuildSecurity(const Controls& controls) {
    QWidget* c = content_;
    controls.Group(QString("%1 - %2").arg(context_.Text(u"IDS_SECURITY"), context_.Text(u"IDS_LOCAL_CONNECTION")),
                   ui::DluRect(7, 38, 377, 141));
    auto* frame = new QFrame(c);
    frame->setFrameShape(QFrame::Box);
    frame->setGeometry(ui::DluRect(16, 63, 175, 73));
    frame->lower();
    allowAny_ = controls.Radio("allowAny", ui::DluRect(19, 51, 175, 10));
    allowAny_->setText(context_.Text(u"IDS_ALLOWANY"));
    conditional_ = controls.Radio("conditional", ui::DluRect(19, 62, 120, 10));
    conditional_->setText(context_.Text(u"IDS_CONNDITIONALCONNECT"));
    // Sits on the frame's top line like a group title: as wide as its text, and opaque.
    conditional_->resize(conditional_->sizeHint().width(), conditional_->height());
    conditional_->setAutoFillBackground(true);
    conditional_->raise();
    needConfirm_ = controls.Radio("needConfirm", ui::DluRect(28, 74, 162, 10));
    needPassword_ = controls.Radio("needPassword", ui::DluRect(28, 88, 160, 17));
    controls.Label(u"IDS_PSW", ui::DluRect(30, 108, 42, 8));
    password_ = Place(new QLineEdit(c), "password", ui::DluRect(76, 106, 106, 14));
    // When typing goes past kLanPasswordMaxChars, the field rejects the character and raises
    // inputRejected. ConnectControls answers that with the status message.
    password_->setMaxLength(static_cast<int>(app::kLanPasswordMaxChars));
    password_->setEchoMode(QLineEdit::Password);
    password_->setToolTip(context_.Text(u"IDS_LAN_PASSWORD_INVALID"));
    showCharacters_ =
        Place(new QCheckBox(context_.Text(u"IDS_SHOWCHARACTERS"), c), "showCharacters", ui::DluRect(76, 123, 100, 12));
    blockAll_ = controls.Radio("blockAll", ui::DluRect(19, 151, 162, 10));

    // There are two separate button groups. security_ makes the three top choices exclusive and
    // condition_ makes the two sub-choices exclusive, so a sub-choice stays checked while Allow
    // any or Block all is chosen. Each button's id is its enum value, which checkedId and button()
    // convert back and forth.
    security_ = new QButtonGroup(this);
    security_->addButton(allowAny_, static_cast<int>(app::SecurityChoice::AllowAny));
    security_->addButton(conditional_, static_cast<int>(app::SecurityChoice::Conditional));
    security_->addButton(blockAll_, static_cast<int>(app::SecurityChoice::BlockAll));
    condition_ = new QButtonGroup(this);
    condition_->addButton(needConfirm_, static_cast<int>(app::ConditionChoice::Confirm));
    condition_->addButton(needPassword_, static_cast<int>(app::ConditionChoice::Password));
}

void SettingsPage::BuildVisibility(const Controls& controls) {
    QWidget* c = content_;
    discovery_ = new QButtonGroup(this);
    // One row per visibility radio: its object name, its text key, the VisibilityMode used as its
    // id in discovery_, and its top edge in dialog units.
    const struct {
        const char* name;
        const char16_t* key;
        VisibilityMode mode;
        int y;
    } discoveryItems[] = {
        {"visibleAll", u"IDS_DISCOVERYITEM_ALL", VisibilityMode::Everyone, 56},
        {"visibleAllowList", u"IDS_DISCOVERYITEM_ONLYALLOWLIST", VisibilityMode::AllowListOnly, 69},
        {"invisible", u"IDS_DISCOVERYITEM_INSIVIBLE", VisibilityMode::Hidden, 83},
    };
    for (const auto& item : discoveryItems) {
        QRadioButton* button = controls.Radio(item.name, ui::DluRect(208, item.y, 171, 10));
        button->setText(context_.Text(item.key));
        discovery_->addButton(button, static_cast<int>(item.mode));
    }
    useAllowList_ =
        Place(new QCheckBox(context_.Text(u"IDS_ENABLEALLOWLIST"), c), "useAllowList", ui::DluRect(208, 104, 123, 10));
    LabelConditionRadios();
}

void SettingsPage::BuildAllowList() {
    QWidget* c = content_;
    allowList_ = Place(new ui::ListControl(c), "allowList", ui::DluRect(208, 115, 164, 53));
    allowList_->setColumnCount(2);
    allowList_->setHeaderLabels({context_.Text(u"IDS_ALLOWLIST_NAME"), context_.Text(u"IDS_ALLOWLIST_ID")});
    allowList_->header()->setDefaultAlignment(Qt::AlignCenter);
    // The names take what the ids leave: both columns show without scrolling sideways.
    allowList_->header()->setStretchLastSection(false);
    allowList_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    allowList_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    allowList_->setRootIsDecorated(false);
    allowList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    allowList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    allowList_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(allowList_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu is built on each request, so Delete is enabled only when rows are selected at
        // that moment. exec blocks until the menu closes, so the menu on the stack outlives its
        // use.
        QMenu menu(this);
        FillAllowListMenu(menu);
        menu.exec(allowList_->viewport()->mapToGlobal(at));
    });
}

void SettingsPage::BuildStartupAndDesktop(const Controls& controls) {
    QWidget* c = content_;
    controls.Group(context_.Text(u"IDS_STARTUP"), ui::DluRect(7, 186, 184, 33));
    autoStart_ =
        Place(new QCheckBox(context_.Text(u"IDS_SETTING_AUTOSTARTUP"), c), "autoStart", ui::DluRect(19, 198, 162, 12));
    controls.Group(context_.Text(u"IDS_REMOTE_DESKTOP"), ui::DluRect(208, 186, 177, 33));
    controls.Label(u"IDS_VIDEO_EFFECT", ui::DluRect(218, 200, 59, 8));
    resolution_ = Place(new QComboBox(c), "resolution", ui::DluRect(288, 198, 84, 14));
    // The combo's items are in the same order as kResolutionItems, so a combo index is a table
    // index in both Show and Edits.
    for (std::u16string_view item : app::kResolutionItems) resolution_->addItem(Q(item));
}

void SettingsPage::BuildProjectorAndButtons(const Controls& controls) {
    QWidget* c = content_;
    controls.Group(context_.Text(u"IDS_PROJECTOR"), ui::DluRect(7, 232, 184, 44));
    controls.Label(u"IDS_PICSAVE_LOC", ui::DluRect(13, 243, 154, 8));
    picFolder_ = Place(new ui::PathField(c), "picFolder", ui::DluRect(13, 256, 123, 14));

    browse_ = controls.Button("browse", u"IDS_PICSAVE_BROWSE", ui::DluRect(140, 255, 50, 14));
    restore_ = controls.Button("restore", u"IDS_RESTOREDEFAULT", ui::DluRect(208, 259, 90, 14));
    ok_ = controls.Button("ok", u"IDS_POPUP_BTN_OK", ui::DluRect(313, 259, 64, 14));
    status_ = Place(new QLabel(c), "status", ui::DluRect(7, 280, 377, 10));
    status_->setStyleSheet(QString("color: %1;").arg(QColor(ui::kErrorColor).name()));
}

void SettingsPage::ConnectControls() {
    // clicked is raised by the user and not by setChecked, so Show and RestoreDefaults do not pass
    // through here. Each click works out again which controls are enabled before it marks the page
    // changed.
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(allowAny_), static_cast<QAbstractButton*>(conditional_),
          static_cast<QAbstractButton*>(blockAll_), static_cast<QAbstractButton*>(needConfirm_),
          static_cast<QAbstractButton*>(needPassword_), static_cast<QAbstractButton*>(useAllowList_)})
        connect(b, &QAbstractButton::clicked, this, [this] {
            UpdateSecurityControls();
            Changed();
        });
    connect(showCharacters_, &QCheckBox::toggled, this,
            [this](bool show) { password_->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password); });
    connect(discovery_, &QButtonGroup::buttonClicked, this, &SettingsPage::Changed);
    connect(autoStart_, &QCheckBox::clicked, this, &SettingsPage::Changed);
    connect(resolution_, &QComboBox::activated, this, &SettingsPage::Changed);
    // textEdited, unlike textChanged, is not raised by setText, so filling these fields in Show
    // does not count as a change.
    connect(hostName_, &QLineEdit::textEdited, this, &SettingsPage::Changed);
    connect(password_, &QLineEdit::textEdited, this, &SettingsPage::Changed);
    // A character beyond the password's room is not taken: say why.
    connect(password_, &QLineEdit::inputRejected, this,
            [this] { SetStatus(context_.Text(u"IDS_LAN_PASSWORD_INVALID")); });
    // textChanged is raised by setText too, including from Browse, Show and RestoreDefaults. Show
    // disables OK again at its end for this reason.
    connect(picFolder_, &QLineEdit::textChanged, this, &SettingsPage::Changed);
    connect(browse_, &QAbstractButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, {}, picFolder_->text());
        if (!folder.isEmpty()) picFolder_->setText(folder);
    });
    connect(restore_, &QAbstractButton::clicked, this, &SettingsPage::RestoreDefaults);
    connect(ok_, &QAbstractButton::clicked, this, &SettingsPage::Apply);
}

// The record's password is shown as unmodified, so Edits sends no password unless the user types
// one or RestoreDefaults makes one. Connectivity or visibility values that map to no radio leave
// those radios as they were.
void SettingsPage::Show(const SettingsRecord& record) {
    const SettingsCore& core = record.core;
    hostName_->setText(Q(FieldText(core.szHostName)));
    password_->setText(
        QString::fromLatin1(FieldText(core.szPsw).data(), static_cast<qsizetype>(FieldText(core.szPsw).size())));
    password_->setModified(false);
    if (const std::optional<app::SecurityRadios> radios = app::RadiosFor(core.Connectivity)) {
        security_->button(static_cast<int>(radios->security))->setChecked(true);
        condition_->button(static_cast<int>(radios->condition))->setChecked(true);
        useAllowList_->setChecked(radios->allowList);
    }
    if (const std::optional<VisibilityMode> mode = app::CheckedVisibility(core.Visibility))
        discovery_->button(static_cast<int>(*mode))->setChecked(true);
    // A new record replaces the client list and drops any deletions still pending.
    clients_ = record.allowList;
    removedClients_.clear();
    FillAllowList();
    autoStart_->setChecked(core.bAutoStartup != 0);
    const std::optional<int> item = app::ResolutionIndexFor(FieldText(core.remoteDesktopEffect));
    // -1 means the effect is not in kResolutionItems. The combo then shows nothing, and Edits
    // leaves the effect out.
    resolution_->setCurrentIndex(item.value_or(-1));
    QString pictures = Q(FieldText(record.folders.szPicSavePath));
    // An empty stored path is shown as the user's Pictures folder, which may itself be empty.
    if (pictures.isEmpty()) pictures = PicturesFolder();
    picFolder_->setText(pictures);
    UpdateSecurityControls();
    // This comes last because setText on picFolder_ above has already called Changed and enabled
    // OK.
    ok_->setEnabled(false);
}

void SettingsPage::FillAllowList() {
    allowList_->clear();
    for (const ClientRecord& client : clients_) {
        // Rows deleted since the last Show are left out here but stay in clients_. Show clears
        // removedClients_, so a new record brings them back.
        if (removedClients_.count(client.clientId)) continue;
        auto* row = new QTreeWidgetItem(allowList_);
        row->setText(0, ui::OutsideName(FieldText(client.name)));
        // The id is shown in lowercase hex, zero-padded to at least eight digits. For example 0x1f
        // gives 0000001f, and an id wider than 32 bits shows all its digits.
        row->setText(1, QString::asprintf("%.8llx", static_cast<unsigned long long>(client.clientId)));
        row->setTextAlignment(0, Qt::AlignCenter);
        row->setTextAlignment(1, Qt::AlignCenter);
        row->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(client.clientId));
    }
}

// Picks the text for needConfirm_, needPassword_ and blockAll_ that matches whether the allow-list
// box is checked.
void SettingsPage::LabelConditionRadios() {
    const bool withList = useAllowList_->isChecked();
    ui::SetWrappedText(*needConfirm_,
                       context_.Text(withList ? u"IDS_NEEDCONFIRM_ENABLEALLOWLIST" : u"IDS_NEEDCONFIRM"));
    ui::SetWrappedText(*needPassword_, context_.Text(withList ? u"IDS_NEEDPSW_ENABLEALLOWLIST" : u"IDS_NEEDPSW"));
    ui::SetWrappedText(*blockAll_,
                       context_.Text(withList ? u"IDS_BLOCKANYCONNECTION_ENABLEALLOWLIST" : u"IDS_BLOCKANYCONNECTION"));
}

// The password controls first follow needPassword_, and then the top choice overrides them. Allow
// any disables every sub-control. Conditional enables the two condition radios and the allow-list
// box but keeps the password rule. Block all disables everything except the allow-list box. For
// example, Block all with Password checked first enables the field and then disables it again.
void SettingsPage::UpdateSecurityControls() {
    LabelConditionRadios();
    const bool passwordChosen = needPassword_->isChecked();
    password_->setEnabled(passwordChosen);
    showCharacters_->setEnabled(passwordChosen);
    if (allowAny_->isChecked()) {
        for (QWidget* w : {static_cast<QWidget*>(needConfirm_), static_cast<QWidget*>(needPassword_),
                           static_cast<QWidget*>(password_), static_cast<QWidget*>(showCharacters_),
                           static_cast<QWidget*>(useAllowList_)})
            w->setEnabled(false);
    } else if (conditional_->isChecked()) {
        for (QWidget* w : {static_cast<QWidget*>(needConfirm_), static_cast<QWidget*>(needPassword_),
                           static_cast<QWidget*>(useAllowList_)})
            w->setEnabled(true);
    } else if (blockAll_->isChecked()) {
        for (QWidget* w : {static_cast<QWidget*>(needConfirm_), static_cast<QWidget*>(needPassword_),
                           static_cast<QWidget*>(password_), static_cast<QWidget*>(showCharacters_)})
            w->setEnabled(false);
        useAllowList_->setEnabled(true);
    }
}

void SettingsPage::Changed() {
    // OK stays disabled while an apply is pending; Applied and Show set its state afterwards.
    if (!applying_) ok_->setEnabled(true);
}

void SettingsPage::FillAllowListMenu(QMenu& menu) {
    QAction* remove = menu.addAction(context_.Text(u"IDS_DELETE"), this, &SettingsPage::DeleteSelectedClients);
    remove->setObjectName("delete");
    remove->setEnabled(!allowList_->selectedItems().isEmpty());
}

// Deleting only records the ids and redraws the list. Nothing is sent until OK passes
// removedClients_ in the edits.
void SettingsPage::DeleteSelectedClients() {
    const QList<QTreeWidgetItem*> selected = allowList_->selectedItems();
    if (selected.isEmpty()) return;
    for (const QTreeWidgetItem* row : selected) removedClients_.insert(row->data(0, Qt::UserRole).toULongLong());
    FillAllowList();
    Changed();
}

// Sets the controls to their defaults without sending anything. Changed at the end enables OK, and
// the user must still press it.
void SettingsPage::RestoreDefaults() {
    // The radios of the mode a fresh installation stores.
    const app::SecurityRadios radios = *app::RadiosFor(ConnectivityMode::NeedConfirm);
    security_->button(static_cast<int>(radios.security))->setChecked(true);
    condition_->button(static_cast<int>(radios.condition))->setChecked(true);
    useAllowList_->setChecked(radios.allowList);
    showCharacters_->setChecked(false);
    discovery_->button(static_cast<int>(VisibilityMode::Everyone))->setChecked(true);
    autoStart_->setChecked(true);
    // A newly made password is marked modified so that Edits sends it. If none is made, the field
    // keeps its current text.
    if (const std::optional<std::string> fresh = app::NewLanPassword()) {
        password_->setText(QString::fromStdString(*fresh));
        password_->setModified(true);
    }
    hostName_->setText(QSysInfo::machineHostName());
    picFolder_->setText(PicturesFolder());
    UpdateSecurityControls();
    Changed();
}

// Host name, picture folder, autostart and removed clients are always included. The password is
// included only when modified, and connectivity only when a top radio is checked (checkedId is -1
// otherwise). The condition is read directly from needPassword_.
app::SettingsEdits SettingsPage::Edits() const {
    app::SettingsEdits edits;
    edits.hostName = U(hostName_->text());
    if (password_->isModified()) edits.lanPassword = password_->text().toStdString();
    if (security_->checkedId() >= 0) {
        app::SecurityRadios radios;
        radios.security = static_cast<app::SecurityChoice>(security_->checkedId());
        radios.condition = needPassword_->isChecked() ? app::ConditionChoice::Password : app::ConditionChoice::Confirm;
        radios.allowList = useAllowList_->isChecked();
        edits.connectivity = app::ConnectivityFor(radios);
    }
    if (discovery_->checkedId() >= 0) edits.visibility = static_cast<VisibilityMode>(discovery_->checkedId());
    if (resolution_->currentIndex() >= 0)
        edits.remoteDesktopEffect = std::u16string(app::kResolutionItems[resolution_->currentIndex()]);
    edits.picSavePath = U(picFolder_->text());
    edits.autoStart = autoStart_->isChecked();
    edits.removedClients = removedClients_;
    return edits;
}

void SettingsPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Apply();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsPage::Apply() {
    // Does nothing while an apply is pending or before the first read has finished.
    if (applying_ || !loaded_) return;
    const bool passwordMode = needPassword_->isChecked() && !allowAny_->isChecked() && !blockAll_->isChecked();
    const QByteArray password = password_->text().toUtf8();
    const bool storable =
        app::IsStorableLanPassword(std::string_view(password.constData(), static_cast<size_t>(password.size())));
    // A password that cannot be stored blocks the apply when it would be sent (it was modified) or
    // when it is needed (password mode). For example, an unmodified stored password with Confirm
    // chosen passes, because it is neither sent nor used.
    if (!storable && (password_->isModified() || passwordMode))
        return SetStatus(context_.Text(u"IDS_LAN_PASSWORD_INVALID"));
    applying_ = true;
    ok_->setEnabled(false);
    SetStatus({});
    const app::SettingsEdits edits = Edits();
    // edits is captured by value, so the background call works on its own copy. The PageServices
    // it references outlives the pages.
    const PageServices& context = context_;
    const bool started = RunInBackground<app::SettingsApplyResult>(
        this, "settings apply",
        [&context, edits] { return app::ApplySettings(context.service, edits, context.autostart); },
        [this](app::SettingsApplyResult result) { Applied(result); });
    // When the call could not be started, a default-constructed result goes through Applied in
    // place of the call's answer.
    if (!started) {
        app::SettingsApplyResult failed;
        Applied(failed);
    }
}

void SettingsPage::Applied(const app::SettingsApplyResult& result) {
    applying_ = false;
    // When the service is unreachable, the user's edits stay on screen with OK enabled and the
    // password still marked modified, so pressing OK again resends all of it.
    if (result.status == app::SettingsApplyStatus::ServiceUnreachable) {
        SetStatus(context_.Text(u"IDS_SERVICE_UNREACHABLE"));
        ok_->setEnabled(true);
        return;
    }
    // The autostart warning stays visible because Show below does not touch the status line. The
    // rest of the record is still shown and passed on.
    if (result.status == app::SettingsApplyStatus::AutostartNotChanged)
        SetStatus(context_.Text(u"IDS_SETTINGS_AUTOSTART_FAILED"));
    password_->setModified(false);
    Show(result.record);
    // applied_ receives the record the service returned, after the page has shown it.
    if (applied_) applied_(result.record);
}

QString SettingsPage::statusText() const { return status_->text(); }

void SettingsPage::SetStatus(const QString& text) { status_->setText(text); }

}  // namespace vantric::desktop
