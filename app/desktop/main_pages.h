// The main window's pages behind the side bar (besides the connection page), and the
// account button's dialogs. Each maker builds its page as a child of `parent`, the page
// area; the Settings and Games pages are made afresh each time their item is chosen.
#pragma once

class QWidget;

namespace vantric::desktop {

struct PageContext;

QWidget* MakeComputersPage(const PageContext& context, QWidget* parent);
QWidget* MakeGamesPage(const PageContext& context, QWidget* parent);
QWidget* MakeSettingsPage(const PageContext& context, QWidget* parent);
QWidget* MakeAboutPage(const PageContext& context, QWidget* parent);
// The about page shows the region and account web site of the settings copy; the window
// calls this when the service's settings arrive, which may be after the page was made.
void ShowSettingsOnAboutPage(const PageContext& context, QWidget* page);

// The account button: sign-in when nobody is signed in, else the profile.
void OpenLoginDialog(const PageContext& context, QWidget* parent);
void OpenProfileDialog(const PageContext& context, QWidget* parent);

}  // namespace vantric::desktop
