/*
 * Shows the signed-in account and sends the sign-out in the background. StartLogOut disables Log
 * out while the call runs. Its done handler either re-enables the button with an unreachable
 * message, or calls signedOut_ and closes the dialog.
 */
#include "app/desktop/pages/profile_dialog.h"

#include <QLabel>

#include "app/desktop/pages/background_call.h"
#include "app/desktop/ui/fitted_text.h"
#include "app/desktop/ui/hover_button.h"
#include "app/desktop/ui/theme.h"
#include "app/shell/account_requests.h"

namespace vantric::desktop {
namespace {

// The user's name or e-mail, from the dialog's left margin; cut at the end when longer than
// the row.
QLabel* AccountLabel(QWidget* parent, const char* name, const std::string& text, QRect geometry, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setGeometry(geometry);
    label->setFont(font);
    ui::SetFittedText(*label, QString::fromStdString(text));
    return label;
}

// Makes an accent-coloured HoverButton with an object name and a place; used for Verify and Log
// out.
ui::HoverButton* Button(QWidget* parent, const QString& text, const char* name, QRect geometry) {
    auto* button = new ui::HoverButton(text, parent);
    button->setObjectName(name);
    button->SetFaceColors(ui::kAccentColor, ui::kAccentHoverColor);
    button->setGeometry(geometry);
    return button;
}

}  // namespace

ProfileDialog::ProfileDialog(const PageServices& context, const app::AccountFields& account, std::string apiBaseUrl,
                             std::function<void()> signedOut, QWidget* parent)
    : QDialog(parent), context_(context), apiBaseUrl_(std::move(apiBaseUrl)), signedOut_(std::move(signedOut)) {
    setWindowTitle(context_.Text(u"IDS_PROFILE"));
    setFixedSize(ui::DluSize(306, 162));
    setAutoFillBackground(true);
    ui::SetWindowColor(*this, ui::kDialogColor);
    setFont(ui::ControlFont(kDialogFontPixels));

    AccountLabel(this, "name", account.name, ui::DluRect(15, 7, 276, 32), ui::ControlFont(24, true));
    AccountLabel(this, "email", account.email, ui::DluRect(15, 48, 276, 10), font());

    ui::HoverButton* verify = Button(this, context_.Text(u"IDS_VERIFY_NOW"), "verify", ui::DluRect(241, 79, 50, 14));
    // Verify is hidden when the account reports a verified e-mail. The dialog does not update this
    // while it is open.
    verify->setVisible(!account.emailVerified);
    connect(verify, &QPushButton::clicked, this, [this] { context_.OpenWebPage(apiBaseUrl_ + "/email/verify"); });

    logOut_ = Button(this, context_.Text(u"IDS_LOG_OUT"), "logout", ui::DluRect(241, 118, 50, 14));
    connect(logOut_, &QPushButton::clicked, this, &ProfileDialog::StartLogOut);

    status_ = new QLabel(this);
    status_->setObjectName("status");
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_->setStyleSheet(QString("color: %1;").arg(QColor(ui::kErrorColor).name()));
    // The status line stays empty until a sign-out fails and is drawn in the error colour.
    status_->setGeometry(ui::DluRect(15, 138, 276, 10));
}

QString ProfileDialog::statusText() const { return status_->text(); }

void ProfileDialog::StartLogOut() {
    // The button is disabled first so a second click cannot send another sign-out while one is
    // pending. Clearing the status drops the message from an earlier failure.
    logOut_->setEnabled(false);
    status_->clear();
    app::ServiceLink& service = context_.service;
    const auto done = [this](bool sent) {
        if (!sent) {
            status_->setText(context_.Text(u"IDS_SERVICE_UNREACHABLE"));
            logOut_->setEnabled(true);
            return;
        }
        // signedOut_, when set, runs before accept(), so the app has dropped its account copy by
        // the time the dialog's caller sees it accepted.
        if (signedOut_) signedOut_();
        accept();
    };
    // If the background call cannot be started, done runs at once with false, which is the same
    // path as a failed send.
    if (!RunInBackground<bool>(
            this, "sign-out", [&service] { return app::SignOut(service); }, done))
        done(false);
}

}  // namespace vantric::desktop
