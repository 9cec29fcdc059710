// A blocking service request off the GUI thread: `work` runs on a detached, named thread and
// its result reaches `done` on the GUI thread (RunOnGuiThread), unless `receiver` is gone by
// then.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <utility>

#include "app/desktop/ui/gui_hand_over.h"
#include "base/log.h"
#include "platform/sync/named_thread.h"

namespace vantric::desktop {

// False (logged) when the thread could not start; `done` is not called then.
template <typename Result>
bool RunInBackground(QObject* receiver, const std::string& name, std::function<Result()> work,
                     std::function<void(Result)> done) {
    QPointer<QObject> guard(receiver);
    const bool started = platform::StartDetachedThread(name, [guard, work = std::move(work), done = std::move(done)] {
        Result result = work();
        ui::RunOnGuiThread([guard, done, result = std::move(result)]() mutable {
            if (guard) done(std::move(result));
        });
    });
    if (!started) VLOG_ERROR("pages", "cannot start the %s thread", name.c_str());
    return started;
}

}  // namespace vantric::desktop
