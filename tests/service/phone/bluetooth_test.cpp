// Bluetooth without a radio (no adapter here, and no AF_BLUETOOTH in this kernel): the
// transport says so plainly and the rest of the link runs.
#include <gtest/gtest.h>

#include "platform/net/bluetooth.h"
#include "service/core/phone/bluetooth_link.h"
#include "tests/support/phone/phone_link_fixture.h"

namespace vantric::test {
namespace {

TEST(BluetoothTest, NoRadioIsReportedCleanly) {
    int reason = 0;
    if (platform::QueryBluetoothRadio(&reason)) GTEST_SKIP() << "this machine has a Bluetooth radio";
    EXPECT_NE(reason, 0);

    service::BluetoothLink link({});
    EXPECT_FALSE(link.transport().radioPresent());
    EXPECT_FALSE(link.transport().listening());
    EXPECT_EQ(link.transport().noRadioReason(), reason);
    EXPECT_FALSE(link.StartAccepting());
    EXPECT_EQ(link.BluetoothInfoJson(), "{\"addr\":\"\",\"name\":\"\"}\n");
    std::u16string text = u"stale";
    link.transport().GetLocalAddressText(text, 256);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(link.transport().Send("x", 1), -1);
    link.RestartBluetooth();  // no pipe: the reports go nowhere, and nothing starts
    EXPECT_FALSE(link.transport().listening());
}

TEST(BluetoothTest, LinkRunsWithoutARadio) {
    int reason = 0;
    if (platform::QueryBluetoothRadio(&reason)) GTEST_SKIP() << "this machine has a Bluetooth radio";
    LinkFixture f;
    EXPECT_FALSE(f.link().CreateBluetoothTransport());
    f.link().SetPhoneTrafficEnabled(true);
    LoopbackPhone phone("127.0.0.2", f.ports.phone);
    phone.SendTo("127.0.0.1", f.ports.phone, {0x01});
    EXPECT_EQ(phone.Receive(), Bytes{0x7F});
}

}  // namespace
}  // namespace vantric::test
