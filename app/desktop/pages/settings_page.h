// The settings page of the main window: host name, the LAN viewer password, the security
// and discovery choices (Connectivity, Visibility), the allow list, autostart, the remote
// desktop's resolution and the picture folder. It opens on the service's record (read off
// the GUI thread) and OK applies the page's changes over what the service holds then.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>

#include "app/desktop/pages/page_services.h"
#include "app/shell/settings_choices.h"
#include "app/shell/settings_exchange.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;

namespace vantric::desktop {

namespace ui {
class ListControl;
class PictureButton;
}  // namespace ui

class SettingsPage : public QWidget {
    Q_OBJECT

public:
    // `applied`: the record the service holds after OK, for the app's copy.
    SettingsPage(const PageServices& context, std::function<void(const SettingsRecord&)> applied,
                 QWidget* parent = nullptr);

    // The service's record arrived (or could not be read) and the page shows it.
    bool loaded() const { return loaded_; }
    bool applying() const { return applying_; }
    QString statusText() const;
    // The allow list's context menu: Delete, disabled while no row is selected.
    void FillAllowListMenu(QMenu& menu);
    void RestoreDefaults();
    void Apply();

protected:
    // Enter means OK, as in a dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Controls;
    // The page's parts in the order they are made (and tabbed through).
    void Build();
    void BuildHostName(const Controls& controls);
    void BuildSecurity(const Controls& controls);
    void BuildVisibility(const Controls& controls);
    void BuildAllowList();
    void BuildStartupAndDesktop(const Controls& controls);
    void BuildProjectorAndButtons(const Controls& controls);
    void ConnectControls();
    void Show(const SettingsRecord& record);
    void FillAllowList();
    void UpdateSecurityControls();
    // The texts of the three radios that name the allow list when it is used.
    void LabelConditionRadios();
    void Changed();
    void DeleteSelectedClients();
    app::SettingsEdits Edits() const;
    void Applied(const app::SettingsApplyResult& result);
    void SetStatus(const QString& text);

    const PageServices& context_;
    std::function<void(const SettingsRecord&)> applied_;
    bool loaded_ = false;
    bool applying_ = false;
    AllowList clients_;
    std::set<uint64_t> removedClients_;

    QWidget* content_;
    QLineEdit* hostName_;
    QButtonGroup* security_;
    QButtonGroup* condition_;
    QButtonGroup* discovery_;
    QRadioButton* allowAny_;
    QRadioButton* conditional_;
    QRadioButton* blockAll_;
    QRadioButton* needConfirm_;
    QRadioButton* needPassword_;
    QLineEdit* password_;
    QCheckBox* showCharacters_;
    QCheckBox* useAllowList_;
    ui::ListControl* allowList_;
    QCheckBox* autoStart_;
    QComboBox* resolution_;
    QLineEdit* picFolder_;
    ui::PictureButton* browse_;
    ui::PictureButton* restore_;
    ui::PictureButton* ok_;
    QLabel* status_;
};

}  // namespace vantric::desktop
