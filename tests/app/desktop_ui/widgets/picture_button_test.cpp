// The picture button's looks (rounded text button, round icon button, plain picture), its
// disabled colour and its hover, read from the pixels it paints.
#include "app/desktop/ui/picture_button.h"

#include <gtest/gtest.h>

#include <QTest>

#include "app/desktop/ui/theme.h"
#include "tests/app/desktop_ui/widgets/pixels.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

using desktop::ui::PictureButton;

// Pure colours far from white, so WhitishBounds sees only the white text and SameRgb can tell
// back, hover and image colours apart.
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGreen = 0xFF00FF00;

// A text button is clipped to a rounded box. The corner pixel stays transparent, while a point
// near the right end (95, 15) and the middle of the top edge (50, 1) are the back colour. The text
// starts 20 to 24 pixels in: two paddings of 10, plus the glyph's own side bearing.
TEST(PictureButton, TextButtonIsARoundedBoxWithTheTextAfterTwoPaddings) {
    PictureButton button;
    button.resize(100, 30);
    button.SetBackColor(kBlue);
    button.setText("Go");
    const QImage image = PaintedOverTransparency(button);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corner lies outside the rounded box";
    EXPECT_TRUE(SameRgb(image.pixel(95, 15), kBlue));
    EXPECT_TRUE(SameRgb(image.pixel(50, 1), kBlue));
    const QRect text = WhitishBounds(image);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_GE(text.left(), 20);
    EXPECT_LE(text.left(), 24);
}

// With an image the order is padding, image, padding, text. The image side is the height minus 3
// above and below, 30 - 6 = 24, so it spans x 10..33.
TEST(PictureButton, TextButtonWithAnImageDrawsItAfterOnePaddingAndTheTextAfterIt) {
    PictureButton button;
    button.resize(160, 30);
    button.SetBackColor(kBlue);
    button.SetImage(SolidImage(kRed));
    button.setText("Go");
    const QImage image = PaintedOverTransparency(button);
    // Image side 24 at (10, 3).
    EXPECT_TRUE(SameRgb(image.pixel(11, 15), kRed));
    // (32, 4) lies just inside the image's top-right corner; x 8 and 35 below are just outside it
    // on either side.
    EXPECT_TRUE(SameRgb(image.pixel(32, 4), kRed));
    EXPECT_TRUE(SameRgb(image.pixel(8, 15), kBlue));
    EXPECT_TRUE(SameRgb(image.pixel(35, 15), kBlue));
    const QRect text = WhitishBounds(image);
    ASSERT_FALSE(text.isEmpty());
    // 44 = padding 10 + image 24 + padding 10, with up to 4 more for the glyph's side bearing.
    EXPECT_GE(text.left(), 44);
    EXPECT_LE(text.left(), 48);
}

// With centring, the text's room is the width left after what the image takes: 34 = padding 10 +
// image 24. With an image the text centres at (34 + 160) / 2 = 97 instead of 80.
TEST(PictureButton, CentredTextSitsInTheMiddleOfTheRoomTheImageLeaves) {
    const struct {
        bool image;
        int roomLeft;  // where the text's room starts
    } cases[] = {{false, 0}, {true, 34}};
    for (const auto& c : cases) {
        PictureButton button;
        button.resize(160, 30);
        button.SetBackColor(kBlue);
        if (c.image) button.SetImage(SolidImage(kRed));
        button.setText("OK");
        button.SetTextCentred(true);
        const QRect text = WhitishBounds(PaintedOverTransparency(button));
        ASSERT_FALSE(text.isEmpty()) << c.image;
        const int middle = (c.roomLeft + 160) / 2;
        EXPECT_NEAR(text.center().x(), middle, 3) << c.image;
    }
}

// The window must be active first, or keyboard focus and Tab keys never arrive. Tab from the other
// button must move focus here, and the repaint must differ from the unfocused one, which shows
// that a focus mark is drawn.
TEST(PictureButton, KeyboardFocusIsMarked) {
    QWidget window;
    auto* other = new PictureButton(&window);
    other->setGeometry(0, 40, 100, 30);
    auto* button = new PictureButton(&window);
    button->setGeometry(0, 0, 100, 30);
    button->SetBackColor(kBlue);
    button->setText("OK");
    button->SetTextCentred(true);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    const QImage unfocused = GrabImage(*button);
    // Tab moves the focus on, as the keyboard user does.
    QTest::keyClick(other, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_NE(GrabImage(*button), unfocused);
    // Making the button a plain picture also drops its focus policy.
    button->SetClickable(false);
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << "a plain picture takes no focus";
}

// SetImageSize(18) replaces the 24-pixel image side, so the text starts at 10 + 18 + 10 = 38, with
// up to 4 more allowed. A larger font then makes the text's box taller.
TEST(PictureButton, ImageSizeAndFontSizeChangeTheTextButton) {
    PictureButton button;
    button.resize(200, 40);
    button.SetBackColor(kBlue);
    button.SetImage(SolidImage(kRed));
    button.SetImageSize(18);
    button.setText("Go");
    const QRect small = WhitishBounds(PaintedOverTransparency(button));
    button.SetFontSize(28);
    const QRect large = WhitishBounds(PaintedOverTransparency(button));
    EXPECT_GE(small.left(), 38);
    EXPECT_LE(small.left(), 42);
    EXPECT_GT(large.height(), small.height());
}

TEST(PictureButton, WithoutTextIsADiscWithTheImageInItsCentralSquare) {
    PictureButton button;
    button.resize(46, 46);
    button.SetBackColor(kBlue);
    button.SetImage(SolidImage(kGreen));
    // Both opposite corners fall outside the disc and stay transparent.
    const QImage image = PaintedOverTransparency(button);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(45, 45)), 0);
    // 30 % of 46 is 13: the image covers 13..32 on both axes.
    for (const QPoint inside : {QPoint(14, 14), QPoint(31, 31), QPoint(23, 23), QPoint(14, 31)}) {
        EXPECT_TRUE(SameRgb(image.pixel(inside), kGreen)) << inside.x() << "," << inside.y();
    }
    for (const QPoint outside : {QPoint(11, 23), QPoint(34, 23), QPoint(23, 11), QPoint(23, 34)}) {
        EXPECT_TRUE(SameRgb(image.pixel(outside), kBlue)) << outside.x() << "," << outside.y();
    }
}

