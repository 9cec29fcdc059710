/*
 * Builds the connection page: this PC's host name and relay status, its id and password with copy
 * and renew buttons, a field for a remote id with a Connect button, and boxes for remote
 * connection and easy access. Callers push service state in through the Show methods.
 * SettingsChanged refreshes the host name and both boxes from the shared settings record in the
 * context. A box the user clicks writes to that record and sends it. Renew and Connect send
 * requests through the context's service and act on the replies here.
 */
#include "app/desktop/connection_page.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

#include "app/desktop/prompt.h"
#include "app/desktop/service_requests.h"
#include "app/desktop/settings_copy.h"
#include "app/desktop/ui/fitted_text.h"
#include "app/desktop/ui/gdip_label.h"
#include "app/desktop/ui/outside_text.h"
#include "app/desktop/ui/picture_button.h"
#include "app/desktop/ui/theme.h"
#include "app/shell/host_lookup.h"
#include "app/shell/record_copy.h"
#include "base/utf16.h"
#include "common/pipe/pipe_message.h"

namespace vantric::desktop {
namespace {

constexpr int kCopyImage = 254;
constexpr int kRenewImage = 277;
constexpr int kConnectImage = 271;
constexpr int kRemoteIdPointSize = 18;
// Grey is used for the two horizontal rules and black for the vertical line between the columns.
constexpr QRgb kSeparatorGrey = 0xFF808080;
constexpr QRgb kSeparatorBlack = 0xFF000000;

// pixels goes to SetFontSize: 16 for the host name, relay title and local connection line, 20 for
// the id and password.
ui::GdipLabel* PageText(QWidget* parent, QRect geometry, int pixels) {
    auto* label = new ui::GdipLabel(parent);
    label->setGeometry(geometry);
    label->SetBackColor(ui::kPageColor);
    label->SetFontSize(pixels);
    label->SetAlignment(ui::GdipLabel::kNear);
    return label;
}

// A text row; rows lower than a line of the label's font are made as high as one.
QLabel* PlainText(QWidget* parent, QRect geometry, const QString& text) {
    auto* label = new QLabel(text, parent);
    // The height of "Ag" laid out in a large box spans the ascender and descender of one line. A
    // row whose dialog units come out lower than that is given that height.
    const int line = label->fontMetrics().boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft, "Ag").height();
    label->setGeometry(ui::AtLeastHigh(geometry, line));
    return label;
}

ui::PictureButton* SmallButton(QWidget* parent, QRect geometry, int image, const QString& tip, const char* name) {
    auto* button = new ui::PictureButton(parent);
    button->setGeometry(geometry);
    button->SetImage(image);
    button->SetBackColor(ui::kPageColor);
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setObjectName(name);
    return button;
}

ui::PictureButton* StatusDot(QWidget* parent, QRect geometry) {
    auto* dot = new ui::PictureButton(parent);
    dot->setGeometry(geometry);
    dot->SetBackColor(ui::kPageColor);
    dot->SetClickable(false);
    return dot;
}

// A filled widget in the given colour, owned by parent; no pointer to it is kept.
void Line(QWidget* parent, QRect geometry, QRgb colour) {
    auto* line = new QWidget(parent);
    line->setGeometry(geometry);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(colour));
    line->setPalette(palette);
    line->setAutoFillBackground(true);
}

// A one-pixel line at least, whatever the dialog units give.
QRect LineRect(int x, int y, int width, int height) {
    QRect rect = ui::DluRect(x, y, width, height);
    // Only a side given as 1 is forced to one pixel, so a rule stays a hairline at any unit scale;
    // the other side keeps its converted length.
    if (width == 1) rect.setWidth(1);
    if (height == 1) rect.setHeight(1);
    return rect;
}

// Below the column separator the easy-access box may run to the end of the lines.
QRect EasyAccessRow() { return ui::DluRect(20, 200, 342, 10); }

}  // namespace

