// The main window's connection page: this PC's connection ID and password with copy and
// renew buttons, the host name, the relay's status, the allow-remote and easy-access
// switches, and connecting to another PC by its ID. The main window writes the ID, the
// password, the relay status and the account's switches into it.
#pragma once

#include <QWidget>

#include "app/desktop/page_context.h"
#include "app/shell/connection_display.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace vantric::desktop {

namespace ui {
class GdipLabel;
class PictureButton;
}  // namespace ui

class ConnectionPage : public QWidget {
    Q_OBJECT

public:
    ConnectionPage(const PageContext& context, QWidget* parent);

    void ShowConnectionFields(const app::ConnectionFields& fields);
    void ShowRelayImage(int artworkId);
    void ShowRelayTitle(const QString& title);
    // The service cannot be reached: the text (what is wrong and the next step) in place of
    // the relay's title, and both status dots off.
    void ShowServiceProblem(const QString& text);
    // The service is there again: the local dot is on (the relay's is the main window's).
    void ShowServiceBack();
    // Signed in: both switches shown, the easy-access one with its text; else both hidden.
    void ShowAccount(bool signedIn, const QString& easyAccessText);
    // The host name and both switches from the settings copy.
    void SettingsChanged();

    QString idText() const;
    QString passwordText() const;
    QString relayTitle() const;
    int relayImage() const { return relayImage_; }
    int localImage() const { return localImage_; }
    QString errorText() const;
    bool errorShown() const;
    QString hostNameText() const;

protected:
    // Enter in the remote ID connects, instead of reaching the window.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The service renewed the connection password: the whole new record.
    void connectionRenewed(const vantric::ConnectionRecord& record);

private:
    void Renew();
    void CopyToClipboard(std::string_view text);
    void EasyAccessToggled(bool checked);
    void AllowRemoteToggled(bool checked);
    void ConnectToTypedId();
    void ShowError(std::u16string_view key);
    QString Text(std::u16string_view key) const { return context_.Text(key); }

    const PageContext& context_;
    ui::GdipLabel* hostName_;
    ui::PictureButton* relayDot_;
    ui::GdipLabel* relayTitle_;
    ui::GdipLabel* id_;
    ui::GdipLabel* password_;
    QLineEdit* remoteId_;
    QLabel* error_;
    QCheckBox* allowRemote_;
    QCheckBox* easyAccess_;
    ui::PictureButton* localDot_;
    int relayImage_ = 0;
    int localImage_ = 0;
};

}  // namespace vantric::desktop
