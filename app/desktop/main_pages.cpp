/*
 * The pages and account dialogs are built from the `PageContext`. The Games, Settings and About
 * pages need `context.pages`: without it they are plain empty widgets, and neither dialog opens.
 * The Computers page needs only the viewer and the texts. The region and API base URL are read
 * from the settings copy each time a page or dialog is made, so the About page is given them again
 * when settings arrive.
 */
#include "app/desktop/main_pages.h"

#include <QWidget>

#include <span>
#include <string>

#include "app/desktop/computers_page.h"
#include "app/desktop/page_context.h"
#include "app/desktop/pages/about_page.h"
#include "app/desktop/pages/games_page.h"
#include "app/desktop/pages/login_dialog.h"
#include "app/desktop/pages/page_services.h"
#include "app/desktop/pages/profile_dialog.h"
#include "app/desktop/pages/settings_page.h"
#include "app/desktop/settings_copy.h"
#include "app/shell/record_copy.h"
#include "base/utf16.h"

namespace vantric::desktop {
namespace {

// A window without the service's pipe (the pages' services) shows empty pages.
QWidget* EmptyPage(QWidget* parent) { return new QWidget(parent); }

std::string ApiBaseUrl(const PageContext& context) {
    // The settings field's text is copied into a `std::string` for the page or dialog.
    return std::string(FieldText(context.settings.record().szApiBaseUrl));
}

std::u16string_view Region(const PageContext& context) { return FieldText(context.settings.record().core.szRegion); }

// The account dialogs are window-modal and go when closed.
void ShowDialog(QDialog* dialog) {
    // With this, Qt deletes the dialog once it closes; `open` then shows it window-modal and
    // returns at once.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

}  // namespace

QWidget* MakeComputersPage(const PageContext& context, QWidget* parent) {
    return new ComputersPage(context.viewer, context.texts, parent);
}

QWidget* MakeGamesPage(const PageContext& context, QWidget* parent) {
    if (!context.pages) return EmptyPage(parent);
    return new GamesPage(*context.pages, parent);
}

QWidget* MakeSettingsPage(const PageContext& context, QWidget* parent) {
    if (!context.pages) return EmptyPage(parent);
    return new SettingsPage(*context.pages, context.settingsApplied, parent);
}

QWidget* MakeAboutPage(const PageContext& context, QWidget* parent) {
    if (!context.pages) return EmptyPage(parent);
    return new AboutPage(*context.pages, Region(context), ApiBaseUrl(context), parent);
}

void ShowSettingsOnAboutPage(const PageContext& context, QWidget* page) {
    // `qobject_cast` gives null for any other widget, such as the empty page made without
    // services, and then nothing happens.
    if (auto* about = qobject_cast<AboutPage*>(page)) about->ShowSettings(Region(context), ApiBaseUrl(context));
}

void OpenLoginDialog(const PageContext& context, QWidget* parent) {
    if (!context.pages) return;
    ShowDialog(new LoginDialog(*context.pages, ApiBaseUrl(context), parent));
}

void OpenProfileDialog(const PageContext& context, QWidget* parent) {
    if (!context.pages) return;
    // The account record is handed over as its raw `sizeof(AccountRecord)` bytes, which
    // `ReadAccountFields` parses.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&context.cloud.account);
    const app::AccountFields account = app::ReadAccountFields(std::span(bytes, sizeof(AccountRecord)));
    ShowDialog(new ProfileDialog(*context.pages, account, ApiBaseUrl(context), context.signedOut, parent));
}

}  // namespace vantric::desktop
