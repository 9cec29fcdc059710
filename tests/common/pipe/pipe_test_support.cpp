/*
 * Runs the scripted pipe server in a child process, which installs ScriptedHandler and serves a
 * named pipe until it is killed. The handler logs every request under a mutex, then writes a reply
 * chosen by the frame's type. Tests start the child through StartScriptedServer, which waits until
 * the pipe accepts, and decode kLog replies with ParseLog.
 */
#include "tests/common/pipe/pipe_test_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/byte_io.h"
#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_handler.h"
#include "common/pipe/pipe_message.h"
#include "tests/support/wait_until.h"

namespace vantric::test {
namespace {

// Handler calls can run on several server workers at once, so every access to this log holds
// logMutex.
std::mutex logMutex;
std::vector<LoggedMessage> logged;

// Counts entries of /proc/self/fd whose link target begins with "socket:"; "." and ".." fail
// readlink and are skipped, and an unreadable directory gives 0.
uint32_t CountOpenSockets() {
    uint32_t sockets = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return 0;
    while (dirent* entry = readdir(dir)) {
        char target[256];
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::strncmp(target, "socket:", 7) == 0) ++sockets;
    }
    closedir(dir);
    return sockets;
}

void ScriptedHandler(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength,
                     PipeRequestContext& context) {
    auto parsed = ParsePipeMessage(message, length);
    std::vector<LoggedMessage> earlier;
    {
        std::lock_guard lock(logMutex);
        // Copied before the append, so a kLog reply lists only the messages that came before it.
        earlier = logged;
        // Logged before the parse check, so malformed frames still appear, with type 0.
        logged.push_back({length, message[0], parsed ? parsed->type : uint16_t{0}});
    }
    if (!parsed) return;
    ByteWriter out(reply, MaxPipeMessageSize());
    switch (parsed->type) {
        case kEcho:
            out.U32Le(parsed->length);
            out.Bytes(parsed->payload);
            break;
        // Nothing is written, so replyLength is 0; the flag tells an empty reply apart from
        // kNoReply, which falls to default.
        case kEmptyReply: context.emptyReply = true; break;
        case kLog:
            // Each entry takes 7 bytes after the 4-byte count, so two earlier messages make an
            // 18-byte reply.
            out.U32Le(static_cast<uint32_t>(earlier.size()));
            for (const LoggedMessage& m : earlier) {
                out.U32Le(m.length);
                out.U8(m.firstByte);
                out.U16Le(m.type);
            }
            break;
        case kWho:
            out.U32Le(static_cast<uint32_t>(getpid()));
            out.U32Le(static_cast<uint32_t>(context.peer.pid));
            out.U32Le(context.peer.uid);
            break;
        case kSockets: out.U32Le(CountOpenSockets()); break;
        case kBig: out.Zeros(81); break;
        default: break;
    }
    replyLength = static_cast<uint32_t>(out.Position());
}

}  // namespace

bool WaitForServer(const std::string& pipeName) {
    // Polls with a zero open timeout until a connection succeeds or 10 seconds pass.
    return WaitUntil([&] { return platform::MessageSocket::Open(pipeName, 0).status == platform::OpenStatus::Ok; },
                     std::chrono::seconds(10));
}

std::unique_ptr<ChildProcess> StartScriptedServer(const std::string& pipeName, const std::vector<std::string>& extra) {
    std::vector<std::string> args{pipeName};
    args.insert(args.end(), extra.begin(), extra.end());
    auto child = std::make_unique<ChildProcess>("scripted_pipe_server", args);
    if (!WaitForServer(pipeName)) return nullptr;
    return child;
}

std::vector<LoggedMessage> ParseLog(const uint8_t* reply, uint32_t length) {
    ByteReader in(reply, length);
    std::vector<LoggedMessage> result(in.U32Le());
    for (LoggedMessage& m : result) {
        m.length = in.U32Le();
        m.firstByte = in.U8();
        m.type = in.U16Le();
    }
    // A count larger than the bytes that follow leaves the reader not ok, and then the whole
    // result is dropped.
    if (!in.ok()) result.clear();
    return result;
}

}  // namespace vantric::test

// Serves args[0] with the scripted handler until killed.
VANTRIC_CHILD_ROLE(scripted_pipe_server) {
    using namespace vantric;
    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    SetPipeMessageHandler(test::ScriptedHandler);
    PipeEndpoint endpoint(Utf8ToUtf16(args.at(0)), u"");
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i].rfind("allow=", 0) == 0) endpoint.AllowPeerUid(static_cast<uid_t>(std::stoul(args[i].substr(6))));
    if (!endpoint.StartServer()) return 2;
    // pause returns only after a signal, so the loop keeps the server running until the process is
    // killed.
    for (;;) pause();
}
