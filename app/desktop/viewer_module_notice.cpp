/*
 * Builds the warning text on the calling thread and queues a non-modal box on the GUI thread. The
 * box is only shown, not waited for, and WA_DeleteOnClose frees it once the user closes it.
 */
#include "app/desktop/viewer_module_notice.h"

#include <QMessageBox>

#include "app/desktop/ui/gui_hand_over.h"

namespace vantric::desktop {

void ShowViewerModuleUnavailable(const std::string& path) {
    const QString text = QString("The remote-desktop viewer cannot start: %1 cannot be loaded. Reinstall Vantric.")
                             .arg(QString::fromStdString(path));
    ui::RunOnGuiThread([text] {
        auto* box = new QMessageBox(QMessageBox::Warning, "Vantric", text, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    });
}

}  // namespace vantric::desktop
