// The picture connection of the LAN projector: arbitrary bytes from a phone, served request
// by request into a private cache; every stored picture's header is read as the window's
// loader would before decoding it.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/private_folder.h"
#include "projector/lan/picture_requests.h"
#include "common/picture/picture_size.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantric::projector;
    static const std::string folder = vantric::fuzz::PrivateFolder("picture-requests");
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    // Inputs stay far below the socket buffer, so one send takes them whole.
    if (size > 0 && send(fds[0], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) std::abort();
    shutdown(fds[0], SHUT_WR);

    const PictureCache cache(folder + "/cache/", folder + "/saved/");
    if (!cache.Prepare() || !PictureCache(folder + "/saved/", folder + "/saved/").Prepare()) std::abort();
    PictureRequests requests(cache, [](const std::string& path, int) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        (void)vantric::ReadPictureSize(file);
    });
    while (requests.Handle(fds[1])) {
    }
    close(fds[0]);
    close(fds[1]);
    cache.Remove();
    PictureCache(folder + "/saved/", folder + "/saved/").Remove();
    return 0;
}
