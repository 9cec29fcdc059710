#include "app/desktop/main_pages.h"

#include <QWidget>

#include "app/desktop/page_context.h"

namespace vantric::desktop {
namespace {

// An empty page, where a page of its own is still to come.
QWidget* EmptyPage(QWidget* parent) { return new QWidget(parent); }

}  // namespace

QWidget* MakeComputersPage(const PageContext&, QWidget* parent) { return EmptyPage(parent); }

QWidget* MakeGamesPage(const PageContext&, QWidget* parent) { return EmptyPage(parent); }

QWidget* MakeSettingsPage(const PageContext&, QWidget* parent) { return EmptyPage(parent); }

QWidget* MakeAboutPage(const PageContext&, QWidget* parent) { return EmptyPage(parent); }

void OpenLoginDialog(const PageContext&, QWidget*) {}

void OpenProfileDialog(const PageContext&, QWidget*) {}

}  // namespace vantric::desktop
