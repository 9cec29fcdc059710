// The about page of the main window: logo, version, copyright, the maker's pages on video
// and social networks (those of China for the region "cn", international ones otherwise),
// check for updates / download the app / community, and the licences of the libraries the
// programs are built with. Every page opens with xdg-open.
#pragma once

#include <QWidget>

#include <string>
#include <string_view>

#include "app/desktop/pages/page_services.h"

class QLabel;

namespace vantric::desktop {

namespace ui {
class PictureButton;
}

struct RegionLinks;

inline constexpr char kProductVersion[] = "7.8.1";

class AboutPage : public QWidget {
    Q_OBJECT

public:
    // `region`: the settings' szRegion; `apiBaseUrl`: the account web site.
    AboutPage(const PageServices& context, std::u16string_view region, std::string apiBaseUrl,
              QWidget* parent = nullptr);

    // The settings' region and account web site, once the service's settings arrive.
    void ShowSettings(std::u16string_view region, std::string apiBaseUrl);

    // Exactly "cn" selects the Chinese networks and copyright text.
    static bool IsChinaRegion(std::u16string_view region);

private:
    const PageServices& context_;
    const RegionLinks* links_ = nullptr;
    std::string downloadUrl_;
    ui::PictureButton* social_ = nullptr;
    ui::PictureButton* video_ = nullptr;
    QLabel* copyright_ = nullptr;
};

}  // namespace vantric::desktop
