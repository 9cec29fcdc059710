// The account dialog of a signed-in user: name and e-mail, Verify (the account web site)
// while the e-mail is not verified, and Log out. Log out sends ServiceOp::Logout off the GUI
// thread; only once it was sent does the app forget the account. A failed send is shown and
// the account kept, since the service is still signed in.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "app/desktop/pages/page_services.h"
#include "app/shell/record_copy.h"

class QLabel;

namespace vantric::desktop {

namespace ui {
class HoverButton;
}

class ProfileDialog : public QDialog {
    Q_OBJECT

public:
    // `signedOut`: the sign-out reached the service; the app clears its account copy.
    ProfileDialog(const PageServices& context, const app::AccountFields& account, std::string apiBaseUrl,
                  std::function<void()> signedOut, QWidget* parent = nullptr);

    QString statusText() const;

private:
    void StartLogOut();

    const PageServices& context_;
    const std::string apiBaseUrl_;
    std::function<void()> signedOut_;
    QLabel* status_;
    ui::HoverButton* logOut_;
};

}  // namespace vantric::desktop
