// The whiteboard's window: frameless, transparent, above every other window and letting
// input through, over the whole screen; it shows the board's canvas.
//
// Threads: the GUI thread only.
#pragma once

#include <QWidget>

#include "projector/board/board_canvas.h"

namespace vantric::projector {

class BoardWindow : public QWidget {
public:
    BoardWindow();

    BoardCanvas& canvas() { return canvas_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BoardCanvas canvas_;
};

}  // namespace vantric::projector
