// The process manager's commands from one client until it leaves: List (0) answers the
// desktop user's processes, Terminate (1) [u32 BE pid][u32 BE n][n bytes UTF-16LE name] ends
// one of them and answers 0 when it was ended, else 1. Other command bytes are passed over.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "service/core/phone/command_stream.h"
#include "service/core/processes/process_list.h"

namespace vantric::service {

enum class ProcessManagerMsg : uint8_t { List = 0, Terminate = 1 };

// sessionUid: the desktop session's user; while there is none, listings and ends fail.
void ServeProcessCommands(CommandStream& client, ProcessList& list,
                          const std::function<std::optional<uid_t>()>& sessionUid);

}  // namespace vantric::service
