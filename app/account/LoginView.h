#pragma once

#include "app/account/LoginDelegateProtocol.h"
#include "app/account/LoginManagerProtocol.h"
#include "app/account/LoginProtocol.h"
#include "app/mainwindow/capture/SmallProgressViewController.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QQuickWidget;

namespace velmora {

// The sign-in panel: Google sign-in (the Apple button keeps its place but is hidden and disabled), the
// "Authenticating user..." sheet while Google sign-in runs (window-modal over the main window, with Cancel,
// and the address to open by hand when no browser took it), the terms line and a close button. Hiding the
// panel cancels a sign-in.
//
// How to host: make one for the window's life, `new LoginView(std::make_shared<LoginService>(
// std::make_shared<Networker>()), parent)`; each time it is shown set `setDelegate(this)` (a QObject that
// implements LoginProtocol) and `setCanClose(flag)`, give it the side menu's width (434) and show it. The
// panel never removes itself: the delegate's closeLoginView() and loginFinished do.
class LoginView : public QWidget, public LoginDelegateProtocol {
    Q_OBJECT
    Q_PROPERTY(bool canClose READ canClose WRITE setCanClose NOTIFY canCloseChanged)
    Q_PROPERTY(QString privacyPolicyUrl READ privacyPolicyUrl CONSTANT)
    Q_PROPERTY(QString termsUrl READ termsUrl CONSTANT)
    // Why GOOGLE sign-in is off (its settings are missing); empty while it can run.
    Q_PROPERTY(QString googleOffNote READ googleOffNote NOTIFY googleOffNoteChanged)
public:
    explicit LoginView(std::shared_ptr<LoginManagerProtocol> loginService, QWidget* parent = nullptr);
    ~LoginView() override;

    LoginProtocol* delegate() const;
    void setDelegate(LoginProtocol* delegate);
    LoginManagerProtocol& loginServise() const { return *loginServise_; }
    bool canClose() const { return canClose_; }
    void setCanClose(bool canClose);
    QString privacyPolicyUrl() const;
    QString termsUrl() const;
    QString googleOffNote() const { return googleOffNote_; }

    // The progress sheet while it is shown.
    SmallProgressViewController* progressViewController() const { return progressViewController_; }
    QQuickWidget* quickView() const { return quick_; }

    // Each may be called any number of times: showing a shown sheet or hiding a hidden one does nothing.
    // The sheet shows only while the window that holds the panel (the main window) is the active one.
    void showProgress();
    void hideProgress();

    // Cancels the sign-in in progress and takes its sheet down (the sheet's "Cancel").
    void cancelSignIn();

    // LoginDelegateProtocol
    void signIn(const Result<bool>& result, bool toggleUI) override;
    void showAuthorizationAddress(const QUrl& url) override;

public slots:
    void appleTap();
    void googleTap();
    void closeTap();
    void openLink(const QString& link);

signals:
    void canCloseChanged();
    void googleOffNoteChanged();

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::shared_ptr<LoginManagerProtocol> loginServise_;
    LoginProtocol* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    bool canClose_ = true;
    QString googleOffNote_;
    QPointer<SmallProgressViewController> progressViewController_;
    // The address no browser took, shown on the sheet to open by hand.
    QUrl authorizationAddress_;
    void addAddressRow(SmallProgressViewController* sheet);
    static void fitSheet(SmallProgressViewController* sheet, int width);
    QQuickWidget* quick_ = nullptr;
};

} // namespace velmora
