/*
 * Shows the profile panel by loading its QML into a child QQuickWidget and handing it this widget
 * as the context property "profile". Most texts are built from the shared session at the moment
 * the QML reads them, so a change appears only once the matching signal is emitted. Those signals
 * come from the notifications observed in the constructor, and from showEvent for the wallet flag.
 * Linking, unlinking and the sign-out follow-up go to the delegate. Signing out changes the
 * session first, then takes the panel down, and tells the host half a second later.
 */
#include "app/account/ProfileView.h"

#include "app/core/logging/BundleInfo.h"
#include "app/core/rest/AmplitudeAgent.h"
#include "app/core/rest/UserSessionManager.h"
#include "app/core/views/AspectFillResized.h"
#include "app/core/views/QuickContentVisibility.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/systemextensions/ExtensionProcess.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora {

namespace {

const QString caller = QStringLiteral("ProfileView");

// The session's avatar, filled into the panel's 56 x 56 circle.
class AvatarProvider : public QQuickImageProvider {
public:
    AvatarProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    // The id and the requested size are ignored: the result is a 56 x 56 picture or, without an
    // avatar, a null image whose reported size is 0 x 0.
    QImage requestImage(const QString&, QSize* size, const QSize&) override {
        const QImage& avatar = UserSessionManager::shared().userAvatar();
        QImage image;
        if (!avatar.isNull()) {
            // Clipped to the circle here, so the view needs no mask of its own.
            image = QImage(56, 56, QImage::Format_ARGB32_Premultiplied);
            // A new QImage starts with undefined pixels, and the clip keeps the painter out of the
            // corners, so they must be cleared first.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath circle;
            circle.addEllipse(QRectF(0, 0, 56, 56));
            painter.setClipPath(circle);
            painter.drawImage(0, 0, aspectFillResized(avatar, QSizeF(56, 56)));
        }
        if (size)
            *size = image.size();
        return image;
    }
};

} // namespace

// An empty program path means that there is no extension. That is a success holding nullopt, not
// an error, and it leaves the camera line empty.
Result<std::optional<platform::Bundle>> ProfileView::findBundledExtension() {
    // The extension program ships next to the application and is built with it, so it carries the
    // application's versions.
    if (platform::ExtensionProcess::programPath().isEmpty())
        return Result<std::optional<platform::Bundle>>::success(std::nullopt);
    return Result<std::optional<platform::Bundle>>::success(platform::Bundle::main());
}

// A delegate that is also a QObject is tracked by a QPointer as well, which turns null when that
// object is destroyed. For any other delegate the QPointer is null from the start, and signOut
// tells the two cases apart.
ProfileView::ProfileView(ProfileVM* viewModel, ProfileProtocol* delegate, bool metamaskIsConnected,
                         QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), delegate_(delegate),
      delegateObject_(dynamic_cast<QObject*>(delegate)), metamaskIsConnected_(metamaskIsConnected) {
    setObjectName(QStringLiteral("profileView"));
    setAccessibleName(QStringLiteral("Settings"));
    setAttribute(Qt::WA_TranslucentBackground);
    // A view model that already has a parent keeps it, so the panel deletes only one that nobody
    // owned through the object tree.
    if (viewModel_ && !viewModel_->parent())
        viewModel_->setParent(this);

    // The property is CONSTANT, so QML does not expect it to change: the line must be settled
    // before the source is loaded below.
    if (auto found = findBundledExtension(); found && found.value())
        cameraLine_ = QStringLiteral("Camera version ") + appVersionWithBuild(*found.value());

    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(contract::notification::walletAddressUpdate, this,
                       [this](const platform::Notification& n) { walletAddressChanged(n.object); });
    center.addObserver(contract::notification::viewHitTestingStateUpdate, this,
                       [](const platform::Notification& n) {
                           if (const bool* flag = platform::objectAs<bool>(n))
                               Log::out({QStringLiteral("🫥 Allow hit testing:"),
                                         *flag ? QStringLiteral("true") : QStringLiteral("false")});
                       });
    center.addObserver(contract::notification::avatarUpdate, this, [this](const platform::Notification&) {
        ++avatarGeneration_;
        emit avatarChanged();
    });

    quick_ = new QQuickWidget(this);
    quick_->setObjectName(QStringLiteral("profileQuickView"));
    quick_->setAccessibleName(QStringLiteral("Settings panel"));
    quick_->setAttribute(Qt::WA_TranslucentBackground);
    quick_->setClearColor(Qt::transparent);
    quick_->setResizeMode(QQuickWidget::SizeRootObjectToView);
    // The engine takes ownership of the provider. Both the provider and "profile" must be in place
    // before setSource, because the QML's bindings are evaluated while it loads.
    quick_->engine()->addImageProvider(QStringLiteral("profileavatar"), new AvatarProvider);
    quick_->rootContext()->setContextProperty(QStringLiteral("profile"), this);
    quick_->setSource(QUrl(QStringLiteral("qrc:/qml/ProfileView.qml")));
    followWidgetVisibility(quick_);
    // Load errors are only logged; the panel is still built and laid out.
    for (const QQmlError& error : quick_->errors())
        Log::error(caller, QStringLiteral("init(viewModel:delegate:metamaskIsConnected:)"),
                   {error.toString()});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(quick_);
    setMinimumSize(300, 500);
}

