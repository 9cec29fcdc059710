// The games page of the main window: a tab per emulator the service knows and a last tab
// "+" that opens a new one. Each tab edits an emulator's name, program, ROM folder (whose
// entries it lists) and command line; Save and Remove go to the service off the GUI thread.
#pragma once

#include <QWidget>

#include <vector>

#include "app/desktop/pages/page_services.h"
#include "common/settings/emulator_record.h"

class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace vantric::desktop {

class EmulatorPage : public QWidget {
    Q_OBJECT

public:
    EmulatorPage(const PageServices& context, Emulator record, QWidget* parent = nullptr);

    const Emulator& record() const { return record_; }
    bool busy() const { return busy_; }
    void SetRemovable(bool removable);
    void Save();
    void Remove();

signals:
    // The service no longer has this emulator: the page is to go.
    void removed(EmulatorPage* page);

private:
    Emulator Form() const;
    void ListRoms();
    void SetBusy(bool busy);

    const PageServices& context_;
    Emulator record_;  // as the service has it; an empty key until the first save
    bool busy_ = false;
    bool removable_ = true;
    bool changed_ = false;
    QLineEdit* name_;
    QLineEdit* program_;
    QLineEdit* romFolder_;
    QLineEdit* command_;
    QPushButton* save_;
    QPushButton* remove_;
    QTreeWidget* roms_;
};

class GamesPage : public QWidget {
    Q_OBJECT

public:
    explicit GamesPage(const PageServices& context, QWidget* parent = nullptr);

    // The service's list arrived (or could not be read) and the tabs show it.
    bool loaded() const { return loaded_; }
    const std::vector<EmulatorPage*>& pages() const { return pages_; }
    QTabWidget* tabs() const { return tabs_; }

private:
    void Open(const std::vector<Emulator>& list);
    void AddPage(const Emulator& record, int index);
    void UpdateSelection();
    void RemovePage(EmulatorPage* page);

    const PageServices& context_;
    QTabWidget* tabs_;
    std::vector<EmulatorPage*> pages_;
    bool loaded_ = false;
    bool updating_ = false;
};

}  // namespace vantric::desktop
