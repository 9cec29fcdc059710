// A phone's presentation session: each input is a stream of messages ([u8 n][n bytes]) for
// the presentation commands, whose requests to the capture helper fail (no helper runs), as
// they do while the helper restarts.
#include <cstddef>
#include <cstdint>

#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "fuzz/session_support.h"
#include "fuzz/stream_of_bytes.h"
#include "service/core/files/file_user.h"
#include "service/core/phone/stream_network.h"
#include "service/core/presentation/presentation_channel.h"
#include "service/core/presentation/presentation_commands.h"

using namespace vantric;
using namespace vantric::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TouchingSinks& sinks = SessionSinks();
    static PipeEndpoint& pipe = *new PipeEndpoint(kServicePipe, u"fuzz_no_helper");
    static NoUserFilesHost host;
    PhoneStreamNetwork answers(StreamOfBytes(nullptr, 0), TransportKind::Tcp);
    PresentationChannel channel(pipe);
    const FileUser user([] { return host.DesktopUser(); });
    PresentationCommands commands(answers, channel, sinks, user, data[0] == 0 && size > 1 ? data[1] * 16u : 0u);
    ForEachMessage(data, size, [&](std::span<const uint8_t> message) { return commands.Handle(message); });
    return 0;
}
