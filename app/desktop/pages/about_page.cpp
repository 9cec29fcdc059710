#include "app/desktop/pages/about_page.h"

#include <QFile>
#include <QLabel>
#include <QTextBrowser>

#include <functional>
#include <mutex>

#include "app/desktop/ui/picture_button.h"
#include "app/desktop/ui/theme.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterPageResources() { Q_INIT_RESOURCE(pages); }

namespace vantric::desktop {
namespace {

constexpr int kLogoArtwork = 220;
constexpr int kShortVideoArtwork = 269;
// The community button opens this fixed address in every region.
constexpr char kCommunityUrl[] = "https://community.quorel.com";
constexpr char kOtherCopyright[] = "Copyright (C) Quorel Technology. All rights reserved.";

}  // namespace

// A region's artwork ids, tool tips and addresses for the social, video and short-video buttons;
// the short-video button keeps one image and tip for all regions, and only its address comes from
// here.
struct RegionLinks {
    int socialArtwork;
    const char* socialTip;
    const char* socialUrl;
    int videoArtwork;
    const char* videoTip;
    const char* videoUrl;
    const char* shortVideoUrl;
};

namespace {

// Used only when the region is exactly "cn"; kOther serves every other region.
constexpr RegionLinks kChina = {270,
                                "新浪微博",
                                "https://weibo.com/quorel",
                                268,
                                "哔哩哔哩",
                                "https://search.bilibili.com/all?keyword=Vantric",
                                "https://www.douyin.com/user/quorel"};
constexpr RegionLinks kOther = {223,
                                "Twitter",
                                "https://twitter.com/quorel",
                                222,
                                "Youtube",
                                "https://www.youtube.com/@quorel",
                                "https://www.tiktok.com/@quorel"};

// The resource must be registered before the ":/pages" path resolves, and call_once does that once
// however many pages are made. A file that cannot be opened gives an empty string, which leaves
// the viewer blank.
QString LicenceText() {
    static std::once_flag once;
    std::call_once(once, RegisterPageResources);
    QFile file(":/pages/licenses.html");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace

// The comparison is exact and case-sensitive, so values such as "CN" use the other links.
bool AboutPage::IsChinaRegion(std::u16string_view region) { return region == u"cn"; }

AboutPage::AboutPage(const PageServices& context, std::u16string_view region, std::string apiBaseUrl, QWidget* parent)
    : QWidget(parent), context_(context) {
    setAutoFillBackground(true);
    ui::SetWindowColor(*this, ui::kPageColor);
    setFont(ui::ControlFont(kDialogFontPixels));

    auto* logo = new ui::PictureButton(this);
    logo->setObjectName("logo");
    logo->SetImage(kLogoArtwork);
    logo->SetBackColor(ui::kPageColor);
    logo->SetClickable(false);
    logo->setGeometry(ui::DluRect(136, 12, 129, 88));

    // Reads as "label : version" and is cut to 255 characters.
    auto* version =
        new QLabel(QString("%1 : %2").arg(context.Text(u"IDS_ABOUT_VERSION"), kProductVersion).left(255), this);
    version->setObjectName("version");
    version->setAlignment(Qt::AlignCenter);
    version->setFont(ui::ControlFont(14));
    version->setGeometry(ui::DluRect(48, 100, 305, 24));

    // Each button reads its address when clicked: the settings may change them.
    const struct {
        const char* name;
        int artwork;
        const char16_t* key;
        QRect geometry;
        // Called on each click rather than read once, so a URL changed by ShowSettings is the one
        // that gets opened.
        std::function<std::string()> url;
    } textButtons[] = {
        {"checkUpdate", 276, u"IDS_CHECK_UPDATE", ui::DluRect(40, 132, 106, 30), [this] { return downloadUrl_; }},
        {"downloadApp", 273, u"IDS_DOWNLOAD_APP", ui::DluRect(158, 132, 110, 30), [this] { return downloadUrl_; }},
        {"community", 274, u"IDS_COMMUNITY", ui::DluRect(280, 132, 78, 30), [] { return std::string(kCommunityUrl); }},
    };
    for (const auto& b : textButtons) {
        auto* button = new ui::PictureButton(this);
        button->setObjectName(b.name);
        button->SetImage(b.artwork);
        button->setText(context.Text(b.key));
        button->SetBackColor(ui::kAccentColor);
        button->SetHoverColor(ui::kAccentHoverLightColor);
        button->SetImageSize(18);
        button->SetFontSize(12);
        button->setCursor(Qt::PointingHandCursor);
        button->setGeometry(b.geometry);
        connect(button, &QAbstractButton::clicked, this, [this, url = b.url] { context_.OpenWebPage(url()); });
    }

    // Makes a round link button with no image; the caller or ShowSettings sets its image and tool
    // tip.
    const auto round = [this](const char* name, QRect geometry, std::function<std::string()> url) {
        auto* button = new ui::PictureButton(this);
        button->setObjectName(name);
        button->SetBackColor(ui::kPageColor);
        button->setCursor(Qt::PointingHandCursor);
        button->setGeometry(geometry);
        connect(button, &QAbstractButton::clicked, this, [this, url = std::move(url)] { context_.OpenWebPage(url()); });
        return button;
    };
    // social_ and video_ are kept as members because ShowSettings changes their image and tip; the
    // short-video button needs no later change.
    social_ = round("social", ui::DluRect(115, 176, 46, 46), [this] { return std::string(links_->socialUrl); });
    ui::PictureButton* shortVideo =
        round("shortVideo", ui::DluRect(170, 176, 46, 46), [this] { return std::string(links_->shortVideoUrl); });
    shortVideo->SetImage(kShortVideoArtwork);
    shortVideo->setToolTip(context.Text(u"IDS_TIKTOK"));
    video_ = round("video", ui::DluRect(225, 176, 46, 46), [this] { return std::string(links_->videoUrl); });

    copyright_ = new QLabel(this);
    copyright_->setObjectName("copyright");
    copyright_->setAlignment(Qt::AlignCenter);
    copyright_->setGeometry(ui::DluRect(72, 224, 249, 8));

    auto* licences = new QTextBrowser(this);
    licences->setObjectName("licenses");
    // Clicking a link in the licence text does not navigate the viewer away from it.
    licences->setOpenLinks(false);
    licences->setHtml(LicenceText());
    licences->setGeometry(ui::DluRect(24, 238, 352, 60));
    licences->setToolTip(context.Text(u"IDS_LICENSES"));

    ShowSettings(region, std::move(apiBaseUrl));
}

void AboutPage::ShowSettings(std::u16string_view region, std::string apiBaseUrl) {
    const bool china = IsChinaRegion(region);
    links_ = china ? &kChina : &kOther;
    // Example: an account site "base" gives the download address "base/#download".
    downloadUrl_ = std::move(apiBaseUrl) + "/#download";
    social_->SetImage(links_->socialArtwork);
    social_->setToolTip(QString::fromUtf8(links_->socialTip));
    video_->SetImage(links_->videoArtwork);
    video_->setToolTip(QString::fromUtf8(links_->videoTip));
    copyright_->setText(china ? context_.Text(u"IDS_COPY_RIGHT") : QString(kOtherCopyright));
}

}  // namespace vantric::desktop
