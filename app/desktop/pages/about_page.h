// The about page of the main window: logo, version, copyright, the maker's pages on video
// and social networks (those of China for the region "cn", international ones otherwise),
// check for updates / download the app / community, and the licences of the libraries the
// programs are built with. Every page opens with xdg-open.
#pragma once

#include <QWidget>

#include <string>

#include "app/desktop/pages/page_services.h"

namespace vantric::desktop {

inline constexpr char kProductVersion[] = "7.8.1";

class AboutPage : public QWidget {
    Q_OBJECT

public:
    // `region`: the settings' szRegion; `apiBaseUrl`: the account web site.
    AboutPage(const PageServices& context, std::u16string region, std::string apiBaseUrl, QWidget* parent = nullptr);

    // Exactly "cn" selects the Chinese networks and copyright text.
    static bool IsChinaRegion(std::u16string_view region);
};

}  // namespace vantric::desktop
