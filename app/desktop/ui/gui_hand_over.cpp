#include "app/desktop/ui/gui_hand_over.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <deque>
#include <mutex>

#include "base/queue_handover.h"

namespace vantric::desktop::ui {
namespace {

// Lives on the GUI thread; every event it gets runs the calls waiting then.
class GuiMailbox : public QObject {
public:
    void Put(std::function<void()> call) {
        {
            std::lock_guard guard(lock_);
            calls_.push_back(std::move(call));
        }
        // The mailbox itself may have been made on this thread and reaches the GUI thread
        // through Qt's queue only.
        QEvent* wake = new QEvent(QEvent::User);
        HandOver(this);
        QCoreApplication::postEvent(this, wake);
    }

protected:
    bool event(QEvent* event) override {
        TakeOver(this);
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard guard(lock_);
            calls.swap(calls_);
        }
        for (std::function<void()>& call : calls) call();
        return QObject::event(event);
    }

private:
    std::mutex lock_;
    std::deque<std::function<void()>> calls_;
};

// Made on first use, once an application exists, and kept for the rest of the process.
GuiMailbox* Mailbox() {
    static std::mutex lock;
    static GuiMailbox* mailbox = nullptr;
    std::lock_guard guard(lock);
    if (mailbox) return mailbox;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    mailbox = new GuiMailbox;
    mailbox->moveToThread(app->thread());
    return mailbox;
}

}  // namespace

void RunOnGuiThread(std::function<void()> call) {
    if (GuiMailbox* mailbox = Mailbox()) mailbox->Put(std::move(call));
}

}  // namespace vantric::desktop::ui
