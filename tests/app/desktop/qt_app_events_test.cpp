// Pipe-handler events reach the main window only on the GUI thread, as copies, and never
// after the window detached.
#include "app/desktop/qt_app_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/desktop/prompt.h"
#include "app/desktop/service_requests.h"
#include "app/shell/language_file.h"
#include "app/shell/service_link.h"
#include "base/null_object.h"
#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

QApplication& App() {
    // Built once and never deleted, so every test in the process shares it. The offscreen platform
    // is set before construction because Qt picks the platform then.
    static int argc = 1;
    static char name[] = "app_desktop_tests";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The window's parts without a service: its requests fail.
struct WindowParts {
    PipeEndpoint pipe{kAppPipe, kServicePipe, PipeVariant::Vantric};
    app::ServiceLink link{pipe};
    desktop::ServiceRequests requests{link};
    desktop::MessageBoxPrompt prompt;

    desktop::MainWindow::Parts For(const app::LanguageText& texts) {
        // Passes a null viewer-sessions object and two callbacks, one returning false and one
        // doing nothing, so the window can be built without those parts.
        return {texts, requests, NullObject<app::ViewerSessions>(), prompt, [] { return false; }, [] {}};
    }
};

app::LanguageText Texts() {
    app::LanguageText texts;
    // A UTF-16LE byte-order mark, then the key=value lines with CRLF endings, in the form
    // SetFileBytes reads; they give the "Connected to" and "Gone" texts checked below.
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    const std::vector<uint8_t> body = Utf16LeBytes(u"IDS_CONNECTED_TO=Connected to\r\nIDS_CLIENT_DISCONNECT=Gone\r\n");
    bytes.insert(bytes.end(), body.begin(), body.end());
    texts.SetFileBytes(bytes);
    return texts;
}

TEST(QtAppEvents, WorkerEventsChangeTheWindowOnTheGuiThread) {
    App();
    const app::LanguageText texts = Texts();
    WindowParts parts;
    desktop::MainWindow window(parts.For(texts));
    std::atomic<bool> confirmedOnGui{false};
    std::atomic<bool> autostartOnGui{false};
    // Recorded here so each callback can check that it runs on this same thread.
    QThread* gui = QThread::currentThread();
    desktop::QtAppEvents events(
        &window, [&](const ClientRecord& c) { confirmedOnGui = QThread::currentThread() == gui && c.clientId == 5; },
        [&](bool on) { autostartOnGui = QThread::currentThread() == gui && on; });

    std::thread worker([&] {
        events.AccountInfo(std::vector<uint8_t>(10, 7));
        events.ConnectionInfo(std::vector<uint8_t>(3000, 9));  // longer than the record: clears it
        events.RelayStateChanged(2);
        ClientRecord client{};
        client.clientId = 5;
        events.ConfirmConnection(client);
        events.SetAutoStart(true);
        events.RemotePartyConnected(u"Pixel");
    });
    worker.join();
    // Nothing happened before the GUI thread ran its queue.
    EXPECT_EQ(window.cloud().relayState, 0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return window.statusText() == QString("Connected to: \u2066Pixel\u2069"); }));
    EXPECT_EQ(window.cloud().relayState, 2);
    EXPECT_TRUE(confirmedOnGui);
    EXPECT_TRUE(autostartOnGui);
    const auto* account = reinterpret_cast<const uint8_t*>(&window.cloud().account);
    // The 10-byte payload fills bytes 0..9 with 7, and byte 10 stays zero: only the payload's
    // length is copied.
    EXPECT_EQ(account[9], 7);
    EXPECT_EQ(account[10], 0);
    const auto* connection = reinterpret_cast<const uint8_t*>(&window.cloud().connection);
    EXPECT_EQ(std::vector<uint8_t>(connection, connection + 2904), std::vector<uint8_t>(2904, 0));

    events.RemotePartyGone();
    ASSERT_TRUE(ProcessEventsUntil([&] { return window.statusText() == "Gone"; }));
}

TEST(QtAppEvents, EventsAfterDetachAreDropped) {
    App();
    const app::LanguageText texts = Texts();
    WindowParts parts;
    auto* window = new desktop::MainWindow(parts.For(texts));
    int confirmed = 0;
    int autostarts = 0;
    desktop::QtAppEvents events(
        window, [&](const ClientRecord&) { ++confirmed; }, [&](bool) { ++autostarts; });
    // Queued while the window lives, then the window goes before the GUI thread ran them.
    events.ConfirmConnection(ClientRecord{});
    events.RelayStateChanged(3);
    // Detach comes before the window is deleted, so the events already queued find no window when
    // the GUI thread runs them.
    events.Detach();
    delete window;
    events.ConfirmConnection(ClientRecord{});
    events.SetAutoStart(true);
    events.RelayStateChanged(1);
    events.RemotePartyGone();
    // A call queued after all of them runs after every one that was kept.
    bool drained = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { drained = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(ProcessEventsUntil([&] { return drained; }));
    EXPECT_EQ(confirmed, 0);
    EXPECT_EQ(autostarts, 0);
}

}  // namespace
}  // namespace vantric::test
