#include "app/desktop/main_window.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "app/shell/record_copy.h"
#include "base/log.h"
#include "base/utf16.h"

namespace vantric::desktop {
namespace {

// Shown where the connection ID and password stand until the service reported them.
constexpr char kNoConnectionData[] = "------";

QString FromUtf16(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QIcon AppIcon() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 134, 195));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(4, 4, 56, 56);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(36);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, "V");
    return QIcon(pixmap);
}

}  // namespace

MainWindow::MainWindow(const app::LanguageText& texts, std::function<void()> quitAll)
    : texts_(texts),
      status_(new QLabel(this)),
      connectionId_(new QLabel(kNoConnectionData, this)),
      account_(app::kAccountRecordSize, 0),
      connection_(app::kConnectionRecordSize, 0) {
    InitSettingsRecord(settings_);
    setWindowTitle("Vantric");
    setWindowIcon(AppIcon());
    resize(800, 600);
    setPalette(QPalette(QColor(40, 44, 53)));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    for (QLabel* label : {connectionId_, status_}) {
        label->setStyleSheet("color: white;");
        layout->addWidget(label);
    }
    layout->addStretch();
    status_->setText(Text(u"IDS_ICONNOTIFY_DEFAULT"));

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(AppIcon(), this);
        tray_->setToolTip("Vantric");
        auto* menu = new QMenu(this);
        menu->addAction(Text(u"ID_POPUP_OPEN"), this, [this] { ShowUp(); });
        menu->addAction(Text(u"IDS_POPUP_QUIT"), this, [quitAll = std::move(quitAll)] {
            quitAll();
            QApplication::quit();
        });
        tray_->setContextMenu(menu);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) ShowUp();
        });
        tray_->show();
    }
}

QString MainWindow::Text(const char16_t* key) const { return FromUtf16(texts_.Lookup(key)); }

void MainWindow::ShowUp() {
    VLOG_INFO("window", "main window shown");
    show();
    raise();
    activateWindow();
}

void MainWindow::RemotePartyConnected(const std::u16string& name) {
    status_->setText((Text(u"IDS_CONNECTED_TO") + ": " + FromUtf16(name)).left(255));
    const QString balloon = (FromUtf16(name) + " " + Text(u"IDS_ICONNOTIFY_CONNECTED")).left(255);
    if (tray_) tray_->showMessage(Text(u"IDS_POPUP_TITLE_NORMAL"), balloon, QSystemTrayIcon::Information);
}

void MainWindow::RemotePartyGone() { status_->setText(Text(u"IDS_CLIENT_DISCONNECT")); }

void MainWindow::AccountInfo(const std::vector<uint8_t>& payload) { app::ApplyRecordPayload(account_, payload); }

void MainWindow::ConnectionInfo(const std::vector<uint8_t>& payload) { app::ApplyRecordPayload(connection_, payload); }

void MainWindow::RelayStateChanged(uint8_t state) { relayState_ = state; }

void MainWindow::SettingsFetched(const SettingsRecord& settings) { settings_ = settings; }

}  // namespace vantric::desktop
