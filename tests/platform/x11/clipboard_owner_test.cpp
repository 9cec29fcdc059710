/*
 * Checks the X clipboard owner against other clients on the shared Xvfb server. After SetText,
 * helper reads of the CLIPBOARD and PRIMARY selections must return the text in the requested
 * target. A second owner must be able to take the selection, and the first must be able to take it
 * back. Each test calls SharedXvfbDisplay first so the server is up before Open connects.
 */
#include "platform/x11/clipboard_owner.h"

#include <gtest/gtest.h>

#include "tests/support/x11/x_test_client.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::platform::x11 {
namespace {

TEST(ClipboardOwner, OtherClientsReadTheTextFromBothSelections) {
    test::SharedXvfbDisplay();
    std::string error;
    auto owner = ClipboardOwner::Open({}, error);
    ASSERT_TRUE(owner) << error;
    // The texts are multibyte UTF-8, the empty string and ASCII, and each must round-trip byte for
    // byte through both selections.
    const std::string texts[] = {"héllo 你好 😀", "", "plain"};
    for (const auto& text : texts) {
        ASSERT_TRUE(owner->SetText(text));
        EXPECT_EQ(test::ReadSelection("CLIPBOARD", "UTF8_STRING"), text);
        EXPECT_EQ(test::ReadSelection("PRIMARY", "UTF8_STRING"), text);
    }
    // Only the last text, "plain", is still owned here, so the STRING and TEXT targets are checked
    // with ASCII, which is expected back unchanged.
    EXPECT_EQ(test::ReadSelection("CLIPBOARD", "STRING"), "plain");
    EXPECT_EQ(test::ReadSelection("CLIPBOARD", "TEXT"), "plain");
    const auto targets = test::ReadSelectionTargets("CLIPBOARD");
    EXPECT_NE(std::find(targets.begin(), targets.end(), "UTF8_STRING"), targets.end());
    EXPECT_NE(std::find(targets.begin(), targets.end(), "TARGETS"), targets.end());
    // A target the owner does not offer gives no value at all rather than an empty string.
    EXPECT_EQ(test::ReadSelection("CLIPBOARD", "image/png"), std::nullopt);
}

TEST(ClipboardOwner, LatinOneTargetReplacesWhatItCannotHold) {
    test::SharedXvfbDisplay();
    std::string error;
    auto owner = ClipboardOwner::Open({}, error);
    ASSERT_TRUE(owner) << error;
    ASSERT_TRUE(owner->SetText("é你"));
    // é fits in Latin-1 as the single byte 0xE9, while 你 has no Latin-1 form and comes back as
    // '?'.
    EXPECT_EQ(test::ReadSelection("CLIPBOARD", "STRING"), std::string("\xE9?"));
}

TEST(ClipboardOwner, AnotherOwnerTakesOver) {
    test::SharedXvfbDisplay();
    std::string error;
    auto first = ClipboardOwner::Open({}, error);
    auto second = ClipboardOwner::Open({}, error);
    ASSERT_TRUE(first && second) << error;
    ASSERT_TRUE(first->SetText("first"));
    ASSERT_TRUE(second->SetText("second"));
    EXPECT_EQ(test::ReadSelection("CLIPBOARD", "UTF8_STRING"), "second");
    // The first owner lost the selection to the second, so this SetText has to claim it back.
    ASSERT_TRUE(first->SetText("again"));
    EXPECT_EQ(test::ReadSelection("CLIPBOARD", "UTF8_STRING"), "again");
}

}  // namespace
}  // namespace vantric::platform::x11
