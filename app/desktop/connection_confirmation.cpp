/*
 * Asks the user whether a remote party may connect, in one stay-on-top dialog per party.
 * AskToConfirmConnection raises the visible dialog that already has the party's client id; once
 * kMaxOpenConfirmations are visible it refuses the party through the service; otherwise it creates
 * a dialog and cascades it beside the others. Each button records its decision through Answer and
 * then closes, and done() sends Reject for any other way of closing, so answered_ lets at most one
 * answer out. For Accept and always allow, the dialog survives its closing, hidden, until the
 * service reply brings the new settings record.
 */
#include "app/desktop/connection_confirmation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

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
// Each further window opens this far right of and below the one before it.
constexpr int kCascadeStep = 28;

// Both default flags are cleared, so QDialog's default-button handling never presses an answer on
// Enter; the event filter handles the keys that reach a button itself.
QPushButton* AnswerButton(QWidget* parent, QRect geometry, const QString& text, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setGeometry(geometry);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Press and release are both matched, so the filter swallows the whole keystroke and a button sees
// neither half of it.
bool IsEnterKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The party's client id, which tells two parties of the same name apart: 16 hexadecimal
// digits in groups of four.
QString ClientIdText(uint64_t id) {
    // Pads to 16 digits before grouping: id 0x1A2B gives 0000000000001A2B, and then ID 0000 0000
    // 0000 1A2B.
    const QString digits = QString("%1").arg(id, 16, 16, QChar('0')).toUpper();
    QStringList groups;
    for (int at = 0; at < digits.size(); at += 4) groups << digits.mid(at, 4);
    return "ID " + groups.join(' ');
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

// Only visible dialogs count. A dialog that is hidden while it waits for the service after Accept
// and always allow holds no place in the cascade or the limit, and neither AskToConfirmConnection
// nor ClosePartyConfirmation finds it.
std::vector<ConnectionConfirmation*> OpenConfirmations() {
    std::vector<ConnectionConfirmation*> open;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<ConnectionConfirmation*>(widget); dialog && dialog->isVisible())
            open.push_back(dialog);
    return open;
}

// The first window opens in the middle of the screen, each further one a step down and to
// the right of the last free place, so that none hides another.
void PlaceBesideOthers(ConnectionConfirmation& dialog, const std::vector<ConnectionConfirmation*>& open) {
    // Slots are compared by the point each dialog was placed at, not by its current geometry,
    // which the window frame can shift. A freed slot is reused: with dialogs at steps 0 and 2, a
    // new one takes step 1, 28 pixels right of and below the centred place.
    const QRect screen = dialog.screen()->availableGeometry();
    const QPoint first = screen.center() - dialog.rect().center();
    for (int step = 0;; ++step) {
        const QPoint at = first + QPoint(step, step) * kCascadeStep;
        const bool taken = std::any_of(open.begin(), open.end(),
                                       [at](const ConnectionConfirmation* other) { return other->placedAt() == at; });
        if (!taken) {
            dialog.PlaceAt(at);
            return;
        }
    }
}

}  // namespace

ConnectionConfirmation::ConnectionConfirmation(const PageContext& context, const ClientRecord& party)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint),
      context_(context),
      party_(party),
      name_(MessageLine(this, ui::DluRect(65, 15, 215, 14), "partyName")),
      id_(new QLabel(this)),
      question_(MessageLine(this, ui::DluRect(65, 40, 215, 38), "question")) {
    // The dialog is deleted on close for every answer except Accept and always allow; Answer
    // clears this flag before the dialog closes.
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

    // The name is cleaned and forced left to right, then fitted to its one line; message() reads
    // the text as it was fitted.
    ui::SetFittedText(*name_, ui::LeftToRightRun(ui::OutsideName(FieldText(party_.name))));
    id_->setObjectName("partyId");
    id_->setTextFormat(Qt::PlainText);
    id_->setGeometry(ui::DluRect(65, 29, 215, 10));
    id_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The id label takes the disabled text colour, so it is drawn greyed while the label itself
    // stays enabled.
    QPalette idPalette = id_->palette();
    idPalette.setColor(QPalette::WindowText, idPalette.color(QPalette::Disabled, QPalette::WindowText));
    id_->setPalette(idPalette);
    id_->setText(ClientIdText(party_.clientId));
    question_->setWordWrap(true);
    question_->setText(context_.Text(u"IDS_CONNECTIONCONFIRM_MSG"));

    auto* reject = AnswerButton(this, ui::DluRect(55, 83, 50, 14), context_.Text(u"IDS_REJECT"), "reject");
    auto* accept = AnswerButton(this, ui::DluRect(125, 83, 50, 14), context_.Text(u"IDS_ACCPECT"), "accept");
    auto* allow = AnswerButton(this, ui::DluRect(195, 83, 106, 14), context_.Text(u"IDS_ACCPECT_ADD_ALLOW_LIST"),
                               "acceptAndAllow");
    // The last button keeps its right edge and grows to the left as far as its text needs;
    // the other two move with it.
    const int wider = std::max(0, allow->sizeHint().width() - allow->width());
    // Example: if the last button's text needs 200 pixels and it has 160, wider is 40. Reject and
    // Accept then move 40 left, and the last button's left edge moves 40 left while its right edge
    // stays. A size hint that is no wider gives 0, and nothing moves.
    for (QPushButton* button : {reject, accept}) button->move(button->x() - wider, button->y());
    allow->setGeometry(allow->geometry().adjusted(-wider, 0, 0, 0));
    // Answer runs before the dialog closes, so answered_ is already set when done() is reached and
    // no second Reject goes out.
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
    for (QPushButton* button : {reject, accept, allow}) button->installEventFilter(this);
    // Kept so that showEvent can put the focus on it.
    reject_ = reject;
}

