// Draws the program's pictures into a folder as <id>.png. The pictures in png/ were made
// with it: `cmake --build build --target draw_artwork && build/bin/draw_artwork app/desktop/ui/png`.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The blue of the mark's gradient, the reachable laptop and the splash band.
const QColor kAccent(0, 134, 195);
const QColor kWhite(255, 255, 255);

// Draws on a transparent square of `side` pixels, in a 100 x 100 coordinate space.
QImage Square(int side, const std::function<void(QPainter&)>& draw) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared first; the corners the shapes
    // leave untouched then stay transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Every drawing function works in 0..100 units whatever the size: with side 32, a point at 50
    // lands on pixel 16.
    painter.scale(side / 100.0, side / 100.0);
    draw(painter);
    return image;
}

QPen Stroke(const QColor& color, double width) {
    QPen pen(color, width);
    // Round caps and joins give the line ends and the V's corner rounded ends instead of square
    // ones.
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The mark: a white V over a phone's outline, on a blue rounded square.
void Mark(QPainter& p) {
    p.setPen(Qt::NoPen);
    // A vertical gradient over the whole 100 units: lighter blue at the top, darker at the bottom.
    QLinearGradient fill(0, 0, 0, 100);
    fill.setColorAt(0, kAccent.lighter(125));
    fill.setColorAt(1, kAccent.darker(120));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(4, 4, 92, 92), 22, 22);
    p.setBrush(Qt::NoBrush);
    // The phone outline is translucent white (alpha 110 of 255) and is drawn before the V, so the
    // V covers it where they cross.
    p.setPen(Stroke(QColor(255, 255, 255, 110), 4));
    p.drawRoundedRect(QRectF(32, 16, 36, 68), 7, 7);
    p.setPen(Stroke(kWhite, 10));
    p.drawPolyline(QPolygonF({QPointF(26, 30), QPointF(50, 74), QPointF(74, 30)}));
}

void Disc(QPainter& p, const QColor& color) {
    // The centre sits up and left of the disc's middle, which puts the lighter highlight there and
    // fades to the plain colour at the rim.
    QRadialGradient fill(QPointF(40, 38), 60);
    fill.setColorAt(0, color.lighter(130));
    fill.setColorAt(1, color);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(6, 6, 88, 88));
}

void Copy(QPainter& p) {
    p.setPen(Stroke(kWhite, 8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(14, 10, 50, 58), 8, 8);
    p.setBrush(QColor(255, 255, 255, 60));
    // The second sheet sits 22 units right of and below the first and is filled with faint white
    // (alpha 60) over the first one's outline.
    p.drawRoundedRect(QRectF(36, 32, 50, 58), 8, 8);
}

void About(QPainter& p) {
    p.setPen(Stroke(kWhite, 7));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(10, 10, 80, 80));
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    // The dot and the stem of an "i" inside the circle.
    p.drawEllipse(QRectF(44, 24, 12, 12));
    p.drawRoundedRect(QRectF(44, 42, 12, 36), 5, 5);
}

void Connection(QPainter& p) {
    // A phone and a monitor joined by a line.
    p.setPen(Stroke(kWhite, 7));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(8, 22, 26, 50), 5, 5);
    p.drawRoundedRect(QRectF(50, 20, 42, 32), 4, 4);
    p.drawLine(QPointF(71, 52), QPointF(71, 66));
    p.drawLine(QPointF(58, 68), QPointF(84, 68));
    p.setPen(Stroke(kWhite, 5));
    // Joins the phone's right edge (x 34) to the monitor's left edge (x 50).
    p.drawLine(QPointF(34, 46), QPointF(50, 36));
}

void Settings(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    // Moves the origin to the middle so each tooth turns about the centre; eight turns of 45
    // degrees add up to 360 and end where they started.
    p.translate(50, 50);
    for (int i = 0; i < 8; ++i) {
        p.drawRoundedRect(QRectF(-7, -44, 14, 20), 3, 3);
        p.rotate(45);
    }
    QPainterPath ring;
    ring.addEllipse(QPointF(0, 0), 32, 32);
    // Two circles in one path: with the path's default odd-even fill the inner one, radius 13,
    // stays a hole.
    ring.addEllipse(QPointF(0, 0), 13, 13);
    p.drawPath(ring);
}

void Computers(QPainter& p) {
    p.setPen(Stroke(kWhite, 7));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(10, 14, 80, 52), 6, 6);
    p.drawLine(QPointF(50, 66), QPointF(50, 80));
    p.drawLine(QPointF(30, 84), QPointF(70, 84));
}

