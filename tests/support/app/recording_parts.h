// Recording stand-ins for what the desktop app does outside itself (the desktop, the
// windows, the camera devices, the viewer), so tests read what was asked.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/shell/app_events.h"
#include "app/shell/camera_backend.h"
#include "app/shell/desktop_actions.h"
#include "app/shell/viewer_sessions.h"

namespace vantric::test {

// Every call as one line of text, e.g. "open /a/b.txt in /a/".
class Journal {
public:
    // Appends under the lock, so calls from several threads each leave a whole line.
    void Add(std::string line) {
        std::lock_guard guard(lock_);
        lines_.push_back(std::move(line));
    }
    // Returns a copy, so a test can read while calls are still going on.
    std::vector<std::string> Lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }

private:
    // Mutable so that the const Lines can lock it.
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

// Records each desktop action as a line; nothing is opened, launched or locked.
class RecordingDesktop : public app::DesktopActions, public Journal {
public:
    // Returned from Execute and LaunchCategory; a test can set another value before the call.
    uint32_t result = app::kShellStarted;
    void OpenFile(const std::string& path, const std::string& folder) override {
        Add("open " + path + " in " + folder);
    }
    void LaunchProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder) override {
        // Each argument gets its own brackets, e.g. "launch app [a] [b c] in /x", so spaces inside
        // one argument stay visible.
        std::string line = "launch " + program;
        for (const std::string& a : arguments) line += " [" + a + "]";
        Add(line + " in " + folder);
    }
    void ShowInFileManager(const std::string& path) override { Add("show " + path); }
    void MonitorsOff() override { Add("monitors off"); }
    void LockSession() override { Add("lock"); }
    void LogOff() override { Add("log off"); }
    uint32_t Execute(const std::string& verb, const std::string& file, const std::string& parameters,
                     const std::string& folder) override {
        // The whole parameters string sits inside a single pair of brackets.
        Add("execute " + verb + " " + file + " [" + parameters + "] in " + folder);
        return result;
    }
    uint32_t LaunchCategory(const std::string& category) override {
        Add("category " + category);
        return result;
    }
};

class RecordingEvents : public app::AppEvents, public Journal {
public:
    void RemotePartyConnected(const std::u16string& name) override;
    void RemotePartyGone() override { Add("gone"); }
    // Only the payload size goes into the line, not its bytes; ConnectionInfo below does the same.
    void AccountInfo(const std::vector<uint8_t>& payload) override { Add("account " + std::to_string(payload.size())); }
    void ConnectionInfo(const std::vector<uint8_t>& payload) override {
        Add("connection " + std::to_string(payload.size()));
    }
    // The state prints as a number, because to_string promotes the uint8_t to an integer.
    void RelayStateChanged(uint8_t state) override { Add("relay " + std::to_string(state)); }
    void ConfirmConnection(const ClientRecord& client) override;
    void PartyLeft(uint64_t clientId) override { Add("left " + std::to_string(clientId)); }
    void SetAutoStart(bool enable) override { Add(enable ? "autostart on" : "autostart off"); }
};

class RecordingCameras : public app::CameraBackend, public Journal {
public:
    // Returned by Register, so a test can make registration report another result.
    int32_t registerResult = app::kCameraOk;
    int32_t Register(const app::VirtualCameraSpec& camera) override;
    int32_t Unregister(uint64_t handle) override;
};

// A viewer that starts every new target and refuses a second session with the same one.
class RecordingViewer : public app::ViewerSessions, public Journal {
public:
    app::ViewerStart StartLanSession(const app::LanHostTarget& host) override;
    app::ViewerStart StartCloudSession(const app::CloudHostTarget& host) override;
    int StartHostSearch(app::HostSearchReport& report) override;
    void StopHostSearch() override { Add("stop search"); }

private:
    // Holds "lan:" plus hostId or "cloud:" plus id for every session started; it is never cleared.
    std::vector<std::string> running_;
};

}  // namespace vantric::test