void ConnectionConfirmation::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // WA_KeyboardFocusChange makes the focus frame visible at once, rather than only after the
    // first Tab. Reject holds the focus, so pressing Space on a fresh window grants nothing.
    setAttribute(Qt::WA_KeyboardFocusChange);
    reject_->setFocus(Qt::TabFocusReason);
}

bool ConnectionConfirmation::eventFilter(QObject* watched, QEvent* event) {
    // Enter answers nothing: a key pressed on its own must not let a stranger in.
    if (IsEnterKey(event) && qobject_cast<QPushButton*>(watched)) return true;
    return QDialog::eventFilter(watched, event);
}

void ConnectionConfirmation::PlaceAt(QPoint at) {
    // The requested point is stored apart from pos(), because PlaceBesideOthers compares slots by
    // it.
    placedAt_ = at;
    move(at);
}

QString ConnectionConfirmation::message() const {
    // Without a name, only the question is returned, with no leading space.
    return name_->text().isEmpty() ? question_->text() : name_->text() + " " + question_->text();
}

void ConnectionConfirmation::done(int result) {
    // The title bar, Escape and every other way of closing reach done(). When no button answered
    // and the party has not left, Reject is sent here.
    if (!answered_) Answer(app::ConnectionDecision::Reject);
    QDialog::done(result);
}

void ConnectionConfirmation::PartyGone() {
    VLOG_INFO("confirm", "client %016llx left before it was answered",
              static_cast<unsigned long long>(party_.clientId));
    // Set before closing, so done() sends no Reject for a party the service no longer holds.
    answered_ = true;
    close();
}

void ConnectionConfirmation::Answer(app::ConnectionDecision decision) {
    answered_ = true;
    VLOG_INFO("confirm", "client %016llx answered %u", static_cast<unsigned long long>(party_.clientId),
              static_cast<unsigned>(decision));
    // The work lambda captures a copy of the party rather than the dialog, so it never reads the
    // dialog, which can be deleted before the service runs it.
    const ClientRecord party = party_;
    // The party joins the allow list only when the service still held it and took the answer.
    auto answer = [party, decision](app::ServiceLink& service) -> std::optional<SettingsRecord> {
        if (!app::AnswerWaitingParty(service, decision, party)) return std::nullopt;
        // Decisions other than Accept and always allow return no record, so their reply carries
        // nothing to apply.
        if (decision != app::ConnectionDecision::AcceptAndAllow) return std::nullopt;
        return app::AllowPartyInService(service, party);
    };
    if (decision != app::ConnectionDecision::AcceptAndAllow) {
        // The reply is ignored: the dialog closes right after this and is deleted on close.
        context_.service.Run<std::optional<SettingsRecord>>(answer, nullptr,
                                                            [](const std::optional<SettingsRecord>&) {});
        return;
    }
    // The entry joins the service's current settings, so that changes made since the app
    // last read them are kept; the app's copy then follows the service. The window waits,
    // hidden, for that answer.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Without its window the answer is dropped: the waiting window goes with it.
    if (context_.owner) connect(context_.owner, &QObject::destroyed, this, [this] { delete this; });
    // The callback passes the record to settingsApplied only when one came back, then deletes the
    // hidden dialog. The QPointer covers a dialog that is already gone, as when the owner window
    // was destroyed first.
    context_.service.Run<std::optional<SettingsRecord>>(
        answer, context_.owner ? context_.owner : this,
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
    // A party that was already asked about gets its existing dialog raised, even when the limit is
    // reached, so repeated requests never open a second window for one client id.
    const auto asked = std::find_if(open.begin(), open.end(), [&](const ConnectionConfirmation* dialog) {
        return dialog->party().clientId == party.clientId;
    });
    ConnectionConfirmation* dialog = asked == open.end() ? nullptr : *asked;
    if (!dialog && open.size() >= static_cast<size_t>(kMaxOpenConfirmations)) {
        VLOG_WARN("confirm", "%d confirmations are open already: client %016llx is refused", kMaxOpenConfirmations,
                  static_cast<unsigned long long>(party.clientId));
        // The refusal goes straight to the service and its result is ignored; no window is shown.
        context.service.Run<bool>(
            [party](app::ServiceLink& service) {
                return app::AnswerWaitingParty(service, app::ConnectionDecision::Reject, party);
            },
            nullptr, [](bool) {});
        return;
    }
    if (!dialog) {
        dialog = new ConnectionConfirmation(context, party);
        // The dialog is placed before it is first shown, against the dialogs that are visible at
        // this moment.
        PlaceBesideOthers(*dialog, open);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void ClosePartyConfirmation(uint64_t clientId) {
    // Only visible dialogs are searched, so a dialog waiting hidden for its allow-list reply is
    // left to finish.
    for (ConnectionConfirmation* dialog : OpenConfirmations())
        if (dialog->party().clientId == clientId) dialog->PartyGone();
}

}  // namespace vantric::desktop
