// Qt widget tests: pictures of widgets and waiting on the event loop.
//
// To add screenshots of a window or page:
//   tests/<area>/CMakeLists.txt:  vantric_screenshot_test_binary(<name> ${CMAKE_CURRENT_SOURCE_DIR}/<folder> <libs>)
//   a test in <folder>:           MyPage page; page.resize(...); SaveScreenshot(page, "my_page");
// The binary runs twice, at QT_SCALE_FACTOR 1 and 1.5 (tests named ...scale100 and ...scale150),
// and writes build/screenshots/my_page@1.png and build/screenshots/my_page@1.5.png.
// Plain widget tests (offscreen, scale 1, one QApplication made by the test main) use
// vantric_qt_test_binary(<name> <folder> <libs>) instead.
#pragma once

#include <QImage>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>

namespace vantric::test {

// Shows the widget if it is hidden, lets it lay out and paint, and writes its picture to
// <build>/screenshots/<name>@<scale>.png. Returns the picture (device pixels); a failure to
// write is a test failure.
QImage SaveScreenshot(QWidget& widget, const std::string& name);

// The widget as it paints now, in device pixels, 32-bit ARGB.
QImage GrabImage(QWidget& widget);

// Runs the event loop until `done` answers true or `limit` passes; true when done.
bool ProcessEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace vantric::test
