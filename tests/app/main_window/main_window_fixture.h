// The main window as the desktop app builds it, with the English language file, a fake
// service on the real pipe module, a recording viewer and a scripted prompt.
#pragma once

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "app/desktop/main_window.h"
#include "app/desktop/pages/page_services.h"
#include "app/desktop/prompt.h"
#include "app/desktop/service_requests.h"
#include "app/shell/language_file.h"
#include "app/shell/service_link.h"
#include "common/pipe/pipe_endpoint.h"
#include "tests/support/app/recording_parts.h"
#include "tests/support/pipe/fake_programs.h"

namespace vantric::test {

// Answers each question from a script (true: OK) and keeps the questions.
class ScriptedPrompt : public desktop::Prompt {
public:
    bool AskOkCancel(QWidget*, const QString& text) override {
        asked.push_back(text);
        return answer;
    }
    bool answer = true;
    QStringList asked;
};

// The English texts of the language file in the tree.
const app::LanguageText& EnglishTexts();

// Whether a page has what it asked the service for (the settings and games pages ask).
bool PageLoaded(QWidget* page);

class MainWindowFixture {
public:
    // `withPages`: the window gets the pages' services (over the same fake service), so its
    // makers build the real login, profile, settings, games and about pages.
    explicit MainWindowFixture(bool withPages = false);
    ~MainWindowFixture();

    // What reached the service, once `count` requests came (or 10 s passed).
    std::vector<RecordedRequest> WaitForRequests(size_t count);
    // Returns once every answer of the requests made so far has reached the window.
    void Settle();
    // The requests of one type so far.
    std::vector<RecordedRequest> RequestsOf(ServiceOp op) const;

    // The service's records as the pipe handler hands them over.
    void SignIn(const char* name, bool verified);
    void SetConnection(const char* hostId, const char* password);
    void AllowRemote(bool allow);

    FakeService service;
    PipeEndpoint pipe;
    app::ServiceLink link;
    desktop::ServiceRequests requests;
    RecordingViewer viewer;
    ScriptedPrompt prompt;
    bool uiAppStarts = false;
    int uiAppLaunches = 0;
    int quits = 0;
    RecordingDesktop desktopActions;
    desktop::PageServices pageServices;
    std::unique_ptr<desktop::MainWindow> window;
};

}  // namespace vantric::test
