#include "app/account/LoginView.h"

#include "platform/appkit/Workspace.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/Log.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora {

using platform::AppConfig;
namespace config = platform::config;

namespace {
const QString authenticatingText = QStringLiteral("Authenticating user...");

QString linkSetting(const QString& key) {
    const QUrl url(AppConfig::shared().string(key), QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() ? url.toString() : QString();
}
} // namespace

LoginView::LoginView(std::shared_ptr<LoginManagerProtocol> loginService, QWidget* parent)
    : QWidget(parent), loginServise_(std::move(loginService)) {
    setObjectName(QStringLiteral("loginView"));
    setAccessibleName(QStringLiteral("Sign in"));
    setAttribute(Qt::WA_TranslucentBackground);
    loginServise_->setLoginDelegate(this);

    quick_ = new QQuickWidget(this);
    quick_->setObjectName(QStringLiteral("loginQuickView"));
    quick_->setAccessibleName(QStringLiteral("Sign in panel"));
    quick_->setAttribute(Qt::WA_TranslucentBackground);
    quick_->setClearColor(Qt::transparent);
    quick_->setResizeMode(QQuickWidget::SizeRootObjectToView);
    quick_->rootContext()->setContextProperty(QStringLiteral("panel"), this);
    quick_->setSource(QUrl(QStringLiteral("qrc:/qml/LoginView.qml")));
    for (const QQmlError& error : quick_->errors())
        Log::error(QStringLiteral("LoginView"), QStringLiteral("init(loginService:)"), {error.toString()});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(quick_);
    setMinimumSize(300, 400);
}

LoginView::~LoginView() {
    if (loginServise_ && loginServise_->loginDelegate() == this)
        loginServise_->setLoginDelegate(nullptr);
    hideProgress();
    delete quick_;
}

LoginProtocol* LoginView::delegate() const {
    if (!delegate_ || (dynamic_cast<QObject*>(delegate_) && !delegateObject_))
        return nullptr;
    return delegate_;
}

void LoginView::setDelegate(LoginProtocol* delegate) {
    delegate_ = delegate;
    delegateObject_ = dynamic_cast<QObject*>(delegate);
}

void LoginView::setCanClose(bool canClose) {
    if (canClose_ == canClose)
        return;
    canClose_ = canClose;
    emit canCloseChanged();
}

QString LoginView::privacyPolicyUrl() const {
    return linkSetting(config::linksPrivacyPolicy);
}

QString LoginView::termsUrl() const {
    return linkSetting(config::linksTerms);
}

void LoginView::openLink(const QString& link) {
    platform::Workspace::openUrl(QUrl(link, QUrl::StrictMode));
}

void LoginView::appleTap() {
    loginServise_->appleSignIn();
}

void LoginView::googleTap() {
    // Started first: a sign-in it replaces ends (and takes its sheet down) before this one's sheet shows.
    loginServise_->googleSignIn();
    showProgress();
}

void LoginView::closeTap() {
    if (!canClose_) {
        auto* alert =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("VELMORA CAMERA"),
                            QStringLiteral("You have to login first"), QMessageBox::NoButton, window());
        alert->setObjectName(QStringLiteral("loginFirstAlert"));
        alert->setText(QStringLiteral("You have to login first"));
        alert->addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->open();
        return;
    }
    if (LoginProtocol* d = delegate())
        d->closeLoginView();
}

void LoginView::showProgress() {
    // Shown over the window that holds the panel; a panel that is not on screen shows nothing.
    if (progressViewController_ || !isVisible() || !window())
        return;
    QWidget* host = window();
    auto* sheet = new QFrame(host);
    sheet->setObjectName(QStringLiteral("progressViewController"));
    sheet->setAccessibleName(authenticatingText);
    sheet->setFrameShape(QFrame::StyledPanel);
    sheet->setAutoFillBackground(true);
    sheet->setStyleSheet(
        QStringLiteral("#progressViewController { background: #F6F6F4; border: 1px solid #DADADA;"
                       " border-radius: 10px; }"));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 18, 24, 18);
    auto* indicator = new QProgressBar(sheet);
    indicator->setObjectName(QStringLiteral("progressIndicator"));
    indicator->setAccessibleName(QStringLiteral("Signing in"));
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    auto* label = new QLabel(authenticatingText, sheet);
    label->setObjectName(QStringLiteral("progressLabel"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(indicator);
    layout->addWidget(label);
    const QSize size(320, 96);
    sheet->setGeometry((host->width() - size.width()) / 2, 0, size.width(), size.height());
    sheet->show();
    sheet->raise();
    progressViewController_ = sheet;
}

void LoginView::hideProgress() {
    if (QWidget* sheet = progressViewController_) {
        progressViewController_ = nullptr;
        sheet->hide();
        sheet->deleteLater();
    }
}

void LoginView::signIn(const Result<bool>& result, bool toggleUI) {
    // Every outcome takes the sheet down; for Apple there was none, so this changes nothing there.
    Q_UNUSED(toggleUI);
    hideProgress();
    if (result) {
        if (LoginProtocol* d = delegate())
            d->loginSucceeded();
        return;
    }
    Log::error(QStringLiteral("LoginView"), QStringLiteral("signIn(result:toggleUI:)"),
               {result.error().description()});
}

} // namespace velmora