ConnectionPage::ConnectionPage(const PageContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      hostName_(PageText(this, ui::DluRect(16, 13, 346, 15), 16)),  // as wide as its row
      relayDot_(StatusDot(this, ui::DluRect(15, 43, 18, 18))),
      relayTitle_(PageText(this, ui::DluRect(39, 45, 323, 26), 16)),
      id_(PageText(this, ui::DluRect(20, 107, 120, 23), 20)),
      password_(PageText(this, ui::DluRect(20, 152, 93, 22), 20)),
      remoteId_(new QLineEdit(this)),
      error_(PlainText(this, ui::DluRect(210, 139, 155, 8), {})),
      allowRemote_(new QCheckBox(Text(u"IDS_ALLOW_REMOTE"), this)),
      easyAccess_(new QCheckBox(this)),
      localDot_(StatusDot(this, ui::DluRect(15, 231, 18, 18))) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(ui::kPageColor));
    setPalette(palette);
    setAutoFillBackground(true);

    Line(this, LineRect(19, 36, 343, 1), kSeparatorGrey);
    Line(this, LineRect(196, 68, 1, 130), kSeparatorBlack);
    Line(this, LineRect(19, 218, 343, 1), kSeparatorGrey);
    PlainText(this, ui::DluRect(20, 78, 171, 8), Text(u"IDS_CONNECTED_TO_THIS"));
    PlainText(this, ui::DluRect(210, 78, 171, 8), Text(u"IDS_CONNECTED_TO_REMOTE"));
    PlainText(this, ui::DluRect(20, 97, 84, 10), "ID");
    PlainText(this, ui::DluRect(20, 140, 110, 8), Text(u"IDS_PSW"));
    PlainText(this, ui::DluRect(210, 97, 84, 10), Text(u"IDS_REMOTE_ID"));

    for (ui::GdipLabel* line : {hostName_, id_, password_}) line->SetOneLine(true);
    hostName_->setObjectName("hostName");
    // Until ShowConnectionFields is called, the id and password show the no-data placeholder.
    id_->SetTextA(app::kNoConnectionData);
    password_->SetTextA(app::kNoConnectionData);
    relayDot_->setObjectName("relayDot");

    auto* copyId = SmallButton(this, ui::DluRect(150, 104, 23, 23), kCopyImage, Text(u"IDS_COPY_ID"), "copyId");
    auto* renew = SmallButton(this, ui::DluRect(118, 152, 23, 23), kRenewImage, Text(u"IDS_REFRESH"), "renew");
    auto* copyPassword =
        SmallButton(this, ui::DluRect(150, 152, 23, 23), kCopyImage, Text(u"IDS_COPY_PSW"), "copyPassword");
    // The copy buttons read the id and password from the context's cloud record when clicked, not
    // from the labels.
    connect(copyId, &QAbstractButton::clicked, this,
            [this] { CopyToClipboard(RecordText(context_.cloud.connection.hostId)); });
    connect(copyPassword, &QAbstractButton::clicked, this,
            [this] { CopyToClipboard(RecordText(context_.cloud.connection.connectionPassword)); });
    connect(renew, &QAbstractButton::clicked, this, [this] { Renew(); });

    remoteId_->setGeometry(ui::DluRect(210, 113, 155, 21));
    remoteId_->setObjectName("remoteId");
    // The filter lets Return and Enter in this field start a connection; see eventFilter.
    remoteId_->installEventFilter(this);
    QFont font = remoteId_->font();
    font.setPointSize(kRemoteIdPointSize);
    remoteId_->setFont(font);
    QPalette errorPalette = error_->palette();
    errorPalette.setColor(QPalette::WindowText, QColor::fromRgba(ui::kErrorColor));
    error_->setPalette(errorPalette);
    error_->setObjectName("errorLine");
    // Stays hidden until ShowError.
    error_->hide();

    auto* connectButton = new ui::PictureButton(this);
    connectButton->setGeometry(ui::DluRect(210, 154, 81, 20));
    connectButton->SetImage(kConnectImage);
    connectButton->SetBackColor(ui::kAccentColor);
    connectButton->SetHoverColor(ui::kAccentHoverLightColor);
    connectButton->SetImageSize(18);
    connectButton->SetFontSize(12);
    connectButton->setText(Text(u"IDS_CONNECT"));
    connectButton->SetTextCentred(true);
    connectButton->setCursor(Qt::PointingHandCursor);
    connectButton->setObjectName("connect");
    connect(connectButton, &QAbstractButton::clicked, this, [this] { ConnectToTypedId(); });

    allowRemote_->setGeometry(ui::DluRect(20, 181, 155, 10));
    allowRemote_->setObjectName("allowRemote");
    easyAccess_->setGeometry(EasyAccessRow());
    easyAccess_->setObjectName("easyAccess");
    easyAccess_->hide();  // shown once a signed-in user is known
    // clicked is connected rather than toggled. It fires only on user action, so the setChecked
    // calls in SettingsChanged and AllowRemoteToggled never send settings back.
    connect(allowRemote_, &QAbstractButton::clicked, this, [this](bool checked) { AllowRemoteToggled(checked); });
    connect(easyAccess_, &QAbstractButton::clicked, this, [this](bool checked) { EasyAccessToggled(checked); });

    localDot_->setObjectName("localDot");
    // The local dot starts online; only ShowServiceProblem and ShowServiceBack change it.
    localImage_ = app::kRelayOnlineImage;
    localDot_->SetImage(localImage_);
    PageText(this, ui::DluRect(39, 233, 201, 19), 16)->SetText(Text(u"IDS_LOCAL_CONNECTION"));
    // Fills the host name and both boxes from the current settings before the page is first shown.
    SettingsChanged();
}

