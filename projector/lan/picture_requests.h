// The requests of the picture connection: a phone asks for cached pictures by id or uploads
// new ones, each is shown, and a named one that decoded as a picture is also saved, within
// what the connection may save (picture_saves.h). Every field is read exactly. A
// request with an over-long name, and an upload larger than any photo or without room on the
// disk, are read past and ignored; any other request that cannot be read or is refused ends
// the connection.
//
// Threads: the thread that serves the connection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "projector/lan/picture_cache.h"
#include "projector/lan/picture_saves.h"

namespace vantric::projector {

class PictureRequests {
public:
    // Shows a picture file turned clockwise by `rotation` degrees; false when it is no
    // picture that can be shown.
    using Show = std::function<bool(const std::string& path, int rotation)>;

    PictureRequests(const PictureCache& cache, Show show, SaveBudget budget = {});

    // Reads and serves one request from the connection; false ends the connection.
    bool Handle(int fd);

private:
    // Writes `size` bytes from the connection into the cache file; false when they do not come.
    bool ReceiveUpload(int fd, const std::string& path, uint64_t size);
    // Saves the cached picture `id` as `name` when the connection may.
    void Save(int64_t id, const std::string& path, const std::string& name);

    const PictureCache& cache_;
    Show show_;
    PictureSaves saves_;
};

}  // namespace vantric::projector
