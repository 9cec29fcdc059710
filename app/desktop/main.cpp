// Vantric: the desktop app.
#include "app/desktop/desktop_app.h"

int main(int argc, char** argv) { return vantric::desktop::RunDesktopApp(argc, argv); }
