#include "app/webcamera/WebViewCurtain.h"

#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/ReachabilityView.h"
#include "app/webcamera/WebView.h"
#include "app/webcamera/WebViewSupport.h"
#include "platform/foundation/ContractNames.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>

namespace velmora {

using namespace webview;

namespace {
constexpr int curtainLimitMs = 20000;
constexpr int fadeMs = 700;
constexpr int loadingImageSize = 150;
} // namespace

void WebViewCurtain::show() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (view_.lensProgressView || view_.initialCurtainView)
                return;
            auto* curtain = new QWidget(&view_);
            curtain->setObjectName(QStringLiteral("initialCurtainView"));
            curtain->setAutoFillBackground(true);
            QPalette p = curtain->palette();
            p.setColor(QPalette::Window, Qt::white);
            curtain->setPalette(p);
            curtain->setGeometry(view_.webView ? view_.webView->geometry() : view_.rect());
            auto* effect = new QGraphicsOpacityEffect(curtain);
            effect->setOpacity(0.0);
            curtain->setGraphicsEffect(effect);
            view_.initialCurtainView = curtain;

            QWidget* image = hooks().makeLoadingImageView(curtain);
            image->setObjectName(QStringLiteral("lensProgressView"));
            image->setFixedSize(loadingImageSize, loadingImageSize);
            auto* layout = new QGridLayout(curtain);
            layout->addWidget(image, 0, 0, Qt::AlignCenter);
            view_.lensProgressView = image;

            curtain->show();
            curtain->raise();
            // The strip stays visible above the curtain.
            if (view_.reachabilityView && view_.reachabilityView->parentWidget() == &view_)
                view_.reachabilityView->raise();

            auto* fade = new QPropertyAnimation(effect, "opacity", curtain);
            fade->setDuration(fadeMs);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            fade->start(QAbstractAnimation::DeleteWhenStopped);

            auto* timer = new QTimer(&view_);
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, this, [this] {
                if (view_.lensProgressView)
                    view_.hideProgressLens();
            });
            timer->start(curtainLimitMs);
            view_.lensTimer = timer;

            post(contract::notification::viewHitTestingStateUpdate, false);
        },
        Qt::QueuedConnection);
}

void WebViewCurtain::hide() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (view_.lensTimer) {
                view_.lensTimer->stop();
                view_.lensTimer->deleteLater();
                view_.lensTimer = nullptr;
            }
            QWidget* curtain = view_.initialCurtainView;
            auto* effect =
                curtain ? qobject_cast<QGraphicsOpacityEffect*>(curtain->graphicsEffect()) : nullptr;
            if (!curtain || !effect) {
                QMetaObject::invokeMethod(
                    this, [this] { afterHidden(); }, Qt::QueuedConnection);
                return;
            }
            auto* fade = new QPropertyAnimation(effect, "opacity", this);
            fade->setDuration(fadeMs);
            fade->setStartValue(effect->opacity());
            fade->setEndValue(0.0);
            QPointer<QWidget> guard(curtain);
            connect(fade, &QPropertyAnimation::finished, this, [this, guard] {
                if (guard) {
                    guard->hide();
                    guard->deleteLater();
                }
                if (view_.initialCurtainView == guard) {
                    view_.initialCurtainView = nullptr;
                    view_.lensProgressView = nullptr;
                }
                afterHidden();
            });
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        },
        Qt::QueuedConnection);
}

void WebViewCurtain::afterHidden() {
    QPointer<WebView> self(&view_);
    view_.takeWebScreenshot(
        [self](const QImage& image) {
            if (!self)
                return;
            self->detectIfWebViewIsStalled(image, [self](bool stalled) {
                if (self && self->reachabilityView)
                    self->reachabilityView->setSocketState(!stalled);
            });
        },
        // A page that is not drawing is as stalled as one that shows a flat picture.
        [self] {
            if (self && !self->pageIsDrawing() && self->reachabilityView)
                self->reachabilityView->setSocketState(false);
        });
    view_.isVPNActive([self](bool active) {
        if (self && active)
            self->errorAlert(QStringLiteral(
                "VPN is active, streaming to VELMORA camera will not work. Disconnect VPN and try again."));
    });
    view_.setPuttingOnLook(false);
    post(contract::notification::viewHitTestingStateUpdate, true);
}

} // namespace velmora
