// The LAN-peer list stays bounded: unused entries expire, a full list drops its oldest
// unused entry, and entries that signalling uses stay.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "common/peer/peer_protocol.h"
#include "service/core/phone/lan_peers.h"

namespace vantric::test {
namespace {

using service::LanPeerHolder;
using service::LanPeerRecord;

LanPeerRecord Peer(uint64_t id, uint64_t tick) {
    LanPeerRecord r;
    r.idA = r.idB = id;
    r.source.sin_family = AF_INET;
    r.source.sin_addr.s_addr = htonl(0x7F000000u + static_cast<uint32_t>(id));
    r.registeredTick = tick;
    return r;
}

struct Entry {
    uint64_t id;
    uint64_t tick;
    bool used;
};

struct BoundCase {
    const char* name;
    std::vector<Entry> before;
    Entry added;
    int result;
    std::vector<uint64_t> after;
};

TEST(LanPeerHolderTest, ListStaysBounded) {
    constexpr uint64_t kLife = LanPeerHolder::kUnusedLifetimeMs;
    const BoundCase cases[] = {
        {"room left", {{1, 0, false}}, {2, 1, false}, 0, {1, 2}},
        {"full: oldest unused goes", {{1, 0, false}, {2, 1, false}, {3, 2, true}}, {4, 3, false}, 0, {2, 3, 4}},
        {"full: used entries stay", {{1, 0, true}, {2, 1, false}, {3, 2, true}}, {4, 3, false}, 0, {1, 3, 4}},
        {"full of used entries",
         {{1, 0, true}, {2, 1, true}, {3, 2, true}},
         {4, 3, false},
         LanPeerHolder::kListFull,
         {1, 2, 3}},
        {"unused entry expires", {{1, 0, false}, {2, 5, true}}, {3, kLife, false}, 0, {2, 3}},
        {"used entry never expires", {{1, 0, true}}, {2, 10 * kLife, false}, 0, {1, 2}},
        {"same viewer again", {{1, 0, false}, {2, 1, false}, {3, 2, false}}, {2, 3, false}, -1, {1, 2, 3}},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        LanPeerHolder holder({}, 3);
        for (const Entry& e : c.before) {
            ASSERT_EQ(holder.AddLanPeer(Peer(e.id, e.tick)), 0);
            if (e.used) {
                ASSERT_TRUE(holder.FindById(e.id));
            }
        }
        EXPECT_EQ(holder.AddLanPeer(Peer(c.added.id, c.added.tick)), c.result);
        std::vector<uint64_t> ids;
        for (const LanPeerRecord& r : holder.Snapshot()) ids.push_back(r.idB);
        EXPECT_EQ(ids, c.after);
        for (uint64_t id : c.after) EXPECT_EQ(holder.FindBySource(Peer(id, 0).source)->idB, id);
    }
}

TEST(LanPeerHolderTest, LookupsFollowEntriesRemovedFromTheList) {
    LanPeerHolder holder;
    for (uint64_t id : {1, 2, 3}) ASSERT_EQ(holder.AddLanPeer(Peer(id, 0)), 0);
    LanPeerRecord again = Peer(9, 0);
    again.source = Peer(3, 0).source;  // a second viewer behind the third one's address
    again.source.sin_port = htons(4000);
    ASSERT_EQ(holder.AddLanPeer(again), 0);
    holder.WithList([](std::vector<LanPeerRecord>& list) {
        std::erase_if(list, [](const LanPeerRecord& r) { return r.idB == 2 || r.idB == 9; });
    });
    EXPECT_FALSE(holder.FindById(2));
    EXPECT_FALSE(holder.FindById(9));
    EXPECT_FALSE(holder.FindBySource(again.source));
    EXPECT_EQ(holder.FindBySource(Peer(3, 0).source)->idB, 3u);
    EXPECT_EQ(holder.FindById(1)->idB, 1u);
}

// Viewers on one machine share its address and, started from one installation, the client id;
// each signals from a port of its own. Every one keeps an entry of its own, found by its
// address and port, with a peer id no other entry has; its signalling goes to its own port.
TEST(LanPeerHolderTest, ViewersOnOneAddressEachHaveTheirOwnEntry) {
    LanPeerHolder holder;
    constexpr uint64_t kClient = 0x1122334455667788ull;
    std::vector<LanPeerRecord> viewers;
    for (uint16_t port = 5000; port < 5007; ++port) {
        LanPeerRecord viewer = Peer(kClient, 0);
        viewer.source.sin_port = htons(port);
        ASSERT_EQ(holder.AddLanPeer(viewer), 0) << port;
        viewers.push_back(viewer);
    }
    // A repeated hello of a viewer changes nothing.
    EXPECT_EQ(holder.AddLanPeer(viewers[3]), -1);
    ASSERT_EQ(holder.Snapshot().size(), viewers.size());

    std::set<uint64_t> peerIds;
    for (const LanPeerRecord& viewer : viewers) {
        const std::optional<LanPeerRecord> found = holder.FindBySource(viewer.source);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->source.sin_port, viewer.source.sin_port);
        EXPECT_EQ(found->idA, kClient);
        EXPECT_EQ(PeerKindOf(found->idB), PeerKind::Lan);
        EXPECT_TRUE(peerIds.insert(found->idB).second) << "a peer id given twice";
        EXPECT_EQ(holder.FindById(found->idB)->source.sin_port, viewer.source.sin_port);
    }
    // The first keeps the client id as its peer id.
    EXPECT_EQ(holder.FindBySource(viewers[0].source)->idB, kClient);
}

// Two lists make fresh ids at once, each under its own lock only: their id making shares
// nothing (a race the thread sanitizer would see).
TEST(LanPeerHolderTest, ListsMakeIdsIndependently) {
    const auto fill = [] {
        LanPeerHolder holder;
        std::set<uint64_t> ids;
        for (uint64_t i = 1; i <= 100; ++i) {
            LanPeerRecord r = Peer(1, 0);
            r.idA = i;
            r.source.sin_port = htons(static_cast<uint16_t>(i));
            EXPECT_EQ(holder.AddLanPeer(r), 0);
        }
        for (const LanPeerRecord& r : holder.Snapshot()) ids.insert(r.idB);
        EXPECT_EQ(ids.size(), 100u);
    };
    std::thread other(fill);
    fill();
    other.join();
}

}  // namespace
}  // namespace vantric::test
