// A push button whose face colour follows the mouse: the normal face, the hover face while
// the mouse is over it (defaults RGB(40, 44, 53) and RGB(52, 56, 67)), white text.
#pragma once

#include <QColor>
#include <QPushButton>

namespace vantric::desktop::ui {

class HoverButton : public QPushButton {
    Q_OBJECT

public:
    explicit HoverButton(QWidget* parent = nullptr);
    explicit HoverButton(const QString& text, QWidget* parent = nullptr);

    void SetFaceColors(QRgb normal, QRgb hover);
    void SetTextColor(QRgb rgb);

    bool hovered() const { return hovered_; }
    // The face colour in the current state.
    QColor FaceColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
    QRgb normal_;
    QRgb hover_;
    QRgb text_;
};

}  // namespace vantric::desktop::ui
