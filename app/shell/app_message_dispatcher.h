// HandleAppMessage, the handler of the desktop app's pipe (`quorel_pipe_app`): one AppMsg
// per message from the service or the UI program. Runs on the pipe worker of each client,
// so messages of different clients are handled at once. Every payload is read only within
// the bytes received and its length field.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/shell/viewer_sessions.h"
#include "common/pipe/pipe_handler.h"

namespace vantric::app {

class AppEvents;
class DesktopActions;
class ServiceLink;
class UiAppSender;
class VirtualCameras;

// Replies of AppMsg::ConnectToHost.
enum class ConnectReply : uint32_t {
    Started = 0,
    BadTarget = 1,  // a member is missing or of the wrong kind, or the service's answer is unusable
    AlreadyRunning = 2,
    LookupFailed = 3,  // the service could not be asked, or could not look the host up
    HostNotFound = 4,
    ViewerUnavailable = 5,  // no session could be started
};

struct AppMessageParts {
    AppEvents& events;
    DesktopActions& desktop;
    ViewerSessions& viewer;
    VirtualCameras& cameras;
    ServiceLink& service;
    UiAppSender& ui;
};

class AppMessageDispatcher : public HostSearchReport {
public:
    explicit AppMessageDispatcher(AppMessageParts parts) : p_(parts) {}

    // One message as read from the pipe; returns the reply (empty: none).
    std::vector<uint8_t> Handle(std::span<const uint8_t> message);

    // The host search's findings go to the UI program (UiAppMsg HostSearchResult / Done).
    void LanHostFound(const LanHostTarget& host) override;
    void CloudHostsFound(const std::vector<CloudHostTarget>& hosts) override;
    void SearchDone() override;

private:
    void OpenFile(std::span<const uint8_t> payload);
    void LaunchProgram(std::span<const uint8_t> payload);
    void SessionAction(std::span<const uint8_t> payload);
    std::vector<uint8_t> ShellExecute(std::span<const uint8_t> payload);
    std::vector<uint8_t> HostSearch(std::span<const uint8_t> payload);
    ConnectReply ConnectToHost(std::span<const uint8_t> payload);
    ConnectReply ConnectByHostId(const std::string& hostId);
    void SendSearchResult(const std::string& json);

    AppMessageParts p_;
};

// The words of a Windows-style command line: blanks separate them, double quotes group,
// a backslash before a quote makes it literal.
std::vector<std::string> SplitCommandLine(std::string_view line);
// The text before the last '/' (or '\'); empty when there is none.
std::string ParentFolder(std::string_view path);

// The dispatcher the pipe handler uses; set before the app's pipe server starts.
void SetAppMessageDispatcher(AppMessageDispatcher* dispatcher);
void HandleAppMessage(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength,
                      PipeRequestContext& context);

}  // namespace vantric::app
