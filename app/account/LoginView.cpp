#include "app/account/LoginView.h"

#include "app/core/rest/DeploymentSettings.h"
#include "app/core/views/QuickContentVisibility.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/WebLinks.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace velmora {

using platform::AppConfig;
namespace config = platform::config;

namespace {
const QString authenticatingText = QStringLiteral("Authenticating user...");

QString linkSetting(const QString& key, const QString& fixedPath) {
    return platform::webLink(AppConfig::shared(), key, fixedPath);
}
} // namespace

LoginView::LoginView(std::shared_ptr<LoginManagerProtocol> loginService, QWidget* parent)
    : QWidget(parent), loginServise_(std::move(loginService)) {
    setObjectName(QStringLiteral("loginView"));
    setAccessibleName(QStringLiteral("Sign in"));
    setAttribute(Qt::WA_TranslucentBackground);
    loginServise_->setLoginDelegate(this);
    googleOffNote_ = deploymentsettings::offNote(deploymentsettings::Feature::googleSignIn);

    quick_ = new QQuickWidget(this);
    quick_->setObjectName(QStringLiteral("loginQuickView"));
    quick_->setAccessibleName(QStringLiteral("Sign in panel"));
    quick_->setAttribute(Qt::WA_TranslucentBackground);
    quick_->setClearColor(Qt::transparent);
    quick_->setResizeMode(QQuickWidget::SizeRootObjectToView);
    quick_->rootContext()->setContextProperty(QStringLiteral("panel"), this);
    quick_->setSource(QUrl(QStringLiteral("qrc:/qml/LoginView.qml")));
    followWidgetVisibility(quick_);
    for (const QQmlError& error : quick_->errors())
        Log::error(QStringLiteral("LoginView"), QStringLiteral("init(loginService:)"), {error.toString()});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(quick_);
    setMinimumSize(300, 400);
}

LoginView::~LoginView() {
    if (loginServise_ && loginServise_->loginDelegate() == this) {
        loginServise_->setLoginDelegate(nullptr);
        if (progressViewController_)
            loginServise_->cancelSignIn();
    }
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
    return linkSetting(config::linksPrivacyPolicy, QStringLiteral("/pages/privacy-policy"));
}

QString LoginView::termsUrl() const {
    return linkSetting(config::linksTerms, QStringLiteral("/pages/terms-and-conditions"));
}

void LoginView::openLink(const QString& link) {
    platform::Workspace::openUrl(QUrl(link, QUrl::StrictMode));
}

void LoginView::appleTap() {
    loginServise_->appleSignIn();
}

void LoginView::googleTap() {
    if (!googleOffNote_.isEmpty())
        return;
    // Started first: a sign-in it replaces ends (and takes its sheet down) before this one's sheet shows.
    authorizationAddress_.clear();
    loginServise_->googleSignIn();
    showProgress();
}

void LoginView::cancelSignIn() {
    loginServise_->cancelSignIn();
    hideProgress();
}

void LoginView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The panel itself closed (not its window minimised while the person is in the browser): the
    // sign-in it started ends with it, listener and sheet included.
    if (isHidden() && progressViewController_)
        cancelSignIn();
}

void LoginView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The settings file may have been written since the panel was made.
    const QString note = deploymentsettings::offNote(deploymentsettings::Feature::googleSignIn);
    if (note != googleOffNote_) {
        googleOffNote_ = note;
        emit googleOffNoteChanged();
    }
}

void LoginView::showAuthorizationAddress(const QUrl& url) {
    authorizationAddress_ = url;
    if (progressViewController_ && !progressViewController_->findChild<QLineEdit*>())
        addAddressRow(progressViewController_);
}

