/*
 * Puts an OK/Cancel question to the user in a Qt message box.
 */
#include "app/desktop/prompt.h"

#include <QMessageBox>

namespace vantric::desktop {

bool MessageBoxPrompt::AskOkCancel(QWidget* parent, const QString& text) {
    // OK is the default button; any other answer returns false.
    return QMessageBox::question(parent, "Vantric", text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) ==
           QMessageBox::Ok;
}

}  // namespace vantric::desktop