void ConnectionPage::ShowConnectionFields(const app::ConnectionFields& fields) {
    id_->SetTextA(fields.id);
    password_->SetTextA(fields.password);
}

void ConnectionPage::ShowRelayImage(int artworkId) {
    relayImage_ = artworkId;
    relayDot_->SetImage(artworkId);
}

void ConnectionPage::ShowRelayTitle(const QString& title) { relayTitle_->SetText(title); }

void ConnectionPage::ShowServiceProblem(const QString& text) {
    // A service problem turns both dots off and puts its text in place of the relay title.
    // ShowServiceBack restores only the local dot; the relay dot and title change on the next
    // ShowRelayImage and ShowRelayTitle.
    ShowRelayImage(app::kRelayOffImage);
    ShowRelayTitle(text);
    localImage_ = app::kRelayOffImage;
    localDot_->SetImage(localImage_);
}

void ConnectionPage::ShowServiceBack() {
    localImage_ = app::kRelayOnlineImage;
    localDot_->SetImage(localImage_);
}

bool ConnectionPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == remoteId_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The key is consumed, so the field does not pass it on.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ConnectToTypedId();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ConnectionPage::ShowAccount(bool signedIn, const QString& easyAccessText) {
    if (signedIn) {
        // As wide as its text, which names the user; cut at the end of the row.
        easyAccess_->setGeometry(EasyAccessRow());
        ui::SetFittedText(*easyAccess_, easyAccessText);
        // Then narrowed to the text's size hint, but never widened past the row, so the box ends
        // where its text ends.
        easyAccess_->resize(std::min(easyAccess_->width(), easyAccess_->sizeHint().width()), easyAccess_->height());
    }
    // When signed out, both boxes hide; their checked state still follows the settings.
    easyAccess_->setVisible(signedIn);
    allowRemote_->setVisible(signedIn);
}

void ConnectionPage::SettingsChanged() {
    const SettingsCore& core = context_.settings.record().core;
    // The stored name is cleaned by OutsideName before it joins the label text.
    hostName_->SetText(Text(u"IDS_HOST_NAME") + " " + ui::OutsideName(FieldText(core.szHostName)));
    // Any non-zero field counts as checked; setChecked emits no clicked, so refreshing sends
    // nothing.
    easyAccess_->setChecked(core.bGrantEasyAccess != 0);
    allowRemote_->setChecked(core.bAllowRemoteConnection != 0);
}