ProfileView::~ProfileView() {
    // The view goes before the object its bindings read.
    delete quick_;
}

ProfileProtocol* ProfileView::delegate() const {
    if (!delegate_ || (dynamic_cast<QObject*>(delegate_) && !delegateObject_))
        return nullptr;
    return delegate_;
}

// The flag given to the constructor may differ from the session, so each showing compares it with
// the stored user. Only the presence of an address counts here, and the signal goes out only on a
// difference.
void ProfileView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const auto& user = UserSessionManager::shared().currentUser();
    const bool connected = user && user->wallet_address.has_value();
    if (connected != metamaskIsConnected_) {
        metamaskIsConnected_ = connected;
        emit metamaskIsConnectedChanged();
    }
}

// Reads the session's user and not metamaskIsConnected_, so the session must hold the new address
// before updaterChanged makes the QML read this again.
QString ProfileView::walletTitle() const {
    const auto& user = UserSessionManager::shared().currentUser();
    if (user && user->wallet_address)
        return QStringLiteral("CONNECTED WITH: ") + *user->wallet_address;
    return QStringLiteral("connect metamask wallet").toUpper();
}

// Without a user the line ends in "User ID 0".
QString ProfileView::versionLine() const {
    const auto& user = UserSessionManager::shared().currentUser();
    return QStringLiteral("UI version ") + appVersionWithBuild() + QStringLiteral(". User ID ") +
           QString::asprintf("%lld", static_cast<long long>(user ? user->id : 0));
}

QString ProfileView::avatarSource() const {
    if (UserSessionManager::shared().userAvatar().isNull())
        return {};
    return QStringLiteral("image://profileavatar/%1").arg(avatarGeneration_);
}

// The payload is the linked address or the text "none". An address sets the flag and is tracked as
// a new connection; "none" clears the flag without an event. An empty payload leaves the flag
// alone and only refreshes the texts, while a payload of another type is reported first.
void ProfileView::walletAddressChanged(const std::any& object) {
    if (const QString* address = std::any_cast<QString>(&object)) {
        metamaskIsConnected_ = *address != QLatin1String("none");
        emit metamaskIsConnectedChanged();
        if (metamaskIsConnected_)
            AmplitudeAgent::shared().trackEvent(QStringLiteral("desktop_MetamaskWalletConnected"),
                                                std::nullopt, std::nullopt, true);
    } else if (object.has_value()) {
        platform::reportUnexpectedPayload(contract::notification::walletAddressUpdate, object,
                                          typeid(QString).name());
    }
    // The value carries no meaning of its own. Flipping it gives bindings on it a new value, and
    // the signal also makes the QML read walletTitle and versionLine again.
    updater_ = !updater_;
    emit updaterChanged();
}

