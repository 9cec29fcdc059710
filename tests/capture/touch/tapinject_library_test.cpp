/*
 * Tests the tapinject library's exports through its binding. One test runs a child that loads the
 * library without the recording back end and, on hosts where uinput cannot be opened, expects no
 * new line in the record log. The other test binds the library in the test process, where the
 * recording back end turns each call into a line. It then compares those lines: the screen and
 * monitor rectangles, touch frames whose contacts are mapped from 0..65535 onto monitor pixels,
 * and pen samples.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "base/byte_io.h"
#include "libs/tapinject/binding/tapinject_binding.h"
#include "platform/uinput/uinput_device.h"
#include "tests/capture/touch/touch_test_support.h"

namespace vantric {
namespace {

// Loads the library without asking for the recording back end and injects a touch and a pen
// sample; the folder holding the library is the first argument.
VANTRIC_CHILD_ROLE(tap_without_recording) {
    // The child inherits the test's environment, so the variable is removed before the library is
    // bound.
    unsetenv("QUOREL_TAPINJECT_RECORD");
    const std::optional<TapinjectBinding> tapinject = BindTapinject(args.at(0));
    // Distinct exit codes tell a failed bind from a missing export; the test expects 0.
    if (!tapinject) return 2;
    auto* initTouch = tapinject->api.initTouch;
    auto* send = tapinject->api.sendTapInject;
    auto* initStylus = tapinject->api.initStylus;
    auto* sendStylus = tapinject->api.sendStylusInput;
    if (!initTouch || !send || !initStylus || !sendStylus) return 3;
    initTouch(20);
    uint8_t contact[TAP_CONTACT_SIZE] = {};
    // Only the first 8 bytes are written, contact id 1 and the down flag; the rest stays zero.
    ByteWriter w(contact, 8);
    w.U32Le(1);
    w.U32Le(TAP_CONTACT_DOWN);
    send(1, contact);
    initStylus();
    const uint8_t sample[TAP_PEN_SAMPLE_SIZE] = {};
    sendStylus(sample);
    return 0;
}

TEST(TapInjectLibraryTest, WithoutUinputInputIsDroppedUnlessTheTestsAskForTheRecording) {
    // If uinput opens, the uinput back end would take the input, so there is nothing to check.
    const int uinput = open(platform::kUinputPath, O_WRONLY | O_CLOEXEC);
    if (uinput >= 0) {
        close(uinput);
        GTEST_SKIP() << "uinput works here: the uinput back end takes the input";
    }
    test::TapLibraryFolder folder;
    test::RecordLog log;
    test::ChildProcess child("tap_without_recording", {folder.path()});
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(log.NewLines().empty());
}

TEST(TapInjectLibraryTest, ExportsWriteToTheRecordingBackEnd) {
    test::TapLibraryFolder folder;
    test::RecordLog log;
    const std::optional<TapinjectBinding> tapinject = BindTapinject(folder.path());
    ASSERT_TRUE(tapinject);
    auto* update = tapinject->api.updateVirtualScreen;
    auto* initTouch = tapinject->api.initTouch;
    auto* send = tapinject->api.sendTapInject;
    auto* disposeTouch = tapinject->api.disposeTouch;
    auto* initStylus = tapinject->api.initStylus;
    auto* sendStylus = tapinject->api.sendStylusInput;
    auto* disposeStylus = tapinject->api.disposeStylus;
    ASSERT_TRUE(update && initTouch && send && disposeTouch && initStylus && sendStylus && disposeStylus);

    const TapRect screen{-1920, 0, 1920, 1080};
    const TapRect monitor{0, 0, 1920, 1080};
    update(&screen, &monitor);
    initTouch(20);
    // Each contact holds a 32-bit id, 32-bit flags, then x, y, a value logged after the position
    // and one more 16-bit field, all little-endian. Positions map onto the 1920x1080 monitor:
    // 32768 gives 960 and 540, and 65535 gives 1919, the last pixel.
    uint8_t contacts[2 * TAP_CONTACT_SIZE] = {};
    ByteWriter w(contacts, sizeof contacts);
    w.U32Le(1);
    w.U32Le(TAP_CONTACT_DOWN);
    w.U16Le(32768);
    w.U16Le(32768);
    w.U16Le(100);
    w.U16Le(0);
    w.U32Le(2);
    w.U32Le(TAP_CONTACT_UP);
    w.U16Le(65535);
    w.U16Le(0);
    w.U16Le(0);
    w.U16Le(0);
    send(2, contacts);
    // Zero contacts still log a frame; 21 contacts exceed the 20 given to initTouch and log
    // nothing.
    send(0, nullptr);
    send(21, contacts);  // too many: ignored
    disposeTouch();
    initStylus();
    uint8_t sample[TAP_PEN_SAMPLE_SIZE] = {};
    ByteWriter p(sample, sizeof sample);
    // The in-range and tip flags log as rt; y 65535 maps to 1079; the last field is written as
    // unsigned and logged as -10.
    p.U32Le(TAP_PEN_IN_RANGE | TAP_PEN_TIP);
    p.U16Le(0);
    p.U16Le(65535);
    p.U32Le(512);
    p.U32Le(10);
    p.U32Le(static_cast<uint32_t>(-10));
    sendStylus(sample);
    disposeStylus();

    EXPECT_EQ(log.NewLines(), (std::vector<std::string>{
                                  "screen -1920 0 1920 1080 0 0 1920 1080",
                                  "touch-init 20",
                                  "touch 2 1:d:960,540:100 2:u:1919,0:0",
                                  "touch 0",
                                  "touch-dispose",
                                  "pen-init",
                                  "pen rt 0,1079 512 10,-10",
                                  "pen-dispose",
                              }));
}

}  // namespace
}  // namespace vantric
