#pragma once

#include "app/account/ProfileProtocol.h"
#include "app/account/ProfileVM.h"
#include "app/core/rest/CustomError.h"
#include "platform/foundation/Bundle.h"

#include <QJSValue>
#include <QPointer>
#include <QWidget>
#include <optional>

class QQuickWidget;

namespace velmora {

// The profile panel: avatar, name, the e-mail signed in with, the wallet row (link, copy, unlink),
// "Delete account" and "Sign out" (both end the session locally), the versions and the user id.
//
// How to host: each time the profile opens, `new ProfileView(new ProfileVM(loginService, userService),
// this, false, parent)` with `this` a QObject implementing ProfileProtocol; give it the side menu's width
// (434) and show it. The panel takes the view model as its child and removes itself (deleteLater) when
// it is closed or the user signs out; hold it in a QPointer.
class ProfileView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QObject* viewModel READ viewModelObject CONSTANT)
    Q_PROPERTY(bool metamaskIsConnected READ metamaskIsConnected NOTIFY metamaskIsConnectedChanged)
    Q_PROPERTY(bool updater READ updater NOTIFY updaterChanged)
    Q_PROPERTY(QString walletTitle READ walletTitle NOTIFY updaterChanged)
    Q_PROPERTY(QString versionLine READ versionLine NOTIFY updaterChanged)
    Q_PROPERTY(QString cameraLine READ cameraLine CONSTANT)
    Q_PROPERTY(QString avatarSource READ avatarSource NOTIFY avatarChanged)
    Q_PROPERTY(bool allowsHitTesting READ allowsHitTesting CONSTANT)
public:
    ProfileView(ProfileVM* viewModel, ProfileProtocol* delegate, bool metamaskIsConnected,
                QWidget* parent = nullptr);
    ~ProfileView() override;

    ProfileVM* viewModel() const { return viewModel_; }
    ProfileProtocol* delegate() const;
    bool metamaskIsConnected() const { return metamaskIsConnected_; }
    bool updater() const { return updater_; }
    bool allowsHitTesting() const { return true; }
    QString walletTitle() const;
    QString versionLine() const;
    QString cameraLine() const { return cameraLine_; }
    QString avatarSource() const;
    QQuickWidget* quickView() const { return quick_; }

    // The camera extension shipped with the application, when there is one.
    static Result<std::optional<platform::Bundle>> findBundledExtension();

public slots:
    void closeProfile();
    void signOut();
    void walletButtonAction();
    void unlinkWallet();
    // A confirmation alert with a destructive button; `onConfirm` runs only when that button ends it.
    void confirm(const QString& title, const QVariant& message, const QString& buttonTitle,
                 const QJSValue& onConfirm, const QJSValue& onDismiss);

signals:
    void metamaskIsConnectedChanged();
    void updaterChanged();
    void avatarChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QObject* viewModelObject() const { return viewModel_; }
    void walletAddressChanged(const std::any& object);
    void removeFromWindow();

    QPointer<ProfileVM> viewModel_;
    ProfileProtocol* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    bool metamaskIsConnected_ = false;
    bool updater_ = false;
    int avatarGeneration_ = 0;
    QString cameraLine_;
    QQuickWidget* quick_ = nullptr;
};

} // namespace velmora