// Returns as soon as the alert is open; the choice arrives later through the finished signal.
void ProfileView::confirm(const QString& title, const QVariant& message, const QString& buttonTitle,
                          const QJSValue& onConfirm, const QJSValue& onDismiss) {
    auto* alert = new QMessageBox(window());
    alert->setObjectName(QStringLiteral("profileAlert"));
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(title);
    alert->setText(title);
    // The message is a QVariant so that QML can also pass no text: anything but a non-empty string
    // leaves the alert with its title alone.
    if (message.typeId() == QMetaType::QString && !message.toString().isEmpty())
        alert->setInformativeText(message.toString());
    QPushButton* destructive = alert->addButton(buttonTitle, QMessageBox::DestructiveRole);
    alert->addButton(QMessageBox::Cancel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // With the panel as context the connection ends with it, so neither callback runs after the
    // panel is destroyed. onDismiss runs for either button and before onConfirm.
    connect(alert, &QMessageBox::finished, this, [alert, destructive, onConfirm, onDismiss] {
        const bool confirmed = alert->clickedButton() == static_cast<QAbstractButton*>(destructive);
        if (onDismiss.isCallable())
            QJSValue(onDismiss).call();
        if (confirmed && onConfirm.isCallable())
            QJSValue(onConfirm).call();
    });
    alert->open();
}

// The panel's flag picks the action, copying or linking, and the session supplies the address to
// copy. Linking does not touch the flag here; it changes when walletAddressUpdate arrives.
void ProfileView::walletButtonAction() {
    if (metamaskIsConnected_) {
        // Linked but the session has no address (it was cleared meanwhile): nothing to copy.
        const auto& user = UserSessionManager::shared().currentUser();
        if (user && user->wallet_address)
            QGuiApplication::clipboard()->setText(*user->wallet_address);
        return;
    }
    ProfileProtocol* d = delegate();
    if (!d)
        return;
    const QString address = d->promptWalletAddress();
    if (!address.isEmpty())
        d->startAttachWallet(address);
}

void ProfileView::unlinkWallet() {
    if (ProfileProtocol* d = delegate())
        d->startDetachWallet();
}

// deleteLater leaves the object alive until control is back in the event loop. The QML handler
// that led here can therefore finish before its engine is deleted.
void ProfileView::removeFromWindow() {
    platform::NotificationCenter::defaultCenter().post(contract::notification::viewHitTestingStateUpdate,
                                                       std::any(true));
    hide();
    deleteLater();
}

// Without a delegate the panel stays open.
void ProfileView::closeProfile() {
    if (!delegate())
        return;
    removeFromWindow();
}

// The session is ended before the delegate is looked up, so this happens even when there is no
// host; in that case the panel stays and no updates are posted.
void ProfileView::signOut() {
    auto& session = UserSessionManager::shared();
    session.logout();
    // The guest pair at once: no request goes out without a token, and no refresh can turn the guest
    // back into the user who just left.
    session.setGuestTokens();
    ProfileProtocol* d = delegate();
    if (!d)
        return;
    removeFromWindow();
    // The panel cannot be the timer's context, as it is normally deleted long before the 500 ms
    // are over. A delegate that is a QObject serves instead, which drops the call if it is
    // destroyed; otherwise the application object does.
    QObject* context = delegateObject_ ? delegateObject_.data() : qApp;
    QPointer<QObject> guard = delegateObject_;
    const bool isObject = delegateObject_ != nullptr;
    QTimer::singleShot(500, context, [d, guard, isObject] {
        if (isObject && !guard)
            return;
        d->postSignOutUpdates();
    });
}

} // namespace velmora
