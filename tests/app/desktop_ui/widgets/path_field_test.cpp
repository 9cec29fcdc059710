// A path longer than its field: the start and the last names stay whole, the names between
// them make room, and a cut inside a name comes only when the last name alone does not fit.
#include "app/desktop/ui/path_field.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

using desktop::ui::ElidedPath;
using desktop::ui::PathField;

const QString kPath = "/home/someone/Pictures/Received from phones/2026/December";

int Width(const QString& text) { return QFontMetrics(QApplication::font()).horizontalAdvance(text); }

TEST(ElidedPath, KeepsTheStartAndTheLastNamesWhole) {
    const QString mam = "/srv/Mam\u00E1 y Pap\u00E1 Fotos";
    const struct {
        QString path;
        QString roomFor;  // the room is this text's width
        int extra;        // pixels added to that room
        QString shown;
    } cases[] = {
        {kPath, kPath, 0, kPath},
        {kPath, "/home/\u2026/2026/December", 0, "/home/\u2026/2026/December"},
        {kPath, "/home/\u2026/2026/December", -1, "/home/\u2026/December"},
        {kPath, "/home/someone/\u2026/2026/December", 0, "/home/someone/\u2026/2026/December"},
        {kPath, "/home/\u2026/December", -1, "\u2026/December"},
        {"relative/one/two/three", "relative/\u2026/three", 0, "relative/\u2026/three"},
        {mam + "/2026", "\u2026/2026", 0, "\u2026/2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ElidedPath(c.path, QApplication::font(), Width(c.roomFor) + c.extra), c.shown)
            << c.shown.toStdString();
}

// Over every room from nothing to the whole path: what shows fits, and each name in it is a
// whole name of the path or the mark of those left out, once the last name fits alone.
TEST(ElidedPath, NeverCutsANameWhileTheLastNameFits) {
    const QStringList names = kPath.split('/');
    for (int room = Width("\u2026/December"); room <= Width(kPath); ++room) {
        const QString shown = ElidedPath(kPath, QApplication::font(), room);
        EXPECT_LE(Width(shown), room) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith("/December")) << shown.toStdString();
        for (const QString& name : shown.split('/'))
            EXPECT_TRUE(name == "\u2026" || names.contains(name)) << room << " " << shown.toStdString();
    }
    // Too narrow for the last name: cut in the middle, its start and end kept.
    const QString narrow = ElidedPath(kPath, QApplication::font(), Width("/home/Dec"));
    EXPECT_TRUE(narrow.startsWith("/") && narrow.endsWith("r") && narrow.contains(u'\u2026')) << narrow.toStdString();
    EXPECT_LE(Width(narrow), Width("/home/Dec"));
}

TEST(PathField, ShowsTheElidedPathAndKeepsTheWholeOne) {
    PathField field;
    field.resize(Width("/home/\u2026/2026/December") + 40, 24);
    field.setText(kPath);
    field.show();
    EXPECT_EQ(field.text(), kPath);
    EXPECT_TRUE(field.isReadOnly());
    EXPECT_TRUE(field.shownText().startsWith("/home/\u2026/")) << field.shownText().toStdString();
    EXPECT_TRUE(field.shownText().endsWith("/December"));
    EXPECT_EQ(field.toolTip(), kPath);
    SaveScreenshot(field, "path_field_elided");
    // Wide enough again: the whole path, no tool tip.
    field.resize(Width(kPath) + 40, 24);
    EXPECT_EQ(field.shownText(), kPath);
    EXPECT_TRUE(field.toolTip().isEmpty());
}

}  // namespace
}  // namespace vantric::test
