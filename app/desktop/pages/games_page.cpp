/*
 * Lists emulators on a background thread, then gives each record an EmulatorPage tab and adds a
 * trailing "+" tab; choosing "+" inserts a blank EmulatorPage in front of it. Each EmulatorPage
 * edits one record and saves or removes it on a background thread, and its buttons stay disabled
 * while a request runs. A successful removal emits removed, which GamesPage handles by dropping
 * that tab. pages_ stays aligned with the tab indexes, so the "+" tab is always at index
 * pages_.size(). The updating_ flag stops tab changes made by the code itself from re-entering
 * UpdateSelection.
 */
#include "app/desktop/pages/games_page.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <optional>

#include "app/desktop/pages/background_call.h"
#include "app/desktop/ui/theme.h"
#include "app/shell/emulator_requests.h"
#include "base/utf16.h"

namespace vantric::desktop {
namespace {

// Title of the last tab; choosing it adds a new emulator.
constexpr char kPlusTab[] = "+";
constexpr char kMissingText[] = "Please fill the required data!";
constexpr char kNoRomPlaceholder[] = "Command line must contain at least one $(ROM)!";
constexpr char kConfirmRemoval[] = "Are you sure to remove this emulator?";
// Each line edit accepts at most this many characters.
constexpr int kFieldLimit = 259;

QString Q(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

// A blank record with an empty key whose command line starts as the ROM placeholder.
Emulator NewRecord() { return {u"", u"", u"", u"", std::u16string(app::kRomPlaceholder)}; }

}  // namespace

EmulatorPage::EmulatorPage(const PageServices& context, Emulator record, QWidget* parent)
    : QWidget(parent), context_(context), record_(std::move(record)) {
    const auto label = [this](const QString& text, QRect geometry) {
        auto* l = new QLabel(text, this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setGeometry(geometry);
    };
    const auto edit = [this](const char* name, QRect geometry) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setMaxLength(kFieldLimit);
        e->setGeometry(geometry);
        return e;
    };
    const auto button = [this](const QString& text, const char* name, QRect geometry) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setGeometry(geometry);
        return b;
    };
    label(context_.Text(u"IDS_SERVER_NAME"), ui::DluRect(9, 15, 52, 8));
    name_ = edit("name", ui::DluRect(67, 12, 176, 14));
    save_ = button(context_.Text(u"IDS_SAVE"), "save", ui::DluRect(251, 12, 50, 14));
    remove_ = button(context_.Text(u"IDS_REMOVE"), "remove", ui::DluRect(312, 12, 50, 14));
    label(context_.Text(u"IDS_EMULATOR_EXECUTABLE"), ui::DluRect(9, 36, 53, 8));
    program_ = edit("program", ui::DluRect(67, 34, 240, 14));
    // The program and ROM folder fields are filled only through the browse dialogs.
    program_->setEnabled(false);
    QPushButton* browseProgram =
        button(context_.Text(u"IDS_PICSAVE_BROWSE"), "browseProgram", ui::DluRect(312, 34, 50, 14));
    label(context_.Text(u"IDS_EMULATOR_ROM"), ui::DluRect(9, 59, 53, 8));
    romFolder_ = edit("romFolder", ui::DluRect(67, 56, 240, 14));
    romFolder_->setEnabled(false);
    QPushButton* browseRoms = button(context_.Text(u"IDS_PICSAVE_BROWSE"), "browseRoms", ui::DluRect(312, 56, 50, 14));
    label(context_.Text(u"IDS_EMULATOR_COMMAND"), ui::DluRect(9, 80, 53, 8));
    command_ = edit("command", ui::DluRect(67, 78, 240, 14));
    roms_ = new QTreeWidget(this);
    roms_->setObjectName("roms");
    roms_->setGeometry(ui::DluRect(18, 100, 348, 174));
    roms_->setColumnCount(2);
    roms_->setHeaderLabels({"ID", context_.Text(u"IDS_ALLOWLIST_NAME")});
    roms_->setColumnWidth(0, 100);
    roms_->setColumnWidth(1, 620);
    roms_->setRootIsDecorated(false);
    roms_->setSelectionBehavior(QAbstractItemView::SelectRows);