void ConnectionPage::Renew() {
    // The reply is parsed as a connection record; an empty reply, or one that does not parse, is
    // dropped silently. The page does not change its own fields here: it emits connectionRenewed,
    // and the id and password change when ShowConnectionFields is called.
    context_.service.Request(ServiceOp::RenewConnectionPassword, {}, kConnectionRecordSize, this,
                             [this](const ServiceRequests::Reply& reply) {
                                 if (!reply) return;
                                 if (std::optional<ConnectionRecord> record = app::ConnectionFromReply(*reply))
                                     emit connectionRenewed(*record);
                             });
}

void ConnectionPage::CopyToClipboard(std::string_view text) {
    // Each byte of the record text becomes one Latin-1 character.
    QGuiApplication::clipboard()->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void ConnectionPage::EasyAccessToggled(bool checked) {
    // The shared record is written and then sent at once.
    context_.settings.record().core.bGrantEasyAccess = checked ? 1 : 0;
    context_.settings.Send();
}

void ConnectionPage::AllowRemoteToggled(bool checked) {
    // Turning the box on sends StartRelay without asking. Turning it off asks first; on Cancel the
    // box is checked again and nothing is written or sent.
    if (checked) {
        context_.settings.record().core.bAllowRemoteConnection = 1;
        context_.service.Notify(ServiceOp::StartRelay);
    } else {
        if (!context_.prompt.AskOkCancel(this, Text(u"IDS_DISABLE_REMOTE"))) {
            allowRemote_->setChecked(true);
            return;
        }
        context_.settings.record().core.bAllowRemoteConnection = 0;
        context_.service.Notify(ServiceOp::StopRelay);
    }
    // Both branches that change the setting send the settings here, after the relay notice.
    context_.settings.Send();
}

void ConnectionPage::ConnectToTypedId() {
    // The typed text becomes a 16-byte lookup payload, and typed is that payload read up to its
    // first zero byte. An empty result asks the user for an id instead of sending a request.
    const std::array<uint8_t, 16> payload = app::HostLookupPayload(remoteId_->text().toStdString());
    const std::string typed(reinterpret_cast<const char*>(payload.data()));
    if (typed.empty()) {
        ShowError(u"IDS_ENTER_REMOTE_PC_ID");
        return;
    }
    // Any earlier error is cleared before the request goes out.
    error_->hide();
    context_.service.Request(ServiceOp::LookupHost, std::vector<uint8_t>(payload.begin(), payload.end()),
                             kProgramMaxPipeMessageSize, this, [this, typed](const ServiceRequests::Reply& reply) {
                                 if (!reply) return;
                                 const app::HostLookupResult result = app::ReadHostLookup(*reply);
                                 // Only NotFound and Found are acted on; any other result kind
                                 // shows nothing. A found host gets a session with the typed id
                                 // and the sync server from the reply, and Unavailable from the
                                 // viewer shows the connect-failed message.
                                 if (result.kind == app::HostLookupResult::NotFound) {
                                     ShowError(u"IDS_REMOTE_PC_NOT_FOUND");
                                 } else if (result.kind == app::HostLookupResult::Found) {
                                     app::CloudHostTarget host;
                                     host.id = typed;
                                     host.syncServer = result.syncServer;
                                     if (context_.viewer.StartCloudSession(host) == app::ViewerStart::Unavailable)
                                         ShowError(u"IDS_CONNECT_FAILED");
                                 }
                             });
}

void ConnectionPage::ShowError(std::u16string_view key) {
    // key is looked up through Text, so the line shows the wording of the current language.
    error_->setText(Text(key));
    error_->show();
}

QString ConnectionPage::idText() const { return id_->text(); }
QString ConnectionPage::passwordText() const { return password_->text(); }
QString ConnectionPage::relayTitle() const { return relayTitle_->text(); }
QString ConnectionPage::errorText() const { return error_->text(); }
// Uses isHidden rather than isVisible, so this is true after ShowError even while the page itself
// is not shown.
bool ConnectionPage::errorShown() const { return !error_->isHidden(); }
QString ConnectionPage::hostNameText() const { return hostName_->text(); }

}  // namespace vantric::desktop
