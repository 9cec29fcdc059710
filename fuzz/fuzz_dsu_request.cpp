// Hands arbitrary datagrams to the DSU server, as an emulator (or anyone) on the network
// would send them; the CRC is made right for half of the inputs so the message bodies are
// reached too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/byte_io.h"
#include "fuzz/private_folder.h"
#include "platform/store/store.h"
#include "service/core/dsu/dsu_packet.h"
#include "service/core/dsu/dsu_server.h"

namespace {

vantric::service::DsuServer& Server() {
    static vantric::service::DsuServer* const server = [] {
        vantric::platform::Store store;
        if (vantric::platform::Store::Open(vantric::fuzz::PrivateFolder("fuzz-dsu") + "/registry.db", store) != 0)
            std::abort();
        auto* s = new vantric::service::DsuServer("127.0.0.1", 0, store);
        s->AddSlots(1);
        return s;
    }();
    return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> packet(data, data + size);
    if (size >= vantric::service::kDsuHeaderSize && (data[0] & 1)) {
        std::memset(packet.data() + 8, 0, 4);
        const uint32_t crc = vantric::service::Crc32(packet);
        vantric::ByteWriter(packet.data() + 8, 4).U32Le(crc);
    }
    sockaddr_in source{};
    Server().HandleRequest(source, packet);
    std::vector<uint8_t> report(data, data + size);
    Server().PushPadReport(report);
    return 0;
}
