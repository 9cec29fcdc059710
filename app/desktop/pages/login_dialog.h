// The sign-in dialog: e-mail and password checked as the user types, ServiceOp::Login sent
// off the GUI thread, the service's answer shown, closed once signed in. The service then
// sends the new account to the app itself.
#pragma once

#include <QDialog>

#include <string>

#include "app/desktop/pages/page_services.h"
#include "app/shell/account_requests.h"

class QLabel;
class QLineEdit;
class QProgressBar;

namespace vantric::desktop {

namespace ui {
class HoverButton;
}

class LoginDialog : public QDialog {
    Q_OBJECT

public:
    // `apiBaseUrl`: the account web site (password reset, registration).
    LoginDialog(const PageServices& context, std::string apiBaseUrl, QWidget* parent = nullptr);

    QString statusText() const;
    bool signingIn() const { return signingIn_; }

private:
    void Validate();
    void StartSignIn();
    void SignInDone(const app::SignInResult& result);

    const PageServices& context_;
    const std::string apiBaseUrl_;
    QLabel* status_;
    QLineEdit* email_;
    QLineEdit* password_;
    ui::HoverButton* login_;
    QProgressBar* progress_;
    bool signingIn_ = false;
};

}  // namespace vantric::desktop
