/*
 * Builds the sign-in dialog and enables Log in only while Validate accepts the e-mail and
 * password. StartSignIn copies the password into a std::string, disables the whole dialog and
 * hands the copy to RunInBackground. SignInDone then either accepts the dialog or puts the outcome
 * in the status line and re-enables it. Each byte copy of the password made here is overwritten
 * once it is no longer needed.
 */
#include "app/desktop/pages/login_dialog.h"

#include <string.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "app/desktop/pages/background_call.h"
#include "app/desktop/ui/hover_button.h"
#include "app/desktop/ui/outside_text.h"
#include "app/desktop/ui/picture_button.h"
#include "app/desktop/ui/theme.h"
#include "app/shell/account_requests.h"

namespace vantric::desktop {
namespace {

constexpr int kLogoArtwork = 220;
constexpr QRgb kLogoBackground = 0xFF282835;  // RGB(40, 40, 53)
constexpr int kTextLimit = 254;
// The service's failure text for a wrong e-mail or password, shown translated.
constexpr char kInvalidCredential[] = "invalid_user_credential";

QLabel* Label(QWidget* parent, const QString& text, QRect geometry) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    return label;
}

// Each field is capped at kTextLimit characters. Validate checks the password's UTF-8 byte count
// separately.
QLineEdit* Edit(QWidget* parent, const char* name, QRect geometry) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaxLength(kTextLimit);
    edit->setGeometry(geometry);
    return edit;
}

// Wipes the bytes of a text that held a password.
void Wipe(std::string& text) {
    // explicit_bzero is used so the overwrite is not dropped as a dead store before the string is
    // cleared.
    explicit_bzero(text.data(), text.size());
    text.clear();
}

}  // namespace

LoginDialog::LoginDialog(const PageServices& context, std::string apiBaseUrl, QWidget* parent)
    : QDialog(parent), context_(context), apiBaseUrl_(std::move(apiBaseUrl)) {
    setWindowTitle(context_.Text(u"IDS_LOGIN"));
    setFixedSize(ui::DluSize(236, 195));
    setAutoFillBackground(true);
    ui::SetWindowColor(*this, ui::kDialogColor);
    setFont(ui::ControlFont(kDialogFontPixels));

    auto* logo = new ui::PictureButton(this);
    logo->SetImage(kLogoArtwork);
    logo->SetBackColor(kLogoBackground);
    logo->SetClickable(false);
    logo->setGeometry(ui::DluRect(9, 16, 70, 37));

    QLabel* title = Label(this, context_.Text(u"IDS_LOGIN"), ui::DluRect(85, 22, 95, 24));
    title->setFont(ui::ControlFont(24, true));
    status_ = Label(this, {}, ui::DluRect(35, 54, 164, 8));
    status_->setObjectName("status");
    // The label is plain text, so an error string from the service is shown as it is and not read
    // as markup.
    status_->setTextFormat(Qt::PlainText);
    status_->setStyleSheet(QString("color: %1;").arg(QColor(ui::kErrorColor).name()));
    Label(this, context_.Text(u"IDS_EMAIL"), ui::DluRect(35, 70, 43, 8));
    email_ = Edit(this, "email", ui::DluRect(85, 68, 115, 14));
    Label(this, context_.Text(u"IDS_PSW"), ui::DluRect(35, 97, 43, 8));
    password_ = Edit(this, "password", ui::DluRect(85, 95, 115, 14));
    password_->setEchoMode(QLineEdit::Password);

    // The label is rich text so that it can carry a link. The translated text is HTML-escaped so
    // its characters show literally. The href value is not read, so any activation opens the reset
    // page.
    QLabel* forgot = Label(this,
                           QString("<a href=\"reset\" style=\"color: white;\">%1</a>")
                               .arg(context_.Text(u"IDS_FORGOT_PSW").toHtmlEscaped()),
                           ui::DluRect(35, 122, 43, 36));
    forgot->setObjectName("forgot");
    forgot->setWordWrap(true);
    connect(forgot, &QLabel::linkActivated, this, [this] { context_.OpenWebPage(apiBaseUrl_ + "/password/reset"); });

    login_ = new ui::HoverButton(context_.Text(u"IDS_LOGIN"), this);
    login_->setObjectName("login");
    login_->SetFaceColors(ui::kAccentColor, ui::kAccentHoverColor);
    login_->setGeometry(ui::DluRect(85, 122, 115, 14));
    // The button starts disabled because nothing is typed yet. The textChanged connections below
    // run Validate on every edit, and being the default button lets Enter press it once it is
    // enabled.
    login_->setEnabled(false);
    login_->setDefault(true);
    connect(login_, &QPushButton::clicked, this, &LoginDialog::StartSignIn);

    auto* reg = new ui::HoverButton(context_.Text(u"IDS_REGISTER"), this);
    reg->setObjectName("register");
    reg->SetFaceColors(ui::kDialogColor, ui::kPageColor);
    reg->setGeometry(ui::DluRect(85, 144, 115, 14));
    connect(reg, &QPushButton::clicked, this, [this] { context_.OpenWebPage(apiBaseUrl_ + "/register"); });

    progress_ = new QProgressBar(this);
    progress_->setObjectName("progress");
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setGeometry(ui::DluRect(35, 178, 166, 6));
    progress_->hide();

    connect(email_, &QLineEdit::textChanged, this, &LoginDialog::Validate);
    connect(password_, &QLineEdit::textChanged, this, &LoginDialog::Validate);
}

