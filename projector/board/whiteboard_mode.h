// QuorelPlayer "use_gdi": the LAN projector with the whiteboard window. Qt runs on the main
// thread; the LAN projector's own loop runs beside it and ends the program when it ends.
#pragma once

#include "projector/projector_folders.h"

namespace vantric::projector {

// The process's exit code.
int RunWhiteboardMode(int argc, char** argv, const ProjectorFolders& folders);

}  // namespace vantric::projector
