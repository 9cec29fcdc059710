// What the page tests give the pages: a fake service that keeps settings and emulators, a
// link to it, the shipped texts (English unless asked otherwise), a recording desktop, a recorded autostart switch
// and scripted message boxes.
#pragma once

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "app/desktop/pages/page_services.h"
#include "common/pipe/pipe_endpoint.h"
#include "tests/support/app/fake_service_state.h"
#include "tests/support/app/recording_parts.h"

namespace vantric::test {

class PageKit {
public:
    // `serve`: false leaves the service's pipe unserved (the service is down). `language`:
    // the language file of the tree the texts come from.
    explicit PageKit(bool serve = true, const std::string& language = "en_us.lg");

    FakeService* fake() { return fake_.get(); }
    FakeServiceState state;
    RecordingDesktop desktop;
    // What the autostart switch was asked, and what it reports afterwards.
    std::vector<bool> autostartAsked;
    bool autostartWorks = true;
    // The message boxes shown, and the answer each gets.
    std::vector<QString> asked;
    bool answer = true;
    desktop::PageServices& context() { return *context_; }
    QString Text(const char16_t* key) const { return context_->Text(key); }

private:
    std::unique_ptr<FakeService> fake_;
    PipeEndpoint pipe_;
    app::ServiceLink link_;
    app::LanguageText texts_;
    std::unique_ptr<desktop::PageServices> context_;
};

// A settings record with a host name, a password, two allow-list entries of one name, and
// the API address of the account web site.
SettingsRecord SampleSettings();

}  // namespace vantric::test
