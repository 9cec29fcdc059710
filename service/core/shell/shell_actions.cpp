/*
 * Turns one-byte shell action codes into work. Program categories go to the desktop app as a
 * ShellExecute request over the app pipe, and power codes go to the power requester. The
 * microphone code toggles mute when a microphone is present, while monitor-off, lock and log-off
 * go to the app as a session action. Codes outside the enum fall through the switch and do
 * nothing.
 */
#include "service/core/shell/shell_actions.h"

#include "base/byte_io.h"
#include "base/log.h"
#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/app_msg.h"
#include "service/core/ui/app_messages.h"

namespace vantric::service {
namespace {

// AppMsg::ShellExecute: verb, file and parameters, each after 2 unread bytes and ended by NUL.
std::vector<uint8_t> ShellExecutePayload(std::u16string_view verb, std::u16string_view file,
                                         std::u16string_view parameters) {
    // Each string is 2 zero bytes, then UTF-16LE text with its terminator. For example, "Player"
    // takes 2 + 12 + 2 = 16 bytes, and empty parameters take 4.
    std::vector<uint8_t> payload;
    ByteWriter w(payload);
    for (std::u16string_view text : {verb, file, parameters}) {
        w.Zeros(2);
        w.Bytes(Utf16LeBytes(text, /*terminator=*/true));
    }
    return payload;
}

}  // namespace

void ShellActions::Handle(uint8_t code) {
    switch (static_cast<ShellAction>(code)) {
        case ShellAction::OpenFileManager: LaunchCategory(u"FileManager"); return;
        case ShellAction::OpenMediaPlayer: LaunchCategory(u"Player"); return;
        case ShellAction::OpenSpreadsheet: LaunchCategory(u"Spreadsheet"); return;
        case ShellAction::OpenCalculator: LaunchCategory(u"Calculator"); return;
        case ShellAction::Restart: power_.Request(platform::PowerAction::Reboot); return;
        case ShellAction::PowerOff:
        // Both codes request the same power-off.
        case ShellAction::ShutDown: power_.Request(platform::PowerAction::PowerOff); return;
        case ShellAction::Sleep: power_.Request(platform::PowerAction::Suspend); return;
        case ShellAction::Hibernate: power_.Request(platform::PowerAction::Hibernate); return;
        case ShellAction::ToggleMicrophone:
            if (microphone_) microphone_->ToggleMute();
            return;
        case ShellAction::MonitorOff:
        case ShellAction::Lock:
        // The raw code itself is forwarded to the app.
        case ShellAction::LogOff: SessionAction(code); return;
    }
}

void ShellActions::LaunchCategory(std::u16string_view category) {
    const std::vector<uint8_t> payload = ShellExecutePayload(kLaunchCategoryVerb, category, u"");
    // The app answers with its result; the answer is read so that it never meets a later
    // exchange on the cached connection.
    uint8_t result[4];
    uint32_t resultLength = 0;
    // A failure is only logged, and the request is not retried.
    if (pipe_.Send(kAppPipe, static_cast<uint16_t>(AppMsg::ShellExecute), payload.data(),
                   static_cast<uint32_t>(payload.size()), result, sizeof result, resultLength) != 0)
        VLOG_INFO("shell", "the desktop app did not take the request to open a program");
}

void ShellActions::SessionAction(uint8_t code) {
    // The code goes in the first byte, followed by three zero bytes.
    const uint8_t payload[4] = {code, 0, 0, 0};
    SendToApp(&pipe_, AppMsg::SessionAction, payload);
}

}  // namespace vantric::service
