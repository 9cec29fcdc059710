// The label's alignment, the hover button's face, the splash text's bound, the list's right
// click, the pictures and the dialog-unit conversion.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <string>

#include "app/desktop/ui/artwork.h"
#include "app/desktop/ui/gdip_label.h"
#include "app/desktop/ui/hover_button.h"
#include "app/desktop/ui/list_control.h"
#include "app/desktop/ui/text_element.h"
#include "app/desktop/ui/theme.h"
#include "app/shell/language_file.h"
#include "tests/app/desktop_ui/widgets/pixels.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

using namespace desktop::ui;

// A single alignment value sets both axes. Near keeps the text in the top-left 100 x 40 quarter,
// centre keeps it in the middle 100 x 40, and far keeps it in the bottom-right quarter of the 200
// x 80 label.
TEST(GdipLabel, OneAlignmentValuePlacesTheTextInBothDirections) {
    struct Case {
        GdipLabel::Alignment alignment;
        QRect allowed;  // where every text pixel must lie in the 200 x 80 label
    };
    const Case cases[] = {
        {GdipLabel::kNear, QRect(0, 0, 100, 40)},
        {GdipLabel::kCenter, QRect(50, 20, 100, 40)},
        {GdipLabel::kFar, QRect(100, 40, 100, 40)},
    };
    for (const Case& c : cases) {
        GdipLabel label;
        label.resize(200, 80);
        label.SetText(QString("Ab"));
        label.SetAlignment(c.alignment);
        // Unfilled pixels stay at alpha 0 over transparency. So the check at (0, 79), the corner
        // farthest below the near-aligned text, proves the back colour covers the whole label.
        const QImage image = PaintedOverTransparency(label);
        // The text can be found as whitish pixels because the default back colour is opaque black,
        // as checked below.
        const QRect text = WhitishBounds(image);
        ASSERT_FALSE(text.isEmpty()) << c.alignment;
        EXPECT_TRUE(c.allowed.contains(text)) << "alignment " << c.alignment;
        EXPECT_EQ(image.pixel(0, 79), 0xFF000000u) << "the whole label is filled with its colour";
    }
}

// The back colour's alpha of 128 must reach the painted pixel (within 1 for rounding) rather than
// be made opaque.
TEST(GdipLabel, BackgroundKeepsItsAlpha) {
    GdipLabel label;
    label.resize(40, 20);
    label.SetBackColor(qRgba(0, 134, 195, 128));
    EXPECT_NEAR(qAlpha(PaintedOverTransparency(label).pixel(20, 10)), 128, 1);
}

// SetTextA reads its bytes as UTF-8: C3 A9 together are one character, é, so the text has four
// characters, not five. SetText with a UTF-16 view replaces that text.
TEST(GdipLabel, NarrowTextIsReadAsUtf8) {
    GdipLabel label;
    label.SetTextA("caf\xC3\xA9");
    EXPECT_EQ(label.text(), QString::fromUtf16(u"café"));
    label.SetText(std::u16string_view(u"name"));
    EXPECT_EQ(label.text(), QString("name"));
}

// Hover comes from real mouse-move events, so the window must be shown and exposed. After each
// move the test waits on hovered() before reading the face, so the fresh paint matches the new
// state.
TEST(HoverButton, FaceFollowsTheMouse) {
    QWidget window;
    window.resize(200, 100);
    auto* button = new HoverButton("OK", &window);
    button->setGeometry(10, 10, 100, 30);
    button->SetFaceColors(kAccentColor, kAccentHoverColor);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Paints anew on each call and reads a pixel just inside the button's top-left corner, on its
    // face.
    const auto face = [&] { return PaintedOverTransparency(*button).pixel(5, 5); };
    EXPECT_TRUE(SameRgb(face(), kAccentColor));
    QTest::mouseMove(&window, QPoint(60, 25));
    ASSERT_TRUE(ProcessEventsUntil([&] { return button->hovered(); }));
    EXPECT_TRUE(SameRgb(face(), kAccentHoverColor));
    // (150, 80) lies outside the button's 10..109 by 10..39 rectangle, so the mouse leaves it.
    QTest::mouseMove(&window, QPoint(150, 80));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !button->hovered(); }));
    EXPECT_TRUE(SameRgb(face(), kAccentColor));
}

// With no SetFaceColors call, the resting face is the dialog colour.
TEST(HoverButton, DefaultFacesAreTheDialogAndPageColours) {
    HoverButton button("Register");
    button.resize(100, 30);
    EXPECT_TRUE(SameRgb(PaintedOverTransparency(button).pixel(5, 5), kDialogColor));
}

// Anything past 255 characters is dropped. Index 254 ('b') is the last character kept and index
// 255 ('c') the first one lost. A later short text replaces the old one entirely.
TEST(TextElement, KeepsTheFirst255Characters) {
    TextElement element(QRectF(0, 0, 100, 20), kSplashCaptionColor, app::kLanguageEnglishUs);
    std::u16string text(300, u'a');
    text[254] = u'b';
    text[255] = u'c';
    element.SetText(text);
    ASSERT_EQ(element.text().size(), 255);
    EXPECT_EQ(element.text().back(), QChar('b'));
    element.SetText(u"short");
    EXPECT_EQ(element.text(), QString("short"));
}

