/*
 * Builds PageKit and SampleSettings for the page tests. The constructor optionally creates a
 * FakeService and has state serve it, opens the app's pipe with a link over it, loads the texts
 * from VANTRIC_LANG_DIR, then bundles link, texts, desktop and two scripted callbacks into the
 * PageServices that pages receive. The callbacks write into the kit's public fields, so a test
 * sets autostartWorks or answer beforehand and reads autostartAsked or asked afterwards.
 */
#include "tests/app/pages/page_kit.h"

#include <gtest/gtest.h>

#include "base/utf16.h"
#include "common/pipe/pipe_names.h"

namespace vantric::test {

PageKit::PageKit(bool serve, const std::string& language)
    : fake_(serve ? std::make_unique<FakeService>() : nullptr),
      pipe_(kAppPipe, kServicePipe, PipeVariant::Vantric),
      link_(pipe_) {
    // Only with serve true does anything answer the pipe; otherwise the pages' requests go
    // unanswered.
    if (fake_) state.Serve(*fake_);
    EXPECT_TRUE(texts_.Load(std::string(VANTRIC_LANG_DIR) + "/" + language));
    context_ =
        std::make_unique<desktop::PageServices>(desktop::PageServices{link_, texts_, desktop,
                                                                      [this](bool enable) {
                                                                          autostartAsked.push_back(enable);
                                                                          return autostartWorks ? enable : !enable;
                                                                      },
                                                                      [this](QWidget*, const QString& text, bool) {
                                                                          asked.push_back(text);
                                                                          return answer;
                                                                      }});
}

SettingsRecord SampleSettings() {
    SettingsRecord r;
    InitSettingsRecord(r);
    CopyToField(r.core.szHostName, u"office-pc");
    CopyToField(r.core.szPsw, std::string_view("k3yP4ss"));
    CopyToField(r.core.remoteDesktopEffect, u"1440p");
    CopyToField(r.folders.szPicSavePath, u"/tmp/received");
    CopyToField(r.szApiBaseUrl, std::string_view("https://account.example"));
    // Four clients, two of them named Pixel with different ids, appended in this order; the first
    // has a full 64-bit id.
    const struct {
        uint64_t id;
        std::u16string_view name;
    } clients[] = {{0x1122334455667788, u"Pixel"}, {0xA1, u"Pixel"}, {0xB2, u"Tablet"}, {0xC3, u"Laptop"}};
    for (const auto& c : clients) {
        ClientRecord record{};
        record.clientId = c.id;
        CopyToField(record.name, c.name);
        AppendAllowListEntry(r.allowList, record);
    }
    return r;
}

}  // namespace vantric::test
