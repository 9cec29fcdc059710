#include "app/desktop/computers_page.h"

#include <QAction>
#include <QHideEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QShowEvent>

#include "app/desktop/host_order.h"
#include "app/desktop/ui/artwork.h"
#include "app/desktop/ui/gui_hand_over.h"
#include "app/desktop/ui/outside_text.h"
#include "app/desktop/ui/theme.h"
#include "app/shell/language_file.h"
#include "base/log.h"

namespace vantric::desktop {
namespace {

// Pictures of the artwork: a host that answers or synchronised recently, and one that did not.
constexpr int kOnlineHostPicture = 261;
constexpr int kOfflineHostPicture = 260;
constexpr int kIconSide = 32;
// "Connect" is looked up in a buffer of this many characters.
constexpr size_t kConnectTextCapacity = 32;
// Hosts that answer beyond this many LAN rows are not listed.
constexpr size_t kMaxLanRows = 256;

// The address of a LAN host as LAN discovery reports it (network byte order in memory).
QString AddressText(uint32_t address) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
    return QString("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

// A LAN row: the name, and below it the address, which tells hosts of look-alike names apart.
QString LanRowText(const app::LanHostTarget& host) {
    return ui::LeftToRightRun(ui::OutsideName(host.name)) + "\n" + AddressText(host.address);
}

QIcon HostIcon(bool offline) {
    return QIcon(QPixmap::fromImage(ui::ArtworkImage(offline ? kOfflineHostPicture : kOnlineHostPicture)));
}

QString ToQString(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

ComputersPage::ComputersPage(app::ViewerSessions& viewer, const app::LanguageText& texts, QWidget* parent, Clock now)
    : QWidget(parent),
      viewer_(viewer),
      texts_(texts),
      now_(std::move(now)),
      list_(new QListWidget(this)),
      busy_(new QProgressBar(this)) {
    resize(ui::DluSize(430, 335));
    QPalette page = palette();
    page.setColor(QPalette::Window, QColor::fromRgb(ui::kPageColor));
    page.setColor(QPalette::Base, QColor::fromRgb(ui::kPageColor));
    page.setColor(QPalette::Text, QColor::fromRgb(ui::kTextColor));
    page.setColor(QPalette::WindowText, QColor::fromRgb(ui::kTextColor));
    setPalette(page);
    setAutoFillBackground(true);

    list_->setGeometry(ui::DluRect(11, 11, 375, 291));
    list_->setPalette(page);
    list_->setViewMode(QListView::IconMode);
    list_->setIconSize(QSize(kIconSide, kIconSide));
    list_->setGridSize(QSize(ui::DluX(64), ui::DluY(56)));  // room for a name on two lines and the address
    list_->setMovement(QListView::Static);
    list_->setResizeMode(QListView::Adjust);
    list_->setWordWrap(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A double-click, or Enter on the selected host.
    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { ConnectToHostAt(list_->row(item)); });
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        QMenu* menu = MakeHostMenu(position);
        menu->exec(list_->viewport()->mapToGlobal(position));
        delete menu;
    });

    busy_->setGeometry(ui::DluRect(12, 303, 374, 6));
    busy_->setRange(0, 0);  // busy: no known end
    busy_->setTextVisible(false);
    busy_->hide();

    empty_ = new QLabel(ToQString(texts_.Lookup(u"IDS_NO_COMPUTERS_FOUND")), list_->viewport());
    empty_->setObjectName("noComputers");
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->hide();
}

ComputersPage::~ComputersPage() {
    if (isVisible()) viewer_.StopHostSearch();
}

void ComputersPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;  // the window came back from being minimised
    ++search_;
    ClearHosts();
    busy_->show();
    viewer_.StartHostSearch(*this);
}

void ComputersPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;  // the window was minimised
    // Stop waits for the LAN search's thread, so nothing of this search is reported later.
    viewer_.StopHostSearch();
    ++search_;
    ClearHosts();
}

