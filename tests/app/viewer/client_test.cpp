// The viewer's link object: which hosts count as recent, and a link without a usable
// data-channel library.
#include "app/viewer/client.h"

#include <gtest/gtest.h>

#include "tests/app/viewer/test_viewer_app.h"

namespace vantric::viewer {
namespace {

TEST(ClientTest, RecentHostsByCloudVersionAndLanProtocol) {
    test::TestViewerApp app;
    struct Case {
        std::string cloudVersion;
        bool recent;
    };
    // A byte-wise comparison: "7.10.0" sorts before "7.5.8".
    for (const Case& c : {Case{"7.5.8", false}, Case{"7.5.9", true}, Case{"7.5.80", true}, Case{"7.5.8a", true},
                          Case{"7.10.0", false}, Case{"8", true}, Case{"", false}, Case{"7.5", false}}) {
        SCOPED_TRACE(c.cloudVersion);
        CloudHostRecord host;
        host.clientVersion = c.cloudVersion;
        // Cloud host only, with no LAN record; each client is destroyed before the next case.
        Client* client = CreateClient(app, nullptr, &host);
        EXPECT_EQ(client->IsRecentPeer(), c.recent);
        DestroyClient(client);
    }
    // For LAN hosts, protocol 22 and above counts as recent, while 21 and 0 do not.
    for (const auto& [protocol, recent] : {std::pair{21u, false}, {22u, true}, {0u, false}, {40u, true}}) {
        SCOPED_TRACE(protocol);
        LanHostRecord host;
        host.protocolVersion = protocol;
        Client* client = CreateClient(app, &host, nullptr);
        EXPECT_EQ(client->IsRecentPeer(), recent);
        DestroyClient(client);
    }
}

TEST(ClientTest, WithoutTheDataChannelLibraryTheLinkCannotConnectAndSendsNothing) {
    test::TestViewerApp app;
    LanHostRecord host;
    host.ipv4 = htonl(INADDR_LOOPBACK);
    ClientOptions options;
    // The folder does not exist, so the data-channel library cannot be loaded.
    options.libraryFolder = "/nonexistent-folder";
    Client* client = CreateClient(app, &host, nullptr, options);
    // Connect and Send both return -1 when there is no library.
    EXPECT_EQ(ConnectClient(*client), -1);
    const uint8_t message[] = {1, 1};
    EXPECT_EQ(client->Send(message), -1);
    DestroyClient(client);
    // app.requests() holds what the link asked of the service; it must be empty.
    EXPECT_TRUE(app.requests().empty()) << "nothing asked of the service";
}

}  // namespace
}  // namespace vantric::viewer
