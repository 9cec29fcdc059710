/*
 * Runs the real capture helper as a child process with an adjusted environment, then waits for it
 * or stops it; the same file also implements CaptureClient, whose Connect polls the pipe against
 * its own deadline. The destructor kills and reaps any child that was not waited for, so a test
 * that fails early leaves no process behind. WaitForExit stores the exit code once, so later calls
 * and Stop return that same value.
 */
#include "tests/capture/helper/helper_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "common/pipe/pipe_message.h"
#include "base/utf16.h"
#include "common/pipe/pipe_names.h"
#include "tests/support/child_process.h"

namespace vantric::test {

HelperProcess::HelperProcess(const std::map<std::string, std::string>& env) {
    // Starts from the test's own environment: an empty value in env removes that variable, and any
    // other value sets or replaces it.
    std::map<std::string, std::string> merged = EnvironmentMap();
    for (const auto& [name, value] : env) {
        if (value.empty()) {
            merged.erase(name);
        } else {
            merged[name] = value;
        }
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : merged) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    // envp points into the strings in entries, which must stay alive until posix_spawn returns.
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(QUOREL_CAPTURE_EXE), nullptr};
    // A failed spawn leaves pid_ at -1, and WaitForExit and the destructor both treat that as
    // having no child.
    if (posix_spawn(&pid_, QUOREL_CAPTURE_EXE, nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
}

HelperProcess::~HelperProcess() {
    // The child is killed only when not yet reaped, because a reaped child's pid may already
    // belong to another process.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

int HelperProcess::WaitForExit(std::chrono::milliseconds timeout) {
    // Once the child is reaped, or when nothing was spawned, the stored exit code is returned
    // again.
    if (reaped_ || pid_ <= 0) return exitCode_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            // A death by signal is reported as 128 plus the signal number; for example, SIGKILL
            // (9) gives 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        // Returning -1 on timeout leaves the child running and unreaped, so a later call can still
        // wait for it.
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int HelperProcess::Stop() {
    // SIGTERM lets the helper shut itself down; if it has not exited within 10 seconds, Stop
    // returns -1 and the destructor later kills it.
    if (pid_ > 0 && !reaped_) kill(pid_, SIGTERM);
    return WaitForExit(std::chrono::seconds(10));
}

std::optional<CaptureClient> CaptureClient::Connect(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string name = Utf16ToUtf8(kCaptureServerPipe);
    for (;;) {
        // Each try waits up to 1000 ms; after a failed try it pauses 20 ms, and it gives up once
        // the deadline has passed.
        auto opened = platform::MessageSocket::Open(name, 1000);
        if (opened.status == platform::OpenStatus::Ok) return CaptureClient(std::move(opened.socket));
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool CaptureClient::Send(uint16_t type, std::span<const uint8_t> payload) {
    std::vector<uint8_t> frame(kPipeMessageHeaderSize + payload.size());
    if (!BuildPipeMessage(frame.data(), static_cast<uint32_t>(frame.size()), type, payload.data(),
                          static_cast<uint32_t>(payload.size()))) {
        return false;
    }
    return SendRaw(frame);
}

bool CaptureClient::SendWholeFrame(CaptureOp op, std::span<const uint8_t> payload) {
    // A whole frame is always the largest message size, whatever the payload length.
    std::vector<uint8_t> frame(kProgramMaxPipeMessageSize);
    if (!BuildPipeMessage(frame.data(), static_cast<uint32_t>(frame.size()), static_cast<uint16_t>(op), payload.data(),
                          static_cast<uint32_t>(payload.size()))) {
        return false;
    }
    return SendRaw(frame);
}

bool CaptureClient::SendRaw(std::span<const uint8_t> bytes) { return socket_.Write(bytes.data(), bytes.size()); }

std::optional<std::vector<uint8_t>> CaptureClient::Read() {
    std::vector<uint8_t> buffer(kProgramMaxPipeMessageSize);
    const auto result = socket_.Read(buffer.data(), buffer.size());
    if (result.status != platform::ReadStatus::Ok) return std::nullopt;
    // The buffer is cut to the bytes actually received.
    buffer.resize(result.length);
    return buffer;
}

bool CaptureClient::NothingAnsweredBefore() {
    if (!Send(CaptureOp::StopCapture)) return false;
    const auto reply = Read();
    // Only a reply of the single byte 1 counts; a failed read or any other reply gives false.
    return reply && *reply == std::vector<uint8_t>{1};
}

}  // namespace vantric::test
