// Events shared between processes by name (`Global\quorel_need_quit`, ...). Manual-reset
// events release every waiter that was waiting when Set ran, even when a Reset follows at
// once; an auto-reset event releases one waiter per Set, or stays set until one comes.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "platform/sync/shared_file.h"
#include "platform/sync/wait_status.h"

namespace vantric::platform {

struct SharedSyncBlock;

class NamedEvent {
public:
    // Opens the event, or creates it with the given reset kind and state. An existing
    // event keeps its own kind and state. OnExisting::Replace drops a stale event first.
    static std::optional<NamedEvent> CreateOrOpen(std::string_view name, bool manualReset, bool initialState,
                                                  const SharedObjectAccess& access = {},
                                                  OnExisting onExisting = OnExisting::Open);
    // nullopt when no such event exists (or the file is not an event).
    static std::optional<NamedEvent> OpenExisting(std::string_view name);
    // Removes the name; processes that hold the event keep using it.
    static bool Unlink(std::string_view name);

    bool Set();
    bool Reset();
    // The process that set the event last, with its user; nullopt when it was never set.
    struct Setter {
        uid_t uid = 0;
        pid_t pid = 0;
    };
    std::optional<Setter> LastSetter() const;
    WaitStatus Wait(int timeoutMs);
    // The other direction: waits until the event is not set (a Reset, or an auto-reset
    // waiter took it). Signalled once it is clear, Timeout while it stays set.
    WaitStatus WaitUntilClear(int timeoutMs);

private:
    explicit NamedEvent(SharedMapping mapping) : mapping_(std::move(mapping)) {}
    SharedSyncBlock* block() const;

    SharedMapping mapping_;
};

}  // namespace vantric::platform