    // The fields are filled before any signal is connected, so this initial fill neither marks the
    // page changed nor enables Save.
    name_->setText(Q(record_.displayName));
    program_->setText(Q(record_.exePath));
    romFolder_->setText(Q(record_.romPath));
    command_->setText(Q(record_.commandLine));
    ListRoms();
    save_->setEnabled(false);

    // changed_ is recorded even while busy, so SetBusy(false) can enable Save afterwards.
    const auto enableSave = [this] {
        changed_ = true;
        if (!busy_) save_->setEnabled(true);
    };
    // textEdited fires only for typing, so the later setText calls are not counted as edits.
    connect(name_, &QLineEdit::textEdited, this, enableSave);
    connect(command_, &QLineEdit::textEdited, this, enableSave);
    // The ROM folder is set from code by the browse dialog, so textChanged is what catches it; the
    // list is redrawn and Save enabled.
    connect(romFolder_, &QLineEdit::textChanged, this, [this, enableSave] {
        ListRoms();
        enableSave();
    });
    connect(browseProgram, &QPushButton::clicked, this, [this, enableSave] {
        const QString file =
            QFileDialog::getOpenFileName(this, {}, program_->text(), context_.Text(u"IDS_EXECUTABLE_FILE") + " (*)");
        // A cancelled dialog returns an empty name and leaves the field as it is.
        if (file.isEmpty()) return;
        program_->setText(file);
        enableSave();
    });
    connect(browseRoms, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, {}, romFolder_->text());
        if (!folder.isEmpty()) romFolder_->setText(folder);
    });
    connect(save_, &QPushButton::clicked, this, &EmulatorPage::Save);
    connect(remove_, &QPushButton::clicked, this, &EmulatorPage::Remove);
}

Emulator EmulatorPage::Form() const {
    // The key always comes from record_; every other field is read from the edits.
    return {record_.keyName, name_->text().toStdU16String(), program_->text().toStdU16String(),
            romFolder_->text().toStdU16String(), command_->text().toStdU16String()};
}

void EmulatorPage::ListRoms() {
    const std::u16string folder = romFolder_->text().toStdU16String();
    // An empty folder leaves the current list as it is rather than clearing it.
    if (folder.empty()) return;
    roms_->clear();
    int number = 0;
    for (const std::u16string& name : app::RomFolderEntries(folder)) {
        auto* row = new QTreeWidgetItem(roms_);
        // Rows are numbered from 1 in the order RomFolderEntries returns them.
        row->setText(0, QString::number(++number));
        row->setText(1, Q(name));
    }
}

void EmulatorPage::SetRemovable(bool removable) {
    removable_ = removable;
    // Remove is enabled only when the page is removable and no request is running.
    remove_->setEnabled(removable_ && !busy_);
}

void EmulatorPage::SetBusy(bool busy) {
    busy_ = busy;
    remove_->setEnabled(removable_ && !busy_);
    // Save stays enabled after a request only when unsaved edits remain.
    save_->setEnabled(!busy_ && changed_);
}

void EmulatorPage::Save() {
    if (busy_) return;
    const Emulator form = Form();
    // A form that fails the check shows its message and sends nothing.
    switch (app::CheckEmulatorForm(form)) {
        case app::EmulatorFormCheck::MissingText: context_.Ask(this, kMissingText, false); return;
        case app::EmulatorFormCheck::NoRomPlaceholder: context_.Ask(this, kNoRomPlaceholder, false); return;
        case app::EmulatorFormCheck::Ok: break;
    }
    SetBusy(true);
    app::ServiceLink& service = context_.service;
    // The record as last saved goes along with the new form.
    const Emulator saved = record_;
    const auto done = [this](std::optional<Emulator> result) {
        // On failure record_ and changed_ stay as they were, so Save is enabled again once the
        // page is no longer busy.
        if (result) {
            record_ = *result;
            changed_ = false;
        }
        SetBusy(false);
    };
    // If the thread cannot start, done runs at once with nothing, which only ends the busy state.
    if (!RunInBackground<std::optional<Emulator>>(
            this, "emulator save", [&service, saved, form] { return app::SaveEmulator(service, saved, form); }, done))
        done(std::nullopt);
}

