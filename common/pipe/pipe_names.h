// The pipes of the system (`\\.\pipe\<name>`, served at `<runtime>/pipe/<name>`).
#pragma once

namespace vantric {

inline constexpr char16_t kServicePipe[] = u"quorel_pipe_service";
inline constexpr char16_t kAppPipe[] = u"quorel_pipe_app";
inline constexpr char16_t kUiAppPipe[] = u"quorel_pipe_ui_app";
inline constexpr char16_t kCaptureServerPipe[] = u"quorel_pipe_cap_server";
inline constexpr char16_t kCaptureClientPipe[] = u"quorel_pipe_cap_client";
inline constexpr char16_t kMediaCenterPipe[] = u"quorel_pipe_media_center";

}  // namespace vantric
