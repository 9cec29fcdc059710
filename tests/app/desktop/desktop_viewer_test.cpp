// The viewer module is loaded on the first session start. A module that cannot be loaded (no
// file, or a file that is no library) makes each start Unavailable and shows the user a
// warning naming it on the GUI thread, whichever thread started the session.
#include "app/desktop/desktop_viewer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/desktop/viewer_module_notice.h"
#include "app/shell/language_file.h"
#include "app/shell/ui_app_sender.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "tests/support/child_process.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

void EnsureApp() {
    static int argc = 1;
    static char name[] = "app_desktop_tests";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QApplication::instance()) new QApplication(argc, argv);
}

std::vector<QMessageBox*> VisibleBoxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) boxes.push_back(box);
    return boxes;
}

TEST(DesktopViewerTest, SessionStartWithoutTheModuleWarnsTheUser) {
    EnsureApp();
    struct Case {
        const char* name;
        bool notALibrary;  // else no file at all
        bool fromWorker;   // else from the GUI thread
        bool cloud;        // else a LAN host
    };
    const Case cases[] = {
        {"no file, LAN host from the GUI thread", false, false, false},
        {"no file, cloud host from a pipe worker", false, true, true},
        {"not a library, LAN host from a pipe worker", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const std::string path = folder.path() + "/libvantric_viewer.so";
        if (c.notALibrary) std::ofstream(path) << "not a library\n";
        PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
        app::UiAppSender ui(pipe);
        app::LanguageText texts;
        desktop::DesktopViewer viewer(pipe, false, texts, folder.path(), ui, desktop::ShowViewerModuleUnavailable);

        app::LanHostTarget lan;
        lan.hostId = std::string(32, 'A');
        app::CloudHostTarget cloud;
        cloud.id = "h1";
        auto start = [&] { return c.cloud ? viewer.StartCloudSession(cloud) : viewer.StartLanSession(lan); };
        app::ViewerStart result = app::ViewerStart::Started;
        if (c.fromWorker) {
            std::thread worker([&] { result = start(); });
            worker.join();
        } else {
            result = start();
        }
        EXPECT_EQ(result, app::ViewerStart::Unavailable);

        ASSERT_TRUE(ProcessEventsUntil([] { return !VisibleBoxes().empty(); })) << "no warning shown";
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        const std::vector<QMessageBox*> boxes = VisibleBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0]->text().contains(QString::fromStdString(path))) << boxes[0]->text().toStdString();
        EXPECT_EQ(boxes[0]->icon(), QMessageBox::Warning);
        boxes[0]->close();
        ASSERT_TRUE(ProcessEventsUntil([] { return VisibleBoxes().empty(); }));
    }
}

}  // namespace
}  // namespace vantric::test
