// The question to the user when a remote party asks to connect: Reject, Accept, or Accept
// and always allow (the party joins the allow list). One non-modal window per party, on the
// GUI thread, deleted when closed; a few at most at once, a request beyond them is refused,
// and each opens beside the others rather than on top of them. Every way of ending it
// answers the service exactly once: closing the window or pressing Escape rejects, so the
// party never waits in vain; an answer the service no longer takes (the party left) changes
// nothing, and adds nobody to the allow list. No answer is the default: Enter presses no
// button. The party's name is shown as one line of plain text with its client id below it,
// the question below them whole.
#pragma once

#include <QDialog>

#include "app/shell/connection_answer.h"
#include "common/settings/settings_record.h"

class QLabel;
class QPushButton;

namespace vantric::desktop {

struct PageContext;

// Confirmation windows open at once; a request beyond them is refused at once.
inline constexpr int kMaxOpenConfirmations = 5;

class ConnectionConfirmation : public QDialog {
    Q_OBJECT

public:
    ConnectionConfirmation(const PageContext& context, const ClientRecord& party);

    const ClientRecord& party() const { return party_; }
    // The name line as shown (cleaned, cut to its room) and the question.
    QString message() const;
    const QLabel& nameLine() const { return *name_; }
    const QLabel& idLine() const { return *id_; }
    const QLabel& question() const { return *question_; }
    // Where the window was placed on the screen (its frame may move it a little).
    QPoint placedAt() const { return placedAt_; }
    void PlaceAt(QPoint at);

    void done(int result) override;
    // The party has left: the window closes without answering.
    void PartyGone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The focus shows from the start, on the answer that grants nothing.
    void showEvent(QShowEvent* event) override;

private:
    void Answer(app::ConnectionDecision decision);

    const PageContext& context_;
    const ClientRecord party_;
    QLabel* name_;
    QLabel* id_;
    QLabel* question_;
    QPushButton* reject_ = nullptr;
    QPoint placedAt_;
    bool answered_ = false;
};

// Shows a confirmation window for the party, or raises the one it already has; refuses the
// party when kMaxOpenConfirmations windows are open.
void AskToConfirmConnection(const PageContext& context, const ClientRecord& party);
// Closes the window of that party without answering: the service no longer holds it.
void ClosePartyConfirmation(uint64_t clientId);

}  // namespace vantric::desktop