void LoginView::fitSheet(SmallProgressViewController* sheet, int width) {
    // The label wraps: as tall as the sheet's contents are at that width.
    QLayout* layout = sheet->layout();
    // Never less than its rows ask for: the sheet's own fixed size must not squeeze them.
    const int wanted = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : 0;
    sheet->setFixedSize(width, std::max(wanted, layout->totalSizeHint().height()));
    // Where the sheet hangs: centred under the top of the window it belongs to.
    if (QWidget* host = sheet->parentWidget()) {
        QRect frame(QPoint(0, 0), sheet->size());
        const QRect hostFrame = host->window()->geometry();
        frame.moveCenter(QPoint(hostFrame.center().x(), hostFrame.top() + frame.height() / 2 + 40));
        sheet->move(frame.topLeft());
    }
}

void LoginView::addAddressRow(SmallProgressViewController* sheet) {
    auto* layout = qobject_cast<QVBoxLayout*>(sheet->layout());
    if (!layout)
        return;
    // Through the sheet, so the label's accessible name says it too.
    sheet->setProgressText(
        QStringLiteral("No browser could be opened. Open this address in a browser to sign in:"));
    auto* row = new QHBoxLayout();
    auto* field = new QLineEdit(authorizationAddress_.toString(QUrl::FullyEncoded), sheet);
    field->setObjectName(QStringLiteral("authorizationAddressField"));
    field->setAccessibleName(QStringLiteral("Sign-in address"));
    field->setReadOnly(true);
    field->setCursorPosition(0);
    auto* copy = new QPushButton(QStringLiteral("Copy"), sheet);
    copy->setObjectName(QStringLiteral("copyAddressButton"));
    copy->setAccessibleName(QStringLiteral("Copy the sign-in address"));
    copy->setAutoDefault(false);
    connect(copy, &QPushButton::clicked, field,
            [field] { QGuiApplication::clipboard()->setText(field->text()); });
    row->addWidget(field, 1);
    row->addWidget(copy);
    // Above the Cancel button and the stretch under it.
    layout->insertLayout(layout->count() - 2, row);
    // Wide enough for the message on one line: its wrapped second line was measured short and cut off.
    const QMargins margins = layout->contentsMargins();
    int width = 480;
    if (QLabel* label = sheet->progressLabel())
        width = std::max(width, label->fontMetrics().horizontalAdvance(label->text()) + margins.left() +
                                    margins.right() + 16);
    fitSheet(sheet, width);
    field->setFocus();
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
    // A sheet of the main window, the window that holds the panel, and only while that window is the
    // active one; a panel that is not on screen shows nothing.
    QWidget* mainWindow = window();
    if (progressViewController_ || !isVisible() || !mainWindow || QApplication::activeWindow() != mainWindow)
        return;
    auto* sheet = new SmallProgressViewController(mainWindow);
    sheet->setObjectName(QStringLiteral("progressViewController"));
    sheet->setAccessibleName(authenticatingText);
    sheet->setProgressText(authenticatingText);
    if (QProgressBar* indicator = sheet->progressIndicator())
        indicator->setAccessibleName(QStringLiteral("Signing in"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    cancel->setObjectName(QStringLiteral("cancelSignInButton"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    cancel->setAutoDefault(true);
    connect(cancel, &QPushButton::clicked, this, &LoginView::cancelSignIn);
    // Escape closes a dialog without a word to us: it is the sheet's Cancel as well.
    connect(sheet, &QDialog::rejected, this, &LoginView::cancelSignIn);
    if (auto* layout = qobject_cast<QVBoxLayout*>(sheet->layout()))
        layout->insertWidget(layout->count() - 1, cancel, 0, Qt::AlignCenter);
    progressViewController_ = sheet;
    fitSheet(sheet, sheet->width());
    if (!authorizationAddress_.isEmpty())
        addAddressRow(sheet);
    sheet->presentAsSheet();
    if (authorizationAddress_.isEmpty())
        cancel->setFocus();
}

void LoginView::hideProgress() {
    if (SmallProgressViewController* sheet = progressViewController_) {
        progressViewController_ = nullptr;
        sheet->dismiss();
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
