/*
 * Builds the camera area and keeps it arranged: the web page, its fading curtain, the capture bar,
 * the share button and the countdown are placed and stacked by layoutChildren() after changes of
 * size or content. The camera permission decides whether a page is made at all, so code that
 * touches the page first checks that it exists. Requests come in through menu notifications,
 * through calls from the capture bar and through messages from the camera extension, and are
 * passed on to the page, the video capture or the extension actions. The page can be moved to
 * another window while this view still owns it.
 */
#include "app/mainwindow/window/MainInterfaceView.h"

#include "app/core/rest/AmplitudeAgent.h"
#include "app/core/rest/DeviceService.h"
#include "app/core/rest/ShellRequests.h"
#include "app/core/rest/UserSessionManager.h"
#include "app/core/views/AppFonts.h"
#include "app/core/views/NamedColors.h"
#include "app/gallery/GalleryService.h"
#include "app/mainwindow/capture/CaptureHooks.h"
#include "app/mainwindow/capture/HUDBottomView.h"
#include "app/mainwindow/capture/PhotoCapture.h"
#include "app/mainwindow/capture/VideoCapture.h"
#include "app/mainwindow/menu/ShareAppButtonView.h"
#include "app/mainwindow/window/StartWearingPopoverController.h"
#include "app/setup/extension/CameraExtensionActions.h"
#include "app/setup/guides/PlatformWindowController.h"
#include "app/webcamera/WebView.h"
#include "platform/avfoundation/CaptureAuthorization.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QClipboard>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace velmora {

// The video capture exists before the constructor's body runs, because
// requestCameraAuthorization() may add the page at once and addWebView() hands that page to it. It
// gets a factory that makes a new gallery service on each call, apart from galleryService_, which
// serves the photos.
MainInterfaceView::MainInterfaceView(QWidget* parent)
    : QWidget(parent), galleryService_(std::make_unique<GalleryService>()),
      videoCapture_(new VideoCapture([] { return std::make_unique<GalleryService>(); }, this)) {
    setObjectName("mainInterfaceView");
    setAccessibleName(QStringLiteral("Camera"));
    // Looked up as the view is made; nothing here uses the answer.
    (void)DeviceService::frontFaceTimeCamera();
    // With access already granted the page is made inside this call, before the share button, the
    // label and the bar exist. That is why layoutChildren() tests each child for null.
    requestCameraAuthorization();

    hostButtonView_ = new ShareAppButtonView(false, &MainInterfaceView::copyShareLink, this);

    // The label starts hidden, and showTimerLabel() replaces this text before it shows the label.
    timerLabel_ = new QLabel(QStringLiteral("2"), this);
    timerLabel_->setObjectName(QStringLiteral("timerLabel"));
    timerLabel_->setAccessibleName(QStringLiteral("Countdown"));
    timerLabel_->setFont(appfonts::font(QStringLiteral("TTHoves-Medium"), 100));
    timerLabel_->setAlignment(Qt::AlignCenter);
    QPalette palette = timerLabel_->palette();
    palette.setColor(QPalette::WindowText, namedColor(QStringLiteral("GreyscaleWhite")));
    timerLabel_->setPalette(palette);
    // With no offset and an alpha of 0.04 the shadow is a faint, even halo around the digits.
    auto* shadow = new QGraphicsDropShadowEffect(timerLabel_);
    QColor shadowColour = namedColor(QStringLiteral("GreyscaleBlack"));
    shadowColour.setAlphaF(0.04);
    shadow->setColor(shadowColour);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 0);
    timerLabel_->setGraphicsEffect(shadow);
    timerLabel_->hide();

    // The bar is kept twice: captureBar_ for callers that need its type, and hostView_ as the
    // plain widget that is laid out and anchors the popover. Its delegate is set before
    // setHostView() shows it.
    auto* bar = new HUDBottomView(this);
    bar->delegate = this;
    captureBar_ = bar;
    // Narrowed below the width of one strip, the bar takes a second row and grows upwards.
    connect(bar, &HUDBottomView::barHeightChanged, this, &MainInterfaceView::layoutChildren);
    connect(videoCapture_, &VideoCapture::recordingRefused, bar, &HUDBottomView::rollBackRecording);
    setHostView(bar);
    extensionActions_ = new CameraExtensionActions(this);
    extensionActions_->requestExtensionProperties();

    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(contract::notification::handleTopMenuSelection, this,
                       [this](const platform::Notification& n) {
                           // A notification that carries no TopMenuItem is ignored.
                           if (const auto* item = platform::objectAs<TopMenuItem>(n))
                               handleTopMenuSelection(*item);
                       });
    center.addObserver(contract::notification::updateWebViewHeight, this,
                       [this](const platform::Notification&) { updateWebViewHeight(); });
    // This centre removes an observer by the number it returned, so the number is kept for the
    // destructor.
    extensionObserver_ = platform::DistributedNotificationCenter::shared().addObserver(
        contract::distributed::updateLabel, this,
        [this](const QString&, const std::optional<QString>& object) { updateInfoFromExtension(object); });
}

