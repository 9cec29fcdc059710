// The data-channel message parsers against arbitrary bytes: no crash, and whatever a parser
// accepts stays within the limits of its layout and survives a rebuild.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/peer/emulator_messages.h"
#include "common/peer/host_replies.h"
#include "common/peer/peer_requests.h"
#include "common/peer/session_messages.h"
#include "common/peer/stream_config.h"
#include "common/peer/virtual_camera_list.h"

// Every parser reads the same whole input; a trap ends the run when an accepted value could not
// come from bytes of that size or layout.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantric;
    const std::span<const uint8_t> bytes(data, size);
    if (auto hello = ParseHello(bytes); hello && hello->name.size() * 2 > kMaxHelloNameBytes) __builtin_trap();
    // The digest plus six fixed bytes must still fit within the input.
    if (auto password = ParsePassword(bytes); password && password->digest.size() + 6 > size) __builtin_trap();
    if (auto credential = ParseAccountCredential(bytes);
        credential && credential->code.size() > kMaxCredentialCodeBytes)
        __builtin_trap();
    if (auto config = ParseStreamConfig(bytes)) {
        if (config->encoderParam > 100) __builtin_trap();
        // Building an accepted config and parsing it again must give back an equal config.
        if (ParseStreamConfig(BuildStreamConfig(*config)) != config) __builtin_trap();
    }
    if (auto list = ParseEmulatorList(bytes)) {
        const auto rebuilt = BuildEmulatorList(*list);
        // The rebuilt list must have the input's length, so an accepted list cannot leave bytes
        // unread.
        if (rebuilt.size() != size) __builtin_trap();
    }
    if (auto launch = ParseEmulatorLaunch(bytes);
        launch && (launch->exePath.size() + launch->romName.size()) * 2 + 8 > size)
        __builtin_trap();
    // These parsers are only run for crashes; their results are dropped.
    ParseSessionStatus(bytes);
    ParseSetVolume(bytes);
    ParsePcCameraStart(bytes);
    ParseVirtualCameraHandle(bytes);
    ParseVolumeReply(bytes);
    ParseVirtualCameraAdded(bytes);
    ParseRunProgramResult(bytes);
    // The same bytes, read as text, feed the camera-list parsers.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto cameras = ParseVirtualCameraList(text); cameras && cameras->size() > 0) BuildVirtualCameraList(*cameras);
    ParseVirtualCameraRequest(text);
    return 0;
}
