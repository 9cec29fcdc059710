// A page of every control in its looks and states, for people to look at.
#include <gtest/gtest.h>

#include <QTreeWidgetItem>

#include "app/desktop/ui/gdip_label.h"
#include "app/desktop/ui/hover_button.h"
#include "app/desktop/ui/list_control.h"
#include "app/desktop/ui/picture_button.h"
#include "app/desktop/ui/theme.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

using namespace desktop::ui;

// Builds one entry of the side column. Every entry is 127 x 39 dialog units at the same left edge,
// and the callers step y by 49, so neighbours are 10 units apart. Only the selected entry starts
// in the page colour and the others in the dialog colour. All of them turn to the page colour on
// hover.
PictureButton* SideBarItem(QWidget* parent, int y, int image, const QString& text, bool selected) {
    auto* item = new PictureButton(parent);
    item->setGeometry(DluRect(9, y, 127, 39));
    item->SetImage(image);
    item->setText(text);
    item->SetBackColor(selected ? kPageColor : kDialogColor);
    item->SetHoverColor(kPageColor);
    return item;
}

// The caller gives pixel geometry rather than dialog units, because these buttons sit inside the
// page widget. No text is set, so the button paints as a disc with its image inside.
PictureButton* RoundButton(QWidget* parent, QRect geometry, int image) {
    auto* button = new PictureButton(parent);
    button->setGeometry(geometry);
    button->SetImage(image);
    button->SetBackColor(kPageColor);
    return button;
}

// Lays out one fixed window with each control kind and state, then saves it as the "controls"
// screenshot. The only check is that the saved picture has the window's size in device pixels.
TEST(ControlsScreenshot, AllControls) {
    QWidget window;
    window.setAutoFillBackground(true);
    // 533 x 369 dialog units are 800 x 600 logical pixels, as the theme test checks.
    window.resize(DluSize(533, 369));
    SideBarItem(&window, 59, 264, "Connection", true);
    SideBarItem(&window, 108, 266, "Computers", false);
    SideBarItem(&window, 157, 267, "Games", false);
    SideBarItem(&window, 206, 265, "Settings", false);
    SideBarItem(&window, 255, 263, "About", false);

    // The page starts where the side entries end (9 + 127 = 136) and reaches the window's bottom
    // (59 + 310 = 369), so the selected entry's page colour runs straight into it.
    auto* page = new QWidget(&window);
    page->setGeometry(DluRect(136, 59, 397, 310));
    // The page gets its own palette in the page colour so it stands apart from the dialog-coloured
    // window. setAutoFillBackground below is what makes Qt paint that colour.
    QPalette pagePalette = page->palette();
    pagePalette.setColor(QPalette::Window, QColor::fromRgba(kPageColor));
    page->setPalette(pagePalette);
    page->setAutoFillBackground(true);

    auto* status = new GdipLabel(&window);
    status->setGeometry(DluRect(171, 16, 312, 28));
    status->SetBackColor(kDialogColor);
    status->SetFontSize(18);
    status->SetFontStyle(GdipLabel::kBold);
    status->SetAlignment(GdipLabel::kCenter);
    status->SetText(QString("Connected to: Pixel 8"));

    auto* account = new HoverButton("Log in / Register", &window);
    account->setGeometry(DluRect(24, 25, 102, 14));
    account->SetFaceColors(kAccentColor, kAccentHoverColor);

    // Three plain pictures at x 10, 50 and 90. SetClickable(false) shows the state that takes no
    // hover, clicks or focus.
    int x = 10;
    for (int dot : {251, 252, 253}) {
        auto* picture = RoundButton(page, QRect(x, 10, 27, 29), dot);
        picture->SetClickable(false);
        x += 40;
    }
    auto* connect = new PictureButton(page);
    connect->setGeometry(10, 60, 122, 33);
    connect->SetImage(271);
    connect->SetImageSize(18);
    connect->SetFontSize(12);
    connect->SetBackColor(kAccentColor);
    connect->SetHoverColor(kAccentHoverLightColor);
    connect->setText("Connect");
    // Same face as connect but with no image and disabled, to show the disabled look, which paints
    // the back colour at alpha 100.
    auto* disabled = new PictureButton(page);
    disabled->setGeometry(150, 60, 122, 33);
    disabled->SetFontSize(12);
    disabled->SetBackColor(kAccentColor);
    disabled->setText("Check update");
    disabled->setEnabled(false);
    x = 10;
    // Five round 46 x 46 buttons with 10 pixels between them (a step of 56).
    for (int link : {223, 269, 222, 254, 277}) {
        RoundButton(page, QRect(x, 110, 46, 46), link);
        x += 56;
    }
    // One label per alignment value, 190 pixels apart. Each label's text prints the enum's
    // integer, so it names its own value.
    const GdipLabel::Alignment alignments[] = {GdipLabel::kNear, GdipLabel::kCenter, GdipLabel::kFar};
    x = 10;
    for (GdipLabel::Alignment alignment : alignments) {
        auto* label = new GdipLabel(page);
        label->setGeometry(x, 170, 180, 50);
        label->SetBackColor(kDialogColor);
        label->SetAlignment(alignment);
        label->SetText(QString("Alignment %1").arg(static_cast<int>(alignment)));
        x += 190;
    }
    // No SetFaceColors here, so this button keeps its default faces.
    auto* register_ = new HoverButton("Register", page);
    register_->setGeometry(10, 235, 120, 24);
    auto* list = new ListControl(page);
    list->setGeometry(150, 235, 400, 120);
    list->setHeaderLabels({"Name", "ID"});
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{"Pixel 8", "1234567890"}));
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{"Galaxy S23", "9876543210"}));
    // Selects the second row so the picture shows both a selected and an unselected row.
    list->topLevelItem(1)->setSelected(true);

    // Qt sizes are logical while the grabbed picture is in device pixels, hence the ratio in the
    // comparison.
    const QImage shot = SaveScreenshot(window, "controls");
    EXPECT_EQ(shot.size(), window.size() * window.devicePixelRatioF());
}

}  // namespace
}  // namespace vantric::test