void ComputersPage::LanHostFound(const app::LanHostTarget& host) {
    const uint64_t search = search_.load();
    ui::RunOnGuiThread([page = QPointer<ComputersPage>(this), search, host] {
        if (page && search == page->search_.load()) page->AddLanHost(host);
    });
}

void ComputersPage::CloudHostsFound(const std::vector<app::CloudHostTarget>& hosts) {
    ui::RunOnGuiThread([page = QPointer<ComputersPage>(this), hosts] {
        if (page) page->ShowCloudHosts(hosts);
    });
}

void ComputersPage::SearchDone() {
    const uint64_t search = search_.load();
    ui::RunOnGuiThread([page = QPointer<ComputersPage>(this), search] {
        if (!page || search != page->search_.load()) return;
        page->busy_->hide();
        page->ShowWhetherEmpty();
    });
}

void ComputersPage::ClearHosts() {
    lan_.clear();
    cloud_.clear();
    list_->clear();
    empty_->hide();
}

void ComputersPage::ShowWhetherEmpty() {
    empty_->setGeometry(list_->viewport()->rect());
    empty_->setVisible(list_->count() == 0 && busy_->isHidden());
}

void ComputersPage::AddLanHost(const app::LanHostTarget& host) {
    for (size_t row = 0; row < lan_.size(); ++row) {
        app::LanHostTarget& listed = lan_[row];
        if (listed.hostId != host.hostId) continue;
        // A host that answers again keeps its row and address; its name and protocol follow.
        listed.name = host.name;
        listed.protocol = host.protocol;
        list_->item(static_cast<int>(row))->setText(LanRowText(listed));
        return;
    }
    if (lan_.size() >= kMaxLanRows) {
        if (lan_.size() == kMaxLanRows)
            VLOG_WARN("hosts", "more than %zu LAN hosts answered; the others are not listed", kMaxLanRows);
        return;
    }
    list_->insertItem(static_cast<int>(lan_.size()), new QListWidgetItem(HostIcon(false), LanRowText(host)));
    lan_.push_back(host);
    empty_->hide();
}

void ComputersPage::ShowCloudHosts(const std::vector<app::CloudHostTarget>& hosts) {
    const std::time_t now = now_();
    cloud_ = OrderBySyncAge(hosts, now);
    const int lanRows = static_cast<int>(lan_.size());
    while (list_->count() > lanRows) delete list_->takeItem(lanRows);
    for (const app::CloudHostTarget& host : cloud_)
        list_->addItem(new QListWidgetItem(HostIcon(LooksOffline(host, now)),
                                           ui::LeftToRightRun(ui::OutsideName(QString::fromStdString(host.alias)))));
    if (busy_->isHidden()) ShowWhetherEmpty();
}

QMenu* ComputersPage::MakeHostMenu(const QPoint& position) {
    auto* menu = new QMenu(this);
    QAction* connectAction = menu->addAction(ToQString(texts_.Lookup(u"IDS_CONNECT", kConnectTextCapacity)));
    connectAction->setEnabled(list_->itemAt(position) != nullptr);
    connect(connectAction, &QAction::triggered, this, [this] {
        const QList<QListWidgetItem*> selected = list_->selectedItems();
        if (!selected.isEmpty()) ConnectToHostAt(list_->row(selected.front()));
    });
    return menu;
}

void ComputersPage::ConnectToHostAt(int row) {
    if (row < 0) return;
    viewer_.StopHostSearch();
    const size_t lanRows = lan_.size();
    const size_t index = static_cast<size_t>(row);
    // The result (started, or a session to that host already open) is not shown.
    if (index < lanRows)
        viewer_.StartLanSession(lan_[index]);
    else if (index - lanRows < cloud_.size())
        viewer_.StartCloudSession(cloud_[index - lanRows]);
}

}  // namespace vantric::desktop
