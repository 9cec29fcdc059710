// A painted button of the dark theme in one of three looks:
// - with a text: a rounded rectangle (corner radius height / 5) with an optional image at
//   the left and the text in white after it, left-aligned (a side-bar item) or centred in
//   the room the image leaves (an action button such as OK);
// - without a text: a disc with the image in its central 40 % (its proportions kept) (a round
//   icon button, or a plain picture when it is not clickable).
// Only a clickable button takes the mouse and shows its hover colour; a disabled one draws
// its colour at alpha 100 (after SetBackColor). A clickable button with the keyboard focus
// shows the focus mark. The image is decoded once when set.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>

namespace vantric::desktop::ui {

class PictureButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PictureButton(QWidget* parent = nullptr);

    // The picture ":/png/<id>.png"; an unknown id leaves the button without image.
    void SetImage(int artworkId);
    void SetImage(const QImage& image);
    bool hasImage() const { return !image_.isNull(); }

    // Normal colour := `argb`; the disabled colour := the same RGB at alpha 100.
    void SetBackColor(QRgb argb);
    void SetHoverColor(QRgb argb);
    // Image side and font size in logical pixels (defaults 24 and 16).
    void SetImageSize(int pixels);
    void SetFontSize(int pixels);
    // A clickable button takes clicks and hover; a plain picture lets the mouse through.
    void SetClickable(bool clickable);
    // The text centred in the room right of the image instead of left-aligned.
    void SetTextCentred(bool centred);

    bool clickable() const { return clickable_; }
    bool hovered() const { return hovered_; }
    // The colour the button fills with in its current state.
    QColor FillColor() const;

    // A text button: the image, the text and the padding around them on one line.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetHovered(bool hovered);

    QImage image_;
    bool hovered_ = false;
    bool clickable_ = true;
    bool textCentred_ = false;
    int imageSize_ = 24;
    int fontSize_ = 16;
    QRgb normal_ = 0xFF000000;
    QRgb hover_;
    QRgb disabled_ = 0xFF000000;
};

}  // namespace vantric::desktop::ui
