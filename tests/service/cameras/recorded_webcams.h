// The webcam module, which cannot be loaded here: what the service makes, sets and writes,
// and reader counts a test reports as the module would.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/webcam/webcam_devices.h"

namespace vantric::test {

// One record is shared by the module and every device it makes. Tests read and change it under
// lock, as the devices do.
struct ModuleRecord {
    std::mutex lock;
    std::vector<std::string> labels;
    std::vector<std::pair<int, int>> formats;
    std::vector<std::vector<uint8_t>> pictures;
    // Tests push counts here. A device takes only the newest count and drops the others.
    std::vector<uint32_t> pendingReaderCounts;
    // Counts devices that have been destroyed; each destructor adds one.
    int removed = 0;
    bool reportsReaders = true;
};

class RecordedDevice : public platform::WebcamDevice {
public:
    RecordedDevice(std::shared_ptr<ModuleRecord> record, std::string path)
        : record_(std::move(record)), path_(std::move(path)) {}
    ~RecordedDevice() override {
        std::lock_guard guard(record_->lock);
        ++record_->removed;
    }
    const std::string& path() const override { return path_; }
    bool SetFormat(int width, int height) override {
        std::lock_guard guard(record_->lock);
        record_->formats.emplace_back(width, height);
        return true;
    }
    bool Write(std::span<const uint8_t> picture) override {
        std::lock_guard guard(record_->lock);
        record_->pictures.emplace_back(picture.begin(), picture.end());
        return true;
    }
    // Tests set this flag through MakeWebcams before the module makes a device.
    bool ReportsReaders() const override { return record_->reportsReaders; }
    // Pending counts {1, 2} yield 2 and leave the list empty; an empty list yields nullopt.
    std::optional<uint32_t> TakeReaderCount() override {
        std::lock_guard guard(record_->lock);
        if (record_->pendingReaderCounts.empty()) return std::nullopt;
        const uint32_t count = record_->pendingReaderCounts.back();
        record_->pendingReaderCounts.clear();
        return count;
    }

private:
    std::shared_ptr<ModuleRecord> record_;
    std::string path_;
};

class RecordedModule : public platform::WebcamDevices {
public:
    explicit RecordedModule(std::shared_ptr<ModuleRecord> record) : record_(std::move(record)) {}
    std::unique_ptr<platform::WebcamDevice> Create(std::string_view label) override {
        std::lock_guard guard(record_->lock);
        record_->labels.emplace_back(label);
        // Paths are numbered 40 plus the number of labels so far, so the first device is
        // /dev/video41 and the second /dev/video42.
        return std::make_unique<RecordedDevice>(record_, "/dev/video" + std::to_string(40 + record_->labels.size()));
    }

private:
    std::shared_ptr<ModuleRecord> record_;
};

}  // namespace vantric::test
