// The question to the user when a remote party asks to connect: Reject, Accept, or Accept
// and always allow (the party joins the allow list). One non-modal window per party, on the
// GUI thread, deleted when closed; a few at most at once, a request beyond them is refused.
// Every way of ending it answers the service exactly once: closing the window or pressing
// Escape rejects, so the party never waits in vain. The party's name is shown as one line of
// plain text, the question below it whole.
#pragma once

#include <QDialog>

#include "app/shell/connection_answer.h"
#include "common/settings/settings_record.h"

class QLabel;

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
    const QLabel& question() const { return *question_; }

    void done(int result) override;
    // The party has left: the window closes without answering.
    void PartyGone();

private:
    void Answer(app::ConnectionDecision decision);

    const PageContext& context_;
    const ClientRecord party_;
    QLabel* name_;
    QLabel* question_;
    bool answered_ = false;
};

// Shows a confirmation window for the party, or raises the one it already has; refuses the
// party when kMaxOpenConfirmations windows are open.
void AskToConfirmConnection(const PageContext& context, const ClientRecord& party);
// Closes every confirmation window without answering: the service reports that no remote
// party is left.
void CloseConnectionConfirmations();

}  // namespace vantric::desktop
