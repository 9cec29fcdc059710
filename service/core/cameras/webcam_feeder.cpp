/*
 * Feeds one webcam device from a camera's NV12 section on its own thread. The constructor marks
 * pictures as wanted at once when the device cannot report readers, then starts Run. Run polls the
 * reader count, waits up to kWaitMs for a frame, sets the device format when the size changes, and
 * writes the frame. The destructor stops and joins the thread, then withdraws the want.
 */
#include "service/core/cameras/webcam_feeder.h"

#include "base/log_limit.h"
#include "platform/sync/named_thread.h"

namespace vantric::service {
namespace {

constexpr int kWaitMs = 100;  // how often the thread looks at the stop flag and the readers

}  // namespace

std::unique_ptr<WebcamFeeder> WebcamFeeder::Start(uint64_t handle, std::unique_ptr<platform::WebcamDevice> device,
                                                  ReadersChanged readers) {
    std::unique_ptr<Nv12SectionReader> reader = Nv12SectionReader::Open(handle);
    if (!reader) return nullptr;
    return std::unique_ptr<WebcamFeeder>(
        new WebcamFeeder(handle, std::move(device), std::move(reader), std::move(readers)));
}

WebcamFeeder::WebcamFeeder(uint64_t handle, std::unique_ptr<platform::WebcamDevice> device,
                           std::unique_ptr<Nv12SectionReader> reader, ReadersChanged readers)
    : handle_(handle), device_(std::move(device)), reader_(std::move(reader)), readers_(std::move(readers)) {
    // This runs before the thread starts, so wanted_ is never touched by two threads at once.
    if (!device_->ReportsReaders()) Want(true);
    thread_ = platform::StartThread("webcam feeder", [this] { Run(); });
}

WebcamFeeder::~WebcamFeeder() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    Want(false);
}

void WebcamFeeder::Want(bool wanted) {
    // readers_ is called only on a change, so the destructor reports false only when pictures were
    // wanted.
    if (wanted == wanted_) return;
    wanted_ = wanted;
    readers_(handle_, wanted);
}

void WebcamFeeder::Run() {
    Nv12Frame frame;
    int formatWidth = 0;
    int formatHeight = 0;
    bool formatSet = false;
    while (!stop_.load()) {
        if (const std::optional<uint32_t> count = device_->TakeReaderCount()) Want(*count > 0);
        if (!reader_->WaitForFrame(kWaitMs, frame)) continue;
        if (frame.width != formatWidth || frame.height != formatHeight) {
            formatWidth = frame.width;
            formatHeight = frame.height;
            // Sides start at 0, which no accepted frame has, so the first frame always sets the
            // format. A failed SetFormat skips writes until the size changes again.
            formatSet = device_->SetFormat(frame.width, frame.height);
        }
        if (formatSet && !device_->Write(frame.bytes))
            VLOG_WARN_LIMITED("webcam", "a picture was not written to %s", device_->path().c_str());
    }
}

}  // namespace vantric::service
