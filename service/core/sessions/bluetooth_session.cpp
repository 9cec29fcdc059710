/*
 * Runs one phone session on its own thread, fed from a shared message ring. Start checks every
 * required request field and part. Run then marks the session as taking data and builds either
 * presentation commands (with a file user, the helper's presentation channel and the known
 * folders) or file commands. Drain passes each ring message to them until a handler refuses or
 * Stop sets the stop event. Only an end caused by a handler sets the done event; a Stop does not.
 */
#include "service/core/sessions/bluetooth_session.h"

#include "platform/sync/named_thread.h"
#include "platform/sync/wait_any.h"
#include "service/core/files/file_user.h"
#include "service/core/files/files_host.h"
#include "service/core/files/phone_file_commands.h"
#include "service/core/phone/phone_message_ring.h"
#include "service/core/presentation/presentation_commands.h"

namespace vantric::service {

BluetoothSession::BluetoothSession(const PhoneSessionRequest& request, const PhoneSessionParts& parts)
    : request_(request), parts_(parts) {}

BluetoothSession::~BluetoothSession() { Stop(); }

bool BluetoothSession::Start() {
    // A presentation session also needs the helper's pipe; a file session does not.
    if (!request_.transport || !request_.doneEvent || !request_.ring || !request_.dataEvent || !request_.takesData ||
        !parts_.input || !parts_.files || (request_.presentation && !parts_.pipe))
        return false;
    thread_ = platform::StartThread("bt session", [this] { Run(); });
    return thread_.joinable();
}

void BluetoothSession::Stop() {
    stop_.Set();
    if (thread_.joinable()) thread_.join();
}

template <typename Handle>
bool BluetoothSession::Drain(Handle&& handle) {
    for (;;) {
        // Index 0 is the data event. Stop, or any other result, returns true, meaning the end did
        // not come from a handler.
        if (platform::WaitAny({*request_.dataEvent, stop_}, -1) != 0) return true;
        // Reset before popping, so a message pushed while the ring is being drained sets the event
        // again and is not missed.
        request_.dataEvent->Reset();
        PhoneRingEntry entry;
        while (request_.ring->Pop(entry)) {
            // A zero-length entry ends this pass; any entries after it wait for the next data
            // signal.
            if (entry.slot.length == 0) break;
            if (!handle(std::span<const uint8_t>(entry.slot.message, entry.slot.length))) return false;
        }
    }
}

void BluetoothSession::Run() {
    request_.takesData->store(true);
    bool ended = true;
    if (request_.presentation) {
        FileUser user([files = parts_.files] { return files->DesktopUser(); });
        PresentationChannel channel(*parts_.pipe);
        channel.Acquire();
        PresentationCommands commands(*request_.transport, channel, *parts_.input, user, request_.slideWidth);
        commands.Open(parts_.files->KnownFolders());
        ended = !Drain([&](std::span<const uint8_t> m) { return commands.Handle(m); });
        // Close runs however the drain ended, including on Stop.
        commands.Close();
    } else {
        PhoneFileCommands commands(*request_.transport, *parts_.input, *parts_.files, parts_.mountTable);
        ended = !Drain([&](std::span<const uint8_t> m) { return commands.Handle(m); });
    }
    request_.takesData->store(false);
    if (ended) request_.doneEvent->Set();
}

}  // namespace vantric::service
