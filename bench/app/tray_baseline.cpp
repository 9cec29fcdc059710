// The smallest Qt Widgets tray program: one tray icon, nothing else. The start-up and
// memory figures of Vantric are measured against it.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap picture(64, 64);
    picture.fill(QColor(0, 134, 195));
    QSystemTrayIcon tray{QIcon(picture)};
    tray.show();
    return application.exec();
}