// strongest returns the most opaque painted pixel, which lies inside a glyph stroke rather than on
// an anti-aliased edge; the wide "MMMM" gives many full strokes. Normal drawing is fully opaque in
// the given colour, and dimming brings that alpha down to 100.
TEST(TextElement, DrawsInItsColourAndDimmedAtAlpha100) {
    TextElement element(QRectF(0, 0, 60, 30), 0xFF29D708, app::kLanguageEnglishUs);
    element.SetText(u"MMMM");
    const auto strongest = [&] {
        QImage image(60, 30, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        element.Draw(painter);
        painter.end();
        int alpha = 0;
        QRgb colour = 0;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 60; ++x) {
                if (qAlpha(image.pixel(x, y)) > alpha) {
                    alpha = qAlpha(image.pixel(x, y));
                    colour = image.pixel(x, y);
                }
            }
        }
        return colour;
    };
    const QRgb normal = strongest();
    EXPECT_EQ(qAlpha(normal), 255);
    EXPECT_TRUE(SameRgb(normal, 0xFF29D708));
    element.SetDimmed(true);
    EXPECT_NEAR(qAlpha(strongest()), 100, 1);
}

// The family follows the language. Taiwan and traditional Chinese share the TC family and China
// gets the SC family. Hong Kong gets the same family as US English. The pixel size is 14 in every
// case.
TEST(TextElement, CaptionFontFollowsTheLanguage) {
    const struct {
        uint16_t language;
        const char* family;
    } cases[] = {
        {app::kLanguageChineseTaiwan, "Noto Sans CJK TC"}, {app::kLanguageChineseTraditional, "Noto Sans CJK TC"},
        {app::kLanguageChineseChina, "Noto Sans CJK SC"},  {app::kLanguageChineseHongKong, "DejaVu Sans"},
        {app::kLanguageEnglishUs, "DejaVu Sans"},
    };
    for (const auto& c : cases) {
        TextElement element(QRectF(), kSplashCaptionColor, c.language);
        EXPECT_EQ(element.font().family(), QString(c.family)) << c.language;
        EXPECT_EQ(element.font().pixelSize(), 14);
    }
}

// A context-menu event sent straight to the viewport must come out exactly once as
// customContextMenuRequested on the list. Its position must be unchanged, in viewport coordinates.
TEST(ListControl, RightClickReachesTheOwner) {
    ListControl list;
    list.setColumnCount(2);
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{"phone", "1"}));
    list.resize(200, 100);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QSignalSpy spy(&list, &QWidget::customContextMenuRequested);
    // Uses the centre of the first row so the right click lands on an item.
    const QPoint row = list.visualItemRect(list.topLevelItem(0)).center();
    // The global position is mapped from the viewport, matching where the event is sent.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, row, list.viewport()->mapToGlobal(row));
    QApplication::sendEvent(list.viewport(), &rightClick);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toPoint(), row);
}

// Each listed id loads with its fixed size and an alpha channel. An id not in the set, such as 1,
// gives a null image rather than an error.
TEST(Artwork, EveryPictureLoads) {
    const struct {
        int id;
        QSize size;
    } pictures[] = {
        {128, {128, 128}}, {195, {437, 174}}, {220, {128, 128}}, {222, {96, 96}}, {223, {96, 96}}, {251, {128, 128}},
        {252, {128, 128}}, {253, {128, 128}}, {254, {96, 96}},   {260, {32, 32}}, {261, {32, 32}}, {263, {96, 96}},
        {264, {96, 96}},   {265, {96, 96}},   {266, {96, 96}},   {267, {96, 96}}, {268, {96, 96}}, {269, {96, 96}},
        {270, {96, 96}},   {271, {96, 96}},   {273, {96, 96}},   {274, {96, 96}}, {276, {96, 96}}, {277, {96, 96}},
    };
    for (const auto& picture : pictures) {
        const QImage image = ArtworkImage(picture.id);
        ASSERT_FALSE(image.isNull()) << picture.id;
        EXPECT_EQ(image.size(), picture.size) << picture.id;
        EXPECT_TRUE(image.hasAlphaChannel()) << picture.id;
    }
    EXPECT_TRUE(ArtworkImage(1).isNull());
}

// The picture's opposite corners are fully transparent and its centre, (218, 87), is opaque; the
// splash relies on this for its shape.
TEST(Artwork, SplashCornersAreTransparent) {
    const QImage splash = ArtworkImage(195);
    EXPECT_EQ(qAlpha(splash.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(splash.pixel(436, 173)), 0);
    EXPECT_EQ(qAlpha(splash.pixel(218, 87)), 255);
}

// The conversion differs per axis: 533 becomes 800 (about 1.5 per unit) and 369 becomes 600 (about
// 1.63). A rectangle converts its edges, not its size. 9 gives 14 and 9 + 127 = 136 gives 204, so
// the width is 190. Vertically 59 gives 96 and 98 gives 159, so the height is 63.
TEST(Theme, DialogUnitsBecomeLogicalPixels) {
    EXPECT_EQ(DluSize(533, 369), QSize(800, 600));
    EXPECT_EQ(DluRect(9, 59, 127, 39), QRect(14, 96, 190, 63));
    // Neighbours stay flush: the right edge of one is the left edge of the next.
    EXPECT_EQ(DluRect(1, 1, 1, 1).right() + 1, DluRect(2, 1, 1, 1).left());
}

}  // namespace
}  // namespace vantric::test
