// Vantric's viewer sessions as a module of their own, libvantric_viewer.so beside the
// programs. Vantric loads it when the first session starts, so that it starts without the
// sessions' libraries (SDL2, FFmpeg, OpenSSL, GStreamer). The module and Vantric are built
// together from one tree: its one entry point hands C++ objects across.
#pragma once

namespace vantric::app {
class ViewerSessions;
}

namespace vantric::viewer {

class ViewerApp;

// The module's short name (LoadLibraryFromFolder) and its entry point.
inline constexpr char kViewerModuleName[] = "vantric_viewer";
inline constexpr char kViewerModuleEntry[] = "VantricCreateViewerSessions";

// Viewer sessions over `app`, which outlives them, with their windows on the module's SDL UI
// thread; programFolder holds the overlay's fonts and libchannel.so. The host search is not
// theirs (the caller keeps its own). nullptr when they cannot be made. The caller deletes
// them; the module stays loaded.
using CreateViewerSessions = app::ViewerSessions*(ViewerApp& app, const char* programFolder);

}  // namespace vantric::viewer

extern "C" __attribute__((visibility("default"))) vantric::viewer::CreateViewerSessions VantricCreateViewerSessions;
