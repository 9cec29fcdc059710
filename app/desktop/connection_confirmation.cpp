#include "app/desktop/connection_confirmation.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include "app/desktop/page_context.h"
#include "app/desktop/service_requests.h"
#include "app/desktop/settings_copy.h"
#include "app/desktop/ui/picture_button.h"
#include "app/desktop/ui/theme.h"
#include "base/log.h"
#include "base/utf16.h"

namespace vantric::desktop {
namespace {

constexpr int kLogoImage = 220;
constexpr int kMessageChars = 256;
constexpr int kMessagePointSize = 10;

QPushButton* AnswerButton(QWidget* parent, QRect geometry, const QString& text, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setGeometry(geometry);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

ConnectionConfirmation::ConnectionConfirmation(const PageContext& context, const ClientRecord& party)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint),
      context_(context),
      party_(party),
      message_(new QLabel(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("connectionConfirmation");
    setWindowTitle(context_.Text(u"IDS_CONNECTIONCONFIRM_TITLE"));
    setFixedSize(ui::DluSize(316, 108));

    auto* logo = new ui::PictureButton(this);
    logo->setGeometry(ui::DluRect(15, 21, 42, 22));
    logo->SetImage(kLogoImage);
    logo->SetBackColor(ui::kDialogColor);
    logo->SetClickable(false);

    const std::u16string_view name = FieldText(party_.name);
    const QString text = QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size())) + " " +
                         context_.Text(u"IDS_CONNECTIONCONFIRM_MSG");
    message_->setText(text.left(kMessageChars));
    message_->setGeometry(ui::DluRect(65, 25, 215, 26));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    QFont font = message_->font();
    font.setPointSize(kMessagePointSize);
    message_->setFont(font);

    auto* reject = AnswerButton(this, ui::DluRect(55, 83, 50, 14), context_.Text(u"IDS_REJECT"), "reject");
    auto* accept = AnswerButton(this, ui::DluRect(125, 83, 50, 14), context_.Text(u"IDS_ACCPECT"), "accept");
    auto* allow = AnswerButton(this, ui::DluRect(195, 83, 106, 14), context_.Text(u"IDS_ACCPECT_ADD_ALLOW_LIST"),
                               "acceptAndAllow");
    // The last button keeps its right edge and grows to the left as far as its text needs;
    // the other two move with it.
    const int wider = std::max(0, allow->sizeHint().width() - allow->width());
    for (QPushButton* button : {reject, accept}) button->move(button->x() - wider, button->y());
    allow->setGeometry(allow->geometry().adjusted(-wider, 0, 0, 0));
    connect(reject, &QPushButton::clicked, this, [this] {
        Answer(app::ConnectionDecision::Reject);
        QDialog::reject();
    });
    connect(accept, &QPushButton::clicked, this, [this] {
        Answer(app::ConnectionDecision::Accept);
        QDialog::accept();
    });
    connect(allow, &QPushButton::clicked, this, [this] {
        Answer(app::ConnectionDecision::AcceptAndAllow);
        QDialog::accept();
    });
}

QString ConnectionConfirmation::message() const { return message_->text(); }

void ConnectionConfirmation::done(int result) {
    if (!answered_) Answer(app::ConnectionDecision::Reject);
    QDialog::done(result);
}

void ConnectionConfirmation::Answer(app::ConnectionDecision decision) {
    answered_ = true;
    VLOG_INFO("confirm", "client %016llx answered %u", static_cast<unsigned long long>(party_.clientId),
              static_cast<unsigned>(decision));
    context_.service.Notify(ServiceOp::AnswerConnection, app::BuildConnectionAnswer(decision, party_));
    if (decision == app::ConnectionDecision::AcceptAndAllow) {
        app::AllowParty(context_.settings.record().allowList, party_);
        context_.settings.Send();
    }
}

void AskToConfirmConnection(const PageContext& context, const ClientRecord& party) {
    VLOG_INFO("confirm", "connection confirmation asked for client %016llx (%s)",
              static_cast<unsigned long long>(party.clientId), Utf16ToUtf8(FieldText(party.name)).c_str());
    auto* dialog = new ConnectionConfirmation(context, party);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace vantric::desktop