// The 30 % inset gives 100 - 2 * 30 = 40 across and 50 - 2 * 15 = 20 down. The picture takes the
// smaller side and is centred rather than stretched to fill the room.
TEST(PictureButton, WithoutTextKeepsThePictureSquareInAWideButton) {
    PictureButton button;
    button.resize(100, 50);
    button.SetBackColor(kBlue);
    button.SetImage(SolidImage(kGreen));
    const QImage image = PaintedOverTransparency(button);
    // Bounding box of every pure-green pixel, which is the picture.
    QRect green;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (SameRgb(image.pixel(x, y), kGreen)) green |= QRect(x, y, 1, 1);
    // The room is 40 x 20: the picture is 20 x 20 in its middle.
    EXPECT_NEAR(green.width(), 20, 1);
    EXPECT_NEAR(green.height(), 20, 1);
    EXPECT_NEAR(green.center().x(), 50, 1);
    EXPECT_NEAR(green.center().y(), 25, 1);
}

// When disabled, the back colour keeps its RGB (within 3, for rounding at partial alpha) and is
// painted at alpha 100 instead of 255.
TEST(PictureButton, DisabledDrawsTheBackColourAtAlpha100) {
    PictureButton button;
    button.resize(46, 46);
    button.SetBackColor(kBlue);
    button.setEnabled(false);
    const QRgb centre = PaintedOverTransparency(button).pixel(23, 23);
    EXPECT_NEAR(qAlpha(centre), 100, 1);
    EXPECT_TRUE(SameRgb(QColor::fromRgba(centre).rgb(), kBlue, 3));
}

// An unknown artwork id leaves the button without an image. A known id set afterwards still loads,
// so a failed SetImage does not block later ones.
TEST(PictureButton, UnknownArtworkLeavesTheButtonWithoutImage) {
    PictureButton button;
    button.SetImage(9999);
    EXPECT_FALSE(button.hasImage());
    button.SetImage(251);
    EXPECT_TRUE(button.hasImage());
}

// A button in a window, so the mouse can enter and leave it.
struct HoverScene {
    // window is declared before button, so it already exists when button is created as its child.
    // The window owns the button and deletes it when the scene goes.
    QWidget window;
    PictureButton* button = new PictureButton(&window);

    HoverScene() {
        window.resize(200, 100);
        button->setGeometry(10, 10, 46, 46);
        button->SetBackColor(kBlue);
        button->SetHoverColor(kRed);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // (23, 23) is the button's centre, inside the disc and, with no image set, showing only the
    // face colour.
    QRgb Centre() { return PaintedOverTransparency(*button).pixel(23, 23); }
};

// The first move away from the button fixes a known start with no hover. Each later move is waited
// on through hovered() before the pixel is read.
TEST(PictureButton, ClickableButtonShowsItsHoverColourWhileTheMouseIsOverIt) {
    HoverScene scene;
    QTest::mouseMove(&scene.window, QPoint(150, 80));
    EXPECT_TRUE(SameRgb(scene.Centre(), kBlue));
    QTest::mouseMove(&scene.window, QPoint(33, 33));
    EXPECT_TRUE(ProcessEventsUntil([&] { return scene.button->hovered(); }));
    EXPECT_TRUE(SameRgb(scene.Centre(), kRed));
    QTest::mouseMove(&scene.window, QPoint(150, 80));
    EXPECT_TRUE(ProcessEventsUntil([&] { return !scene.button->hovered(); }));
    EXPECT_TRUE(SameRgb(scene.Centre(), kBlue));
}

// Window point (33, 33) is button point (23, 23), its centre. After a move and a click there, a
// plain picture must still report no hover, keep the back colour and emit no clicked.
// processEvents lets any queued event run before the checks.
TEST(PictureButton, PlainPictureNeverShowsTheHoverColourNorTakesClicks) {
    HoverScene scene;
    scene.button->SetClickable(false);
    int clicks = 0;
    QObject::connect(scene.button, &PictureButton::clicked, [&] { ++clicks; });
    QTest::mouseMove(&scene.window, QPoint(33, 33));
    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, QPoint(33, 33));
    QCoreApplication::processEvents();
    EXPECT_FALSE(scene.button->hovered());
    EXPECT_TRUE(SameRgb(scene.Centre(), kBlue));
    EXPECT_EQ(clicks, 0);
}

TEST(PictureButton, ClickableButtonReportsClicks) {
    HoverScene scene;
    int clicks = 0;
    QObject::connect(scene.button, &PictureButton::clicked, [&] { ++clicks; });
    // Clicks the button itself at its own centre, so no mapping from window coordinates is needed.
    // The count is checked straight away because the click is delivered within the call.
    QTest::mouseClick(scene.button, Qt::LeftButton, {}, QPoint(23, 23));
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace vantric::test
