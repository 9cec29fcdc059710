#include "app/desktop/connection_confirmation.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

#include "app/desktop/page_context.h"
#include "app/desktop/service_requests.h"
#include "app/desktop/ui/fitted_text.h"
#include "app/desktop/ui/outside_text.h"
#include "app/desktop/ui/picture_button.h"
#include "app/desktop/ui/theme.h"
#include "app/shell/service_link.h"
#include "base/log.h"
#include "base/utf16.h"

namespace vantric::desktop {
namespace {

constexpr int kLogoImage = 220;
constexpr int kMessagePointSize = 10;

QPushButton* AnswerButton(QWidget* parent, QRect geometry, const QString& text, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setGeometry(geometry);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QLabel* MessageLine(QWidget* parent, QRect geometry, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont font = label->font();
    font.setPointSize(kMessagePointSize);
    label->setFont(font);
    return label;
}

std::vector<ConnectionConfirmation*> OpenConfirmations() {
    std::vector<ConnectionConfirmation*> open;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<ConnectionConfirmation*>(widget); dialog && dialog->isVisible())
            open.push_back(dialog);
    return open;
}

}  // namespace

ConnectionConfirmation::ConnectionConfirmation(const PageContext& context, const ClientRecord& party)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint),
      context_(context),
      party_(party),
      name_(MessageLine(this, ui::DluRect(65, 21, 215, 14), "partyName")),
      question_(MessageLine(this, ui::DluRect(65, 36, 215, 40), "question")) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("connectionConfirmation");
    setWindowTitle(context_.Text(u"IDS_CONNECTIONCONFIRM_TITLE"));
    setFixedSize(ui::DluSize(316, 108));

    auto* logo = new ui::PictureButton(this);
    // Square, beside the name and the question.
    logo->setGeometry(ui::DluRect(8, 9, 53, 49));
    logo->SetImage(kLogoImage);
    logo->SetBackColor(ui::kDialogColor);
    logo->SetClickable(false);

    ui::SetFittedText(*name_, ui::OutsideName(FieldText(party_.name)));
    question_->setWordWrap(true);
    question_->setText(context_.Text(u"IDS_CONNECTIONCONFIRM_MSG"));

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

QString ConnectionConfirmation::message() const {
    return name_->text().isEmpty() ? question_->text() : name_->text() + " " + question_->text();
}

void ConnectionConfirmation::done(int result) {
    if (!answered_) Answer(app::ConnectionDecision::Reject);
    QDialog::done(result);
}

void ConnectionConfirmation::PartyGone() {
    VLOG_INFO("confirm", "client %016llx left before it was answered",
              static_cast<unsigned long long>(party_.clientId));
    answered_ = true;
    close();
}

void ConnectionConfirmation::Answer(app::ConnectionDecision decision) {
    answered_ = true;
    VLOG_INFO("confirm", "client %016llx answered %u", static_cast<unsigned long long>(party_.clientId),
              static_cast<unsigned>(decision));
    context_.service.Notify(ServiceOp::AnswerConnection, app::BuildConnectionAnswer(decision, party_));
    if (decision != app::ConnectionDecision::AcceptAndAllow) return;
    // The entry joins the service's current settings, so that changes made since the app
    // last read them are kept; the app's copy then follows the service. The window waits,
    // hidden, for that answer.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Without its window the answer is dropped: the waiting window goes with it.
    if (context_.owner) connect(context_.owner, &QObject::destroyed, this, [this] { delete this; });
    const ClientRecord party = party_;
    context_.service.Run<std::optional<SettingsRecord>>(
        [party](app::ServiceLink& service) { return app::AllowPartyInService(service, party); },
        context_.owner ? context_.owner : this,
        [dialog = QPointer<ConnectionConfirmation>(this),
         applied = context_.settingsApplied](const std::optional<SettingsRecord>& record) {
            if (record && applied) applied(*record);
            if (dialog) dialog->deleteLater();
        });
}

void AskToConfirmConnection(const PageContext& context, const ClientRecord& party) {
    VLOG_INFO("confirm", "connection confirmation asked for client %016llx (%s)",
              static_cast<unsigned long long>(party.clientId), Utf16ToUtf8(FieldText(party.name)).c_str());
    const std::vector<ConnectionConfirmation*> open = OpenConfirmations();
    const auto asked = std::find_if(open.begin(), open.end(), [&](const ConnectionConfirmation* dialog) {
        return dialog->party().clientId == party.clientId;
    });
    ConnectionConfirmation* dialog = asked == open.end() ? nullptr : *asked;
    if (!dialog && open.size() >= static_cast<size_t>(kMaxOpenConfirmations)) {
        VLOG_WARN("confirm", "%d confirmations are open already: client %016llx is refused", kMaxOpenConfirmations,
                  static_cast<unsigned long long>(party.clientId));
        context.service.Notify(ServiceOp::AnswerConnection,
                               app::BuildConnectionAnswer(app::ConnectionDecision::Reject, party));
        return;
    }
    if (!dialog) dialog = new ConnectionConfirmation(context, party);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void CloseConnectionConfirmations() {
    for (ConnectionConfirmation* dialog : OpenConfirmations()) dialog->PartyGone();
}

}  // namespace vantric::desktop
