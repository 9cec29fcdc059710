// Vantric's start-up and shutdown: command line, single instance, language, the app's pipe
// server and message handler, the quit watcher, the main window, then the service check and
// the start-up requests on a worker thread while the GUI thread runs.
#pragma once

namespace vantric::desktop {

// The process's exit code.
int RunDesktopApp(int argc, char** argv);

}  // namespace vantric::desktop
