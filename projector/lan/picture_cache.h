// The picture cache of the LAN projector: uploaded pictures stored as "<id>.<extension>" in
// one folder, found again by id, copied to the picture-save folder under a free name, and
// removed with the folder when the picture connection ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantric::projector {

// Uploads and their saved copies leave this much free on their file system.
inline constexpr uint64_t kFreeSpaceReserve = 512ull * 1024 * 1024;

// Whether `bytes` more fit on the file system of `folder` with the reserve left free.
bool HasRoomFor(const std::string& folder, uint64_t bytes);

// Copies of pictures sent again and again under one name, the first one's included.
inline constexpr int kMaxNumberedNames = 100;

class PictureCache {
public:
    // folder and saveFolder end with "/".
    PictureCache(std::string folder, std::string saveFolder)
        : folder_(std::move(folder)), saveFolder_(std::move(saveFolder)) {}

    // Makes the folder (private to the user); false when it cannot be made.
    bool Prepare() const;
    // The first file whose name before its last dot is the id; nullopt when none.
    std::optional<std::string> Find(int64_t id) const;
    // Where the upload of this id and (checked) extension is written.
    std::string PathFor(int64_t id, const std::string& extension) const;
    // Copies a cached picture into the save folder as `name` (a checked last component) or,
    // when that exists, "name (n).ext" up to kMaxNumberedNames: never over an existing file,
    // and only with room left on the disk. The path written.
    std::optional<std::string> SaveCopy(const std::string& cached, const std::string& name) const;
    // Removes the folder and everything in it.
    void Remove() const;

    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::string saveFolder_;
};

}  // namespace vantric::projector
