// The emulator service's commands from one phone until it leaves: List (0) answers the
// emulators with their ROM files, Launch (1) takes two framed UTF-16LE texts (EXE path, ROM
// name; [u32 BE n][n bytes] each) and answers one byte, 1 launched or 0. Other command bytes
// are passed over.
#pragma once

#include <cstdint>
#include <vector>

#include "common/settings/emulator_record.h"
#include "service/core/phone/command_stream.h"

namespace vantric::service {

class EmulatorLibrary;

enum class EmulatorServiceMsg : uint8_t { List = 0, Launch = 1 };

// list: the emulators as the store held them when the phone connected.
void ServeEmulatorCommands(CommandStream& phone, EmulatorLibrary& library, const std::vector<Emulator>& list);

}  // namespace vantric::service