MainInterfaceView::~MainInterfaceView() {
    // The observers' callbacks hold a bare pointer to this view, so they are removed before
    // anything else is taken down.
    platform::NotificationCenter::defaultCenter().removeObservers(this);
    platform::DistributedNotificationCenter::shared().removeObserver(extensionObserver_);
    // The page may be in the mini-camera window now; it is still ours, and a page left behind is freed
    // by the web engine only after the application object, which crashes.
    if (webView && webView->parent() != this)
        delete webView;
}

// The one way to a page: addWebView() is called from here alone, either directly when access was
// granted before or later from the queued answer to the request.
void MainInterfaceView::requestCameraAuthorization() {
    using platform::CaptureAuthorization;
    using platform::CaptureAuthorizationStatus;
    using platform::CaptureMediaType;
    QPointer<MainInterfaceView> self(this);
    switch (CaptureAuthorization::authorizationStatus(CaptureMediaType::video)) {
    case CaptureAuthorizationStatus::authorized:
        addWebView();
        break;
    case CaptureAuthorizationStatus::notDetermined:
        // The answer can come after the view is gone, and widgets may be touched only on the main
        // thread. So it is first moved to the main queue, and the view is checked there, right
        // before use.
        CaptureAuthorization::requestAccess(CaptureMediaType::video, [self](bool granted) {
            platform::DispatchQueue::main().async([self, granted] {
                if (!self)
                    return;
                // Linux shows no prompt that the user could have refused: a refusal means no camera
                // could be opened, so the user is told why, as for a camera denied earlier.
                if (granted)
                    self->addWebView();
                else
                    showCameraDeniedAlert();
            });
        });
        break;
    case CaptureAuthorizationStatus::denied:
    case CaptureAuthorizationStatus::restricted:
        // The constructor is still running here, so the alert is queued rather than opened in the
        // middle of it. The function is static and needs no living view.
        platform::DispatchQueue::main().async([] { showCameraDeniedAlert(); });
        break;
    }
}

// The alert goes through a replaceable hook; while none is set, nothing is shown.
void MainInterfaceView::showCameraDeniedAlert() {
    if (CaptureHooks::shared().showPermissionAlert)
        CaptureHooks::shared().showPermissionAlert(
            QStringLiteral("Camera access denied. Turn on camera in system Settings."),
            platform::AppConfig::shared().string(platform::config::privacyCameraSettings));
}

namespace {
// A frame as the log shows one: origin and size in points.
QString frameText(const QRect& frame) {
    // Whole numbers get a ".0", so a frame at 0, 40 of size 1280 x 720 reads "(0.0, 40.0, 1280.0,
    // 720.0)".
    auto number = [](int value) { return QString::number(value) + QStringLiteral(".0"); };
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(number(frame.x()), number(frame.y()), number(frame.width()), number(frame.height()));
}
} // namespace

