#include "app/shell/quit_all.h"

#include "app/shell/ui_app_sender.h"
#include "base/log.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/quit_watch.h"
#include "platform/sync/named_event.h"

namespace vantric::app {

int QuitAllPrograms() {
    // The UI program first: setting the event ends a running Vantric (this one too) at once.
    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
    UiAppSender(pipe).Send(UiAppMsg::Quit);
    if (std::optional<platform::NamedEvent> quit = platform::NamedEvent::OpenExisting(kQuitEventName)) {
        if (!quit->Set()) VLOG_WARN("quit", "cannot set the quit event");
    }
    return 0;
}

}  // namespace vantric::app
