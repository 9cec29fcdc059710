// The question to the user when a remote party asks to connect: Reject, Accept, or Accept
// and always allow (the party joins the allow list). One non-modal window per request, on
// the GUI thread, deleted when closed. Every way of ending it answers the service exactly
// once: closing the window or pressing Escape rejects, so the party never waits in vain.
#pragma once

#include <QDialog>

#include "app/shell/connection_answer.h"
#include "common/settings/settings_record.h"

class QLabel;

namespace vantric::desktop {

struct PageContext;

class ConnectionConfirmation : public QDialog {
    Q_OBJECT

public:
    ConnectionConfirmation(const PageContext& context, const ClientRecord& party);

    const ClientRecord& party() const { return party_; }
    QString message() const;

    void done(int result) override;

private:
    void Answer(app::ConnectionDecision decision);

    const PageContext& context_;
    const ClientRecord party_;
    QLabel* message_;
    bool answered_ = false;
};

// Shows a new confirmation window for the party.
void AskToConfirmConnection(const PageContext& context, const ClientRecord& party);

}  // namespace vantric::desktop