void Games(QPainter& p) {
    QPainterPath pad;
    pad.addRoundedRect(QRectF(6, 28, 88, 46), 22, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawPath(pad);
    // Clear mode erases the pixels under the following shapes, so the cross and the two buttons
    // become transparent holes in the white pad.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawRect(QRectF(20, 48, 20, 6));
    p.drawRect(QRectF(27, 41, 6, 20));
    p.drawEllipse(QRectF(62, 40, 9, 9));
    p.drawEllipse(QRectF(72, 52, 9, 9));
}

void Play(QPainter& p, bool framed) {
    p.setPen(Stroke(kWhite, 7));
    p.setBrush(Qt::NoBrush);
    if (framed) {
        // Framed gives a rounded rectangle around the triangle, otherwise a circle.
        p.drawRoundedRect(QRectF(8, 20, 84, 60), 16, 16);
    } else {
        p.drawEllipse(QRectF(8, 8, 84, 84));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawPolygon(QPolygonF({QPointF(40, 34), QPointF(68, 50), QPointF(40, 66)}));
}

void Bubble(QPainter& p, bool two) {
    p.setPen(Stroke(kWhite, 7));
    p.setBrush(Qt::NoBrush);
    QPainterPath bubble;
    // With two bubbles the first is narrowed to 62 units so the second, starting at x 50, overlaps
    // its right part.
    bubble.addRoundedRect(QRectF(8, 14, two ? 62 : 84, 52), 16, 16);
    // The tail is an open subpath from the bubble's bottom edge, so it is only stroked.
    bubble.moveTo(24, 66);
    bubble.lineTo(18, 84);
    bubble.lineTo(40, 66);
    p.drawPath(bubble);
    if (two) p.drawRoundedRect(QRectF(50, 40, 42, 34), 12, 12);
}

void Note(QPainter& p) {
    p.setPen(Stroke(kWhite, 8));
    p.drawLine(QPointF(58, 14), QPointF(58, 70));
    p.drawLine(QPointF(58, 14), QPointF(80, 26));
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawEllipse(QRectF(30, 58, 30, 24));
}

void Connect(QPainter& p) {
    p.setPen(Stroke(kWhite, 8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(36, 14, 54, 40), 5, 5);
    p.drawLine(QPointF(10, 80), QPointF(46, 44));
    // The arrow head's corner is at (46, 44), the end of the line that runs up into the screen.
    p.drawPolyline(QPolygonF({QPointF(26, 44), QPointF(46, 44), QPointF(46, 64)}));
}

void Download(QPainter& p) {
    p.setPen(Stroke(kWhite, 8));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(50, 10), QPointF(50, 62));
    p.drawPolyline(QPolygonF({QPointF(30, 44), QPointF(50, 64), QPointF(70, 44)}));
    // The tray: an open three-sided line below the arrow.
    p.drawPolyline(QPolygonF({QPointF(14, 66), QPointF(14, 86), QPointF(86, 86), QPointF(86, 66)}));
}

void Community(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    // Two dimmer figures (alpha 170) at x 22 and 78 behind a white one at 50; each is a head and a
    // half-pie whose angles, in sixteenths of a degree, span the top 180 degrees.
    for (double x : {22.0, 78.0}) {
        p.drawEllipse(QPointF(x, 36), 11, 11);
        p.drawPie(QRectF(x - 18, 52, 36, 40), 0, 180 * 16);
    }
    p.setBrush(kWhite);
    p.drawEllipse(QPointF(50, 30), 14, 14);
    p.drawPie(QRectF(28, 50, 44, 48), 0, 180 * 16);
}

void CircleArrows(QPainter& p, bool both) {
    p.setPen(Stroke(kWhite, 8));
    p.setBrush(Qt::NoBrush);
    const QRectF ring(16, 16, 68, 68);
    // Angles are in sixteenths of a degree from 30 degrees: one arrow spans 290 degrees and leaves
    // a 40-degree gap by its head; with both, arcs of 140 degrees start at 30 and at 210, leaving
    // two 40-degree gaps.
    p.drawArc(ring, 30 * 16, (both ? 140 : 290) * 16);
    if (both) p.drawArc(ring, 210 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawPolygon(QPolygonF({QPointF(86, 22), QPointF(88, 48), QPointF(64, 40)}));
    // The second head mirrors the first through the centre, at the lower left.
    if (both) p.drawPolygon(QPolygonF({QPointF(14, 78), QPointF(12, 52), QPointF(36, 60)}));
}

// A laptop for the host list: blue with a cloud when the host is reachable, grey otherwise.
void Laptop(QPainter& p, bool reachable) {
    const QColor body = reachable ? kAccent : QColor(150, 150, 150);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(16, 22, 68, 46), 5, 5);
    p.drawRoundedRect(QRectF(4, 70, 92, 10), 4, 4);
    // The screen is a lighter shade of the body: 170 for the blue, 140 for the grey.
    p.setBrush(body.lighter(reachable ? 170 : 140));
    p.drawRect(QRectF(22, 28, 56, 34));
    if (reachable) {
        p.setBrush(kWhite);
        // The cloud: two circles over a rounded bar.
        p.drawEllipse(QRectF(36, 40, 16, 16));
        p.drawEllipse(QRectF(46, 34, 20, 20));
        p.drawRoundedRect(QRectF(34, 46, 36, 10), 5, 5);
    }
}

// The start-up splash, 437 x 174: a dark rounded card with a shadow edge, the mark, the
// product name and a blue band; the caption goes at (192, 78, 258, 38).
QImage Splash() {
    QImage image(437, 174, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The shadow is six rounded rectangles of alpha 14, the widest first; ring i reaches i pixels
    // beyond the card and 2 lower, so the edge next to the card lies under six layers and the
    // outermost under one.
    for (int i = 6; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 14));
        p.drawRoundedRect(QRectF(6 - i, 6 - i + 2, 425 + 2 * i, 162 + 2 * i), 18 + i, 18 + i);
    }
    QLinearGradient card(0, 0, 0, 174);
    card.setColorAt(0, QColor(52, 56, 67));
    card.setColorAt(1, QColor(33, 36, 44));
    p.setBrush(card);
    // The card goes over the shadow and hides its middle.
    p.drawRoundedRect(QRectF(6, 6, 425, 162), 18, 18);
    p.setBrush(kAccent);
    p.drawRect(QRectF(180, 128, 230, 4));
    // The translation and scale for the mark stay between save and restore, so the text after it
    // is placed in pixels again.
    p.save();
    p.translate(36, 30);
    // At 1.14 the mark's 100 units become 114 pixels, from (36, 30) to (150, 144).
    p.scale(1.14, 1.14);
    Mark(p);
    p.restore();
    // If the family is not installed, Qt draws with a substitute font.
    QFont font("DejaVu Sans");
    font.setPixelSize(40);
    font.setBold(true);
    p.setFont(font);
    p.setPen(kWhite);
    p.drawText(QRectF(186, 18, 240, 56), Qt::AlignLeft | Qt::AlignVCenter, "Vantric");
    return image;
}

// One output file: its id gives the file name.
struct Picture {
    int id;
    QImage image;
};

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the output folder; anything else prints the usage and exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_artwork <folder>\n");
        return 2;
    }
    // The offscreen platform lets the tool run without a display; it has to be set before the
    // QGuiApplication below is made.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object is needed for the text the splash draws.
    QGuiApplication application(argc, argv);
    // Ids 128 and 220 both get the mark at 128 pixels.
    const std::vector<Picture> pictures = {
        {128, Square(128, Mark)},
        {195, Splash()},
        {220, Square(128, Mark)},
        {222, Square(96, [](QPainter& p) { Play(p, true); })},
        {223, Square(96, [](QPainter& p) { Bubble(p, false); })},
        {251, Square(128, [](QPainter& p) { Disc(p, QColor(46, 204, 64)); })},
        {252, Square(128, [](QPainter& p) { Disc(p, QColor(226, 52, 52)); })},
        {253, Square(128, [](QPainter& p) { Disc(p, QColor(245, 196, 20)); })},
        {254, Square(96, Copy)},
        {260, Square(32, [](QPainter& p) { Laptop(p, false); })},
        {261, Square(32, [](QPainter& p) { Laptop(p, true); })},
        {263, Square(96, About)},
        {264, Square(96, Connection)},
        {265, Square(96, Settings)},
        {266, Square(96, Computers)},
        {267, Square(96, Games)},
        {268, Square(96, [](QPainter& p) { Play(p, false); })},
        {269, Square(96, Note)},
        {270, Square(96, [](QPainter& p) { Bubble(p, true); })},
        {271, Square(96, Connect)},
        {273, Square(96, Download)},
        {274, Square(96, Community)},
        {276, Square(96, [](QPainter& p) { CircleArrows(p, true); })},
        {277, Square(96, [](QPainter& p) { CircleArrows(p, false); })},
    };
    for (const Picture& picture : pictures) {
        const QString path = QString("%1/%2.png").arg(QString::fromLocal8Bit(argv[1])).arg(picture.id);
        // Each picture is turned into plain, non-premultiplied ARGB before saving; the first
        // failure ends the run with 1, and the files written before it stay in the folder.
        if (!picture.image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
            std::fprintf(stderr, "draw_artwork: cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
