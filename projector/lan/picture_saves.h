// What one picture connection may add to the picture-save folder: each cached picture once
// under each name, and no more than a budget of bytes and files in all. The phone's request
// is 40 bytes; a copy can be a hundred megabytes.
//
// Threads: the thread that serves the connection.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace vantric::projector {

struct SaveBudget {
    // A long slideshow of full-size photos.
    uint64_t bytes = 2ull * 1024 * 1024 * 1024;
    size_t pictures = 1000;
};

class PictureSaves {
public:
    explicit PictureSaves(SaveBudget budget) : budget_(budget) {}

    // Whether the cached picture `id` of `bytes` may be saved as `name`.
    bool Allows(int64_t id, const std::string& name, uint64_t bytes) const;
    void Record(int64_t id, const std::string& name, uint64_t bytes);

private:
    const SaveBudget budget_;
    std::set<std::pair<int64_t, std::string>> saved_;
    uint64_t savedBytes_ = 0;
};

}  // namespace vantric::projector