// An earlier page is deleted before the new one is made, so this view holds one page at a time.
// The new page and its curtain get their places from layoutChildren() before the fade is
// scheduled.
void MainInterfaceView::addWebView() {
    if (webView)
        delete webView;
    (void)DeviceService::frontFaceTimeCamera();
    webView = new WebView(this);
    webView->setObjectName("webCameraView");
    webView->setAccessibleName(QStringLiteral("Camera page"));
    webView->show();
    // The page fades in: a curtain of the backdrop's colour over it fades out after 0.75 s. (An opacity
    // effect on the web engine's own view would make it draw through a copy for good.)
    delete webViewCurtain_;
    // The curtain is a sibling of the page, not its child, so layoutChildren() has to copy the
    // page's geometry to it and raise it above the page.
    webViewCurtain_ = new QWidget(this);
    webViewCurtain_->setObjectName(QStringLiteral("webViewCurtain"));
    webViewCurtain_->setAccessibleName(QStringLiteral("Camera page loading"));
    // Clicks pass through to the page while the curtain still covers it.
    webViewCurtain_->setAttribute(Qt::WA_TransparentForMouseEvents);
    webViewCurtain_->setStyleSheet(QStringLiteral("background: #2B2B30;"));
    auto* opacity = new QGraphicsOpacityEffect(webViewCurtain_);
    opacity->setOpacity(1.0);
    webViewCurtain_->setGraphicsEffect(opacity);
    webViewCurtain_->show();
    // The page's recordings go to the video capture.
    videoCapture_->setWebView(webView);
    layoutChildren();

    QPointer<QWidget> curtain = webViewCurtain_;
    QPointer<MainInterfaceView> self(this);
    // The curtain is the timer's context object. If addWebView() runs again within the 750 ms,
    // deleting the old curtain cancels this call, and the bare `opacity` pointer, which the
    // curtain owns, is not used after it is freed.
    QTimer::singleShot(750, curtain, [self, curtain, opacity] {
        auto* fade = new QPropertyAnimation(opacity, "opacity", curtain);
        fade->setDuration(350);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        // The animation is a child of the curtain and is still sending its signal here, so the
        // curtain is deleted later and not on the spot.
        QObject::connect(fade, &QPropertyAnimation::finished, curtain, [self, curtain] {
            curtain->deleteLater();
            if (self && self->webView)
                Log::write(Log::Status::internalError, self.data(), QStringLiteral("addWebView()"),
                           {QString::fromUtf8("\xF0\x9F\x96\xBC\xEF\xB8\x8F web view size:"),
                            frameText(self->webView->geometry())});
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// A null bar just leaves the bottom strip out of the layout. Moving a widget to a new parent hides
// it, so show() has to follow setParent().
void MainInterfaceView::setHostView(QWidget* captureBar) {
    hostView_ = captureBar;
    if (captureBar) {
        captureBar->setParent(this);
        captureBar->show();
    }
    layoutChildren();
}

void MainInterfaceView::updateWebViewHeight() {
    // The page is drawn at 2000 x 1130 on Apple silicon, else at 1280 x 720.
    const bool arm = webView && webView->isArmPage();
    // At a width of 1600 the first ratio gives a height of 904 and the second gives 900.
    const double ratio = arm ? 2000.0 / 1130.0 : 1280.0 / 720.0;
    webViewHeight_ = webView ? int(webView->width() / ratio + 0.5) : 0;
    layoutChildren();
    // The page is told its rectangle only after the layout, so that it gets the new height.
    if (webView)
        webView->resize(std::optional<QRect>(webView->rect()));
}

// Sets the places and also the stacking: each raise() puts a child above those before it, so the
// order from the bottom is page, curtain, bar, share button, countdown. Moving a block changes
// what covers what.
void MainInterfaceView::layoutChildren() {
    const int w = width();
    const int h = height();
    if (webView) {
        // Without a stored height the page is laid out at 16:9. In an area of 1600 x 1000 it is
        // 900 high and starts at 50; in one 800 high it starts at -50 and is cut equally at the
        // top and bottom.
        const int pageHeight = webViewHeight_ > 0 ? webViewHeight_ : int(w / 1.7777777777777777 + 0.5);
        webView->setGeometry(0, (h - pageHeight) / 2, w, pageHeight);
        webView->raise();
        if (webViewCurtain_) {
            webViewCurtain_->setGeometry(webView->geometry());
            webViewCurtain_->raise();
        }
    }
    if (hostView_) {
        auto* bar = qobject_cast<HUDBottomView*>(hostView_.data());
        // A host view of another type has no bar height to ask for, so its minimum height is used.
        const int barHeight = bar ? bar->barHeight() : hostView_->minimumHeight();
        hostView_->setGeometry(0, h - barHeight, w, barHeight);
        hostView_->raise();
    }
    if (hostButtonView_) {
        hostButtonView_->move(w - hostButtonView_->width(), 0);
        hostButtonView_->raise();
    }
    if (timerLabel_) {
        // The label is fitted to its text first, then held to at least 200 x 140, so a short
        // number does not shrink the box.
        timerLabel_->adjustSize();
        timerLabel_->resize(std::max(timerLabel_->width(), 200), std::max(timerLabel_->height(), 140));
        timerLabel_->move((w - timerLabel_->width()) / 2, (h - timerLabel_->height()) / 2);
        timerLabel_->raise();
    }
}

void MainInterfaceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The stored height belongs to the old width. Clearing it before the layout makes the page
    // fall back to 16:9 until updateWebViewHeight() works out a new one.
    webViewHeight_ = 0;
    layoutChildren();
    // The page scales with the view's width.
    if (webView)
        webView->zoomWebPage();
    // A Qt Quick view draws in an offscreen window that keeps the screen place it had when the view last
    // moved by itself; moved along with the window's layout, its items would tell the accessibility bus
    // (and place their popups) where they were before the resize. Once the layouts have settled, each
    // offscreen window is put back under its view.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The search covers the whole window, as Quick views outside this one are moved by the
            // same resize.
            for (QQuickWidget* quick : window()->findChildren<QQuickWidget*>())
                if (QQuickWindow* offscreen = quick->quickWindow())
                    offscreen->setPosition(quick->mapToGlobal(QPoint(0, 0)));
        },
        Qt::QueuedConnection);
}

void MainInterfaceView::paintEvent(QPaintEvent*) {
    // The blurred backdrop behind the page, darkened a little.
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, QColor(0x3A, 0x3A, 0x40));
    gradient.setColorAt(1, QColor(0x1C, 0x1C, 0x20));
    painter.fillRect(rect(), gradient);
    // Black at alpha 26 of 255 darkens the gradient by about a tenth.
    painter.fillRect(rect(), QColor(0, 0, 0, 26));
}

void MainInterfaceView::handleTopMenuSelection(TopMenuItem item) {
    switch (item) {
    case TopMenuItem::installExtension:
        extensionActions_->installTap();
        break;
    case TopMenuItem::uninstallExtension:
        willUninstall = true;
        // The flag is copied before uninstallTap(), so the actions already have it when the
        // removal starts. The main window's controller sets it when an update was asked for.
        extensionActions_->mustUpdateToNewVersion = mustUpdateToNewVersion;
        extensionActions_->uninstallTap();
        break;
    case TopMenuItem::reloadWebView:
        if (webView) {
            // The page may be in the mini-camera window at this moment, so it is taken back before
            // the reload starts.
            webView->clean();
            webView->reattachWebView();
            webView->showProgressLens();
            webView->reloadFromOrigin();
        }
        break;
    case TopMenuItem::turnEffectOff:
        turnEffectOff();
        break;
    case TopMenuItem::turnEffectOn:
        turnEffectOn();
        break;
    case TopMenuItem::clearCache:
        Log::out({"clearCache"});
        break;
    }
}

// The function is a static returned by reference, so assigning to it changes the opener for the
// whole process. After an empty function is assigned, showTutorial() does nothing.
std::function<void()>& MainInterfaceView::tutorialPresenter() {
    static std::function<void()> presenter = [] { PlatformWindowController::showTutorial(); };
    return presenter;
}

void MainInterfaceView::showTutorial() {
    if (const auto& presenter = tutorialPresenter())
        presenter();
}

void MainInterfaceView::updateCameraMenuItems() {
    shellrequests::updateCameraMenuItems();
}

void MainInterfaceView::wearInTapped() {
    AmplitudeAgent::shared().trackEvent(QStringLiteral("desktop_wear_in_chat_click"));
    // A second press closes the popover on show before a new one is made.
    if (popover_)
        popover_->close();
    popover_ = new StartWearingPopoverController(this);
    QPointer<StartWearingPopoverController> shown = popover_;
    QPointer<MainInterfaceView> self(this);
    // The callback keeps its own guarded pointer, because popover_ may point to a newer popover by
    // the time the button is clicked.
    popover_->didClickButton = [shown, self] {
        if (shown)
            shown->close();
        // The guides open half a second after the popover was told to close, and only if this view
        // still exists.
        QTimer::singleShot(500, self, [self] {
            if (self)
                self->showTutorial();
        });
    };
    popover_->showRelativeTo(hostView_ ? hostView_.data() : this);
}

void MainInterfaceView::makePhoto() {
    PhotoCapture::makePhoto(webView, galleryService_.get());
}

void MainInterfaceView::toggleVideoRecording() {
    videoCapture_->toggleVideoRecording();
}

// Also false when there is no page, as after a refused camera.
bool MainInterfaceView::pageIsShowing() const {
    return webView && webView->pageIsDrawing();
}

void MainInterfaceView::showTimerLabel(int count) {
    timerLabel_->setText(QString::number(count));
    timerLabel_->setAccessibleName(timerLabel_->text());
    timerLabel_->show();
    // The label's size depends on its text, so each new number needs a layout to stay centred.
    layoutChildren();
}

void MainInterfaceView::hideTimerLabel() {
    timerLabel_->hide();
}

void MainInterfaceView::turnEffectOn() {
    if (webView)
        webView->switchLookOn();
}

void MainInterfaceView::turnEffectOff() {
    if (webView)
        webView->switchLookOff();
}

// Without a delegate the tap does nothing. The sign-in opened from here can be closed again, as
// the user came to it by choice.
void MainInterfaceView::settingsTap() {
    if (!delegate)
        return;
    if (UserSessionManager::shared().realUser())
        delegate->showProfile();
    else
        delegate->addLoginView(true);
}

void MainInterfaceView::copyShareLink() {
    const QString link = platform::AppConfig::shared().string(platform::config::linksShareLink);
    // With no link configured the clipboard keeps what it holds, and the reason goes to the log.
    if (link.isEmpty()) {
        Log::error("MainInterfaceView", "copyShareLink",
                   {"no share link in the settings ([links] shareLink)"});
        return;
    }
    QGuiApplication::clipboard()->setText(link);
}

// Works on single UTF-16 units. Surrogate pairs lie outside the tested ranges, so emoji come
// through unchanged.
QString MainInterfaceView::escapeControlCharacters(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u == '\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// A message without text is dropped, while an empty text is passed on. The escaped copy travels
// with the queued call, which therefore does not need this view to be alive.
void MainInterfaceView::updateInfoFromExtension(const std::optional<QString>& object) {
    if (!object)
        return;
    const QString text = escapeControlCharacters(*object);
    platform::DispatchQueue::main().async(
        [text] { UserSessionManager::shared().showDebugInfo(std::nullopt, text); });
}

} // namespace velmora
