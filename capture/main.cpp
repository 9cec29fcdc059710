// QuorelCapture: the per-session capture and input helper.
#include "capture/capture_main.h"

int main() { return vantric::capture::RunCaptureHelper(); }
