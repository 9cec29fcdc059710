// The about page: the region's networks and copyright, the pages its buttons open, the
// version line and the licences.
#include "app/desktop/pages/about_page.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTextBrowser>

#include "app/desktop/ui/picture_button.h"
#include "tests/app/pages/page_kit.h"

namespace vantric::test {
namespace {

// Only exactly "cn" selects the Chinese networks; "CN", "cnx", an empty region and "us" do not, so
// the match is exact and case-sensitive.
TEST(AboutPage, RegionChoosesNetworksAndCopyright) {
    const struct {
        std::u16string region;
        bool china;
    } cases[] = {{u"cn", true}, {u"CN", false}, {u"cnx", false}, {u"", false}, {u"us", false}};
    for (const auto& c : cases) {
        PageKit kit;
        desktop::AboutPage page(kit.context(), c.region, "https://account.example");
        const auto tip = [&](const char* name) { return page.findChild<desktop::ui::PictureButton*>(name)->toolTip(); };
        EXPECT_EQ(tip("social"), c.china ? QString("新浪微博") : QString("Twitter"))
            << QString::fromStdU16String(c.region).toStdString();
        EXPECT_EQ(tip("video"), c.china ? QString("哔哩哔哩") : QString("Youtube"));
        // The short video tooltip comes from the texts and is the same in every region.
        EXPECT_EQ(tip("shortVideo"), kit.Text(u"IDS_TIKTOK"));
        const QString copyright = page.findChild<QLabel*>("copyright")->text();
        EXPECT_EQ(copyright == kit.Text(u"IDS_COPY_RIGHT"), c.china);
        EXPECT_FALSE(copyright.isEmpty());
    }
}

TEST(AboutPage, ButtonsOpenTheirPages) {
    PageKit kit;
    desktop::AboutPage page(kit.context(), u"", "https://account.example");
    page.resize(700, 480);
    page.show();
    // Six clicks in this order; each is expected to add exactly one line to the recording desktop.
    for (const char* name : {"checkUpdate", "downloadApp", "community", "social", "shortVideo", "video"})
        QTest::mouseClick(page.findChild<desktop::ui::PictureButton*>(name), Qt::LeftButton);
    const std::vector<std::string> lines = kit.desktop.Lines();
    ASSERT_EQ(lines.size(), 6u);
    // The first click opens the account address with "/#download" appended.
    EXPECT_EQ(lines[0], "execute open https://account.example/#download [] in ");
    EXPECT_EQ(lines[1], lines[0]) << "check for updates and download open the same page";
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("execute open https://", 0), 0u) << line;
}

TEST(AboutPage, VersionAndLicences) {
    PageKit kit;
    desktop::AboutPage page(kit.context(), u"", "https://account.example");
    // The version label is the translated prefix, then " : 7.8.1".
    EXPECT_EQ(page.findChild<QLabel*>("version")->text(), kit.Text(u"IDS_ABOUT_VERSION") + " : 7.8.1");
    const QString licences = page.findChild<QTextBrowser*>("licenses")->toPlainText();
    // Each library or licence name must appear somewhere in the plain licence text.
    for (const char* library :
         {"Qt 6", "SDL2", "FFmpeg", "x264", "Opus", "GStreamer", "OpenSSL", "LGPL-3.0", "GPL-2.0+"})
        EXPECT_TRUE(licences.contains(library)) << library;
}

}  // namespace
}  // namespace vantric::test
