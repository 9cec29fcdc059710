#include "projector/board/whiteboard_mode.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>

#include <memory>
#include <thread>

#include "base/log.h"
#include "base/queue_handover.h"
#include "base/runtime_config.h"
#include "platform/sync/named_thread.h"
#include "platform/x11/compositor.h"
#include "projector/board/board_painter.h"
#include "projector/board/board_server.h"
#include "projector/board/board_window.h"
#include "projector/lan/lan_projector.h"
#include "projector/lan/whiteboard_host.h"
#include "projector/quit_sources.h"

namespace vantric::projector {
namespace {

constexpr char kLog[] = "whiteboard";

// The whiteboard server with its drawing sent to the window on the GUI thread: at most one
// drawing call waits in the GUI thread's queue (BoardPainter). The call is an event of this
// object's own, which lives on the GUI thread.
class WhiteboardSession : public QObject, public WhiteboardHost {
public:
    WhiteboardSession(BoardWindow& window, bool available)
        : window_(window), available_(available), painter_([this] { PostPaint(); }) {}

    bool Available() const override { return available_; }

    bool Start(std::function<bool(uint32_t)> allowed, std::function<void()> onEnd) override {
        const RuntimeConfig& config = RuntimeConfig::Get();
        BoardServer::Setup setup;
        setup.bindAddress = config.bindAddress;
        setup.port = config.ports.projectorWhiteboard;
        setup.allowed = std::move(allowed);
        setup.onEnd = std::move(onEnd);
        setup.drawSegment = [this](const BoardSegment& segment, uint32_t background) {
            painter_.AddSegment(segment, background);
        };
        setup.redraw = [this] { painter_.Redraw(); };
        server_ = std::make_unique<BoardServer>(std::move(setup));
        return server_->Start();
    }

    void Stop() override {
        if (server_) server_->Stop();
    }

protected:
    // GUI thread: takes and draws the work waiting.
    void customEvent(QEvent* event) override {
        TakeOver(this);  // the event too was made on the posting thread
        if (event->type() != kPaintEvent) return;
        BoardPainter::Work work;
        server_->ReadBoard([&](const Board& board) { work = painter_.Take(board); });
        window_.canvas().Draw(work);
        window_.update();
    }

private:
    static constexpr QEvent::Type kPaintEvent = QEvent::User;

    // Any thread. Qt's queue is handed over where ThreadSanitizer sees it.
    void PostPaint() {
        auto* paint = new QEvent(kPaintEvent);
        HandOver(this);
        QCoreApplication::postEvent(this, paint);
    }

    BoardWindow& window_;
    const bool available_;
    BoardPainter painter_;
    std::unique_ptr<BoardServer> server_;
};

}  // namespace

int RunWhiteboardMode(int argc, char** argv, const ProjectorFolders& folders) {
    QApplication app(argc, argv);
    BoardWindow window;
    // The board's window is transparent only where a compositing manager draws it so.
    const bool compositing = platform::x11::CompositingManagerRunning();
    if (compositing)
        window.show();
    else
        VLOG_WARN(kLog, "no compositing manager runs: the whiteboard is refused");
    WhiteboardSession whiteboard(window, compositing);
    LanProjector projector(folders, &whiteboard);
    QuitSources quitSources;
    if (!quitSources.Start([&projector] { projector.RequestQuit(); })) return 0;
    int code = 0;
    std::thread lan = platform::StartThread("projector-lan", [&] {
        code = projector.Run();
        // Named, so that Qt makes and frees the queued call itself: a functor's call object
        // would be written here and freed there past Qt's queue, unseen by ThreadSanitizer.
        QMetaObject::invokeMethod(&app, "quit", Qt::QueuedConnection);
    });
    app.exec();
    projector.RequestQuit();
    if (lan.joinable()) lan.join();
    return code;
}

}  // namespace vantric::projector
