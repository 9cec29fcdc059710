#include "tests/integration/viewing_vantric.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/app_msg.h"
#include "tests/support/raw_pipe.h"

namespace vantric::test {

ViewingVantric::ViewingVantric(const std::string& display, uint16_t hostPhonePort,
                               std::map<std::string, std::string> more)
    : env_(std::move(more)) {
    env_["DISPLAY"] = display;
    env_["QT_QPA_PLATFORM"] = "xcb";
    env_["QUOREL_RUNTIME_DIR"] = RuntimeConfig::Get().runtimeDir;
    env_["QUOREL_PORT_PHONE"] = std::to_string(hostPhonePort);
    env_["QUOREL_RTC_LOOPBACK"] = "1";
    env_.emplace("SDL_RENDER_DRIVER", "software");
    env_["HOME"] = home_.path();
    env_["XDG_CONFIG_HOME"] = home_.path() + "/.config";
    env_["XDG_DATA_HOME"] = home_.path() + "/.local/share";
    process_.emplace(VANTRIC_EXE, std::vector<std::string>{"silent"}, env_, home_.path() + "/vantric.log");
}

bool ViewingVantric::WaitUntilStarted(std::chrono::milliseconds timeout) {
    return process_->WaitForLog("start-up requests done", timeout);
}

std::optional<uint32_t> ViewingVantric::ConnectToLocalHost() {
    const std::string request = "{\"addrLong\":" + std::to_string(htonl(INADDR_LOOPBACK)) + ",\"hwID\":\"" +
                                std::string(32, 'A') + "\",\"name\":\"display A\",\"verCode\":40}";
    const std::string pipe = RuntimeConfig::Get().userRuntimeDir + "/pipe/" + Utf16ToUtf8(kAppPipe);
    const std::optional<std::vector<uint8_t>> reply =
        RawPipeRequest(pipe, static_cast<uint16_t>(AppMsg::ConnectToHost),
                       std::span(reinterpret_cast<const uint8_t*>(request.data()), request.size()), 10000);
    if (!reply || reply->size() != 4) return std::nullopt;
    uint32_t code = 0;
    std::memcpy(&code, reply->data(), 4);
    return code;
}

std::pair<int, int> ViewingVantric::QuitAll(std::chrono::milliseconds timeout) {
    ProgramProcess quit(VANTRIC_EXE, {"qa"}, env_, home_.path() + "/qa.log");
    const int quitCode = quit.WaitForExit(timeout);
    return {quitCode, process_->WaitForExit(timeout)};
}

}  // namespace vantric::test
