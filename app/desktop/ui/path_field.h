// A read-only field that shows a file system path. A path longer than the field keeps its
// start and its last names whole and leaves out the names between them ("/home/…/2026/May"),
// so that what shows is never cut inside a name when the field holds at least the last one;
// the whole path then shows in the tool tip. text() is always the whole path.
#pragma once

#include <QLineEdit>
#include <QString>

class QFont;

namespace vantric::desktop::ui {

// `path` shown in `room` pixels of `font`: whole when it fits; else its first name, "…" for
// the names left out, and as many of its last names as fit (the last ones first, then more of
// the start); with no room for even "…/" and the last name, cut in its middle.
QString ElidedPath(const QString& path, const QFont& font, int room);

class PathField : public QLineEdit {
    Q_OBJECT
public:
    explicit PathField(QWidget* parent = nullptr);

    // What the field draws.
    const QString& shownText() const { return shown_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The room for the text inside the frame.
    QRect TextRect() const;
    void Elide();

    QString shown_;
};

}  // namespace vantric::desktop::ui
