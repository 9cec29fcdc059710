// The picture connection of the LAN projector: arbitrary bytes from a phone, served request
// by request into a private cache; every stored picture's header is read as the window's
// loader would before decoding it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/picture/picture_size.h"
#include "fuzz/private_folder.h"
#include "platform/net/ipv4.h"
#include "platform/net/local_pair.h"
#include "projector/lan/picture_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantric::projector;
    static const std::string folder = vantric::fuzz::PrivateFolder("picture-requests");
    vantric::platform::SocketHandle phone;
    vantric::platform::SocketHandle projector;
    if (vantric::platform::OpenStreamPair(phone, projector) != 0) std::abort();
    // Inputs stay far below the socket buffer, so they are sent whole before anything is read.
    if (size > 0 && vantric::platform::SendAll(phone.fd(), data, size) != 0) std::abort();
    phone.ShutdownSending();

    const PictureCache cache(folder + "/cache/", folder + "/saved/");
    if (!cache.Prepare() || !PictureCache(folder + "/saved/", folder + "/saved/").Prepare()) std::abort();
    PictureRequests requests(cache, [](const std::string& path, int) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return vantric::ReadPictureSize(file).has_value();
    });
    while (requests.Handle(projector.fd())) {
    }
    phone.Close();
    projector.Close();
    cache.Remove();
    PictureCache(folder + "/saved/", folder + "/saved/").Remove();
    return 0;
}