void EmulatorPage::Remove() {
    // Removal waits for the user to confirm, and a busy page ignores the click.
    if (busy_ || !context_.Ask(this, kConfirmRemoval, true)) return;
    SetBusy(true);
    app::ServiceLink& service = context_.service;
    const std::u16string key = record_.keyName;
    const auto done = [this](app::EmulatorRemoval result) {
        SetBusy(false);
        // removed is emitted only after the busy state ends, and only when the service reported
        // the record removed.
        if (result == app::EmulatorRemoval::Removed) emit removed(this);
    };
    if (!RunInBackground<app::EmulatorRemoval>(
            this, "emulator removal", [&service, key] { return app::RemoveEmulator(service, key); }, done))
        done(app::EmulatorRemoval::NotSent);
}

GamesPage::GamesPage(const PageServices& context, QWidget* parent) : QWidget(parent), context_(context) {
    setWindowTitle(context_.Text(u"IDS_GAMES"));
    setAutoFillBackground(true);
    ui::SetWindowColor(*this, ui::kPageColor);
    setFont(ui::ControlFont(kDialogFontPixels));
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("tabs");
    tabs_->setGeometry(ui::DluRect(7, 7, 383, 296));
    connect(tabs_, &QTabWidget::currentChanged, this, &GamesPage::UpdateSelection);
    const auto done = [this](std::optional<std::vector<Emulator>> list) {
        // A missing list is treated as an empty one; Open then leaves only the "+" tab, and
        // UpdateSelection turns that into one new emulator tab.
        Open(list.value_or(std::vector<Emulator>{}));
    };
    if (!RunInBackground<std::optional<std::vector<Emulator>>>(
            this, "emulator list", [&service = context_.service] { return app::ListEmulators(service); }, done))
        done(std::nullopt);
}

void GamesPage::Open(const std::vector<Emulator>& list) {
    // updating_ keeps currentChanged, fired by these inserts, from running UpdateSelection before
    // the list is complete.
    updating_ = true;
    for (const Emulator& record : list) AddPage(record, tabs_->count());
    tabs_->addTab(new QWidget(tabs_), kPlusTab);
    tabs_->setCurrentIndex(0);
    updating_ = false;
    // Until this is set, UpdateSelection does nothing, so the tab that starts out current cannot
    // add a page early.
    loaded_ = true;
    UpdateSelection();
}

void GamesPage::AddPage(const Emulator& record, int index) {
    auto* page = new EmulatorPage(context_, record, tabs_);
    connect(page, &EmulatorPage::removed, this, &GamesPage::RemovePage);
    // Inserting into pages_ and the tabs at the same index keeps the two aligned.
    pages_.insert(pages_.begin() + index, page);
    tabs_->insertTab(index, page, Q(record.displayName));
}

void GamesPage::UpdateSelection() {
    if (updating_ || !loaded_) return;
    updating_ = true;
    const int selected = tabs_->currentIndex();
    // Example: with records A and B the tabs are A, B, +; choosing index 2 inserts a new page
    // there, and the "+" tab moves to 3.
    if (selected == static_cast<int>(pages_.size())) {
        AddPage(NewRecord(), selected);
        tabs_->setTabText(selected, context_.Text(u"IDS_NEW_EMULATOR"));
        // Makes the inserted page current rather than the "+" tab that now follows it.
        tabs_->setCurrentIndex(selected);
    }
    // Remove is allowed only while more than one emulator page exists.
    for (EmulatorPage* page : pages_) page->SetRemovable(pages_.size() > 1);
    updating_ = false;
}

void GamesPage::RemovePage(EmulatorPage* page) {
    const auto at = std::find(pages_.begin(), pages_.end(), page);
    if (at == pages_.end()) return;
    const int index = static_cast<int>(at - pages_.begin());
    updating_ = true;
    pages_.erase(at);
    // The "+" tab needs no change since it moves down along with pages_.size().
    tabs_->removeTab(index);
    // Deletion is deferred because this runs inside the page's own removed emission.
    page->deleteLater();
    // Selects the tab before the removed one, or the first tab; UpdateSelection then refreshes the
    // removable flags, so a single remaining page has its Remove disabled.
    tabs_->setCurrentIndex(std::max(index - 1, 0));
    updating_ = false;
    UpdateSelection();
}

}  // namespace vantric::desktop
