// "Vantric qa": makes every program of the system quit at once. Sets the quit event when it
// exists and tells the UI program; starts no server, so it works beside a running instance.
#pragma once

namespace vantric::app {

// The process's exit code: always 0.
int QuitAllPrograms();

}  // namespace vantric::app
