// The peers that take the old form of the discovery answer.
#include "service/core/phone/discovery.h"

#include <gtest/gtest.h>

namespace vantric::test {
namespace {

TEST(DiscoveryTest, VersionsUpTo733AreOldPeers) {
    EXPECT_EQ(service::OldPeerFlag("7.3.3"), 1);
    EXPECT_EQ(service::OldPeerFlag("7.4.0"), 0);
}

}  // namespace
}  // namespace vantric::test