QString LoginDialog::statusText() const { return status_->text(); }

// Checks run in a fixed order and only the first problem is shown: the e-mail (empty, then not an
// address), then an empty password, then a password that is too long. The length limit counts
// UTF-8 bytes, not characters, so n 'é' characters count as 2n bytes against kLoginTextMaxBytes.
// Only a form that passes every check clears the status and enables Log in.
void LoginDialog::Validate() {
    const auto refuse = [this](const char16_t* key) {
        status_->setText(context_.Text(key));
        login_->setEnabled(false);
    };
    const QByteArray email = email_->text().toUtf8();
    switch (app::CheckEmail(std::string_view(email.constData(), static_cast<size_t>(email.size())))) {
        case app::EmailCheck::Empty: return refuse(u"IDS_EMAIL_NULL");
        case app::EmailCheck::NotAnAddress: return refuse(u"IDS_EMAIL_FORMAT_ERROR");
        case app::EmailCheck::Ok: break;
    }
    if (password_->text().isEmpty()) return refuse(u"IDS_PASSWORD_NULL");
    if (password_->text().toUtf8().size() > static_cast<qsizetype>(app::kLoginTextMaxBytes))
        return refuse(u"IDS_PASSWORD_TOO_LONG");
    status_->clear();
    login_->setEnabled(true);
}

void LoginDialog::StartSignIn() {
    // Ignores a start while a sign-in is pending or while the form has not passed Validate.
    if (signingIn_ || !login_->isEnabled()) return;
    std::string email = email_->text().toStdString();
    QByteArray utf8 = password_->text().toUtf8();
    std::string password(utf8.constData(), static_cast<size_t>(utf8.size()));
    explicit_bzero(utf8.data(), static_cast<size_t>(utf8.size()));
    signingIn_ = true;
    setEnabled(false);
    progress_->show();
    app::ServiceLink& service = context_.service;
    const bool started = RunInBackground<app::SignInResult>(
        this, "sign-in",
        [&service, email, password]() mutable {
            app::SignInResult result = app::SignIn(service, email, password);
            Wipe(password);
            return result;
        },
        [this](app::SignInResult result) { SignInDone(result); });
    // This wipes the GUI thread's copy. The lambda wipes its own copy inside the call.
    Wipe(password);
    // When the call could not be started, an empty result is handed to SignInDone, so the busy
    // state ends the same way as after a finished call.
    if (!started) SignInDone({});
}

// On success the password field is cleared and the dialog is accepted. Otherwise the status shows,
// in this order: service not reached, an answer with no error text, the known wrong-credential
// code, or else the service's own text passed through ui::OutsideName.
void LoginDialog::SignInDone(const app::SignInResult& result) {
    signingIn_ = false;
    if (result.signedIn) {
        password_->clear();
        accept();
        return;
    }
    const std::string& error = result.error;
    if (!result.serviceAnswered) {
        status_->setText(context_.Text(u"IDS_SERVICE_UNREACHABLE"));
    } else if (error.empty()) {
        status_->setText(context_.Text(u"IDS_CHECK_CONNECTION"));
    } else if (error == kInvalidCredential) {
        status_->setText(context_.Text(u"IDS_USER_CREDENTIAL_INVALID"));
    } else {
        status_->setText(ui::OutsideName(QString::fromUtf8(error.data(), static_cast<qsizetype>(error.size()))));
    }
    progress_->hide();
    setEnabled(true);
}

}  // namespace vantric::desktop
