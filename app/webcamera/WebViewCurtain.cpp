#include "app/webcamera/WebViewCurtain.h"

#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/ReachabilityView.h"
#include "app/webcamera/WebView.h"
#include "app/webcamera/WebViewSupport.h"
#include "platform/foundation/ContractNames.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <algorithm>

namespace velmora {

using namespace webview;

namespace {
constexpr int curtainLimitMs = 20000;
constexpr int fadeMs = 700;
constexpr int loadingImageSize = 150;
// A fade repaints the whole curtain at each step, so it takes only as many steps as the eye needs.
constexpr int fadeSteps = 14;

// The curtain draws its own fade. An opacity effect over the whole curtain would draw it again through an
// offscreen copy at every frame of the loading animation: on a display without a GPU each of those
// repaints holds the main thread, which the web engine's side of the page's WebRTC offer waits on.
class CurtainView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)

public:
    explicit CurtainView(QWidget* parent) : QWidget(parent) {}

    qreal opacity() const { return opacity_; }
    void setOpacity(qreal opacity) {
        opacity_ = std::clamp(opacity, 0.0, 1.0);
        const int step = qRound(opacity_ * fadeSteps);
        if (step == shownStep_)
            return;
        shownStep_ = step;
        fadeImage(qreal(step) / fadeSteps);
        update();
    }

    // The loading image fades with the curtain through an effect of its own, over its own small square;
    // fully shown it goes without, so each of its frames repaints only that square.
    void fadeImage(qreal opacity) {
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(child->graphicsEffect());
            if (opacity >= 1.0) {
                if (effect)
                    child->setGraphicsEffect(nullptr);
                continue;
            }
            if (!effect) {
                effect = new QGraphicsOpacityEffect(child);
                child->setGraphicsEffect(effect);
            }
            effect->setOpacity(opacity);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(255, 255, 255, qRound(255.0 * shownStep_ / fadeSteps)));
    }

private:
    qreal opacity_ = 0.0;
    int shownStep_ = 0;
};

} // namespace

void WebViewCurtain::show() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (view_.lensProgressView || view_.initialCurtainView)
                return;
            auto* curtain = new CurtainView(&view_);
            curtain->setObjectName(QStringLiteral("initialCurtainView"));
            curtain->setGeometry(view_.webView ? view_.webView->geometry() : view_.rect());
            view_.initialCurtainView = curtain;

            QWidget* image = hooks().makeLoadingImageView(curtain);
            image->setObjectName(QStringLiteral("lensProgressView"));
            image->setFixedSize(loadingImageSize, loadingImageSize);
            auto* layout = new QGridLayout(curtain);
            layout->addWidget(image, 0, 0, Qt::AlignCenter);
            view_.lensProgressView = image;
            curtain->fadeImage(0.0);

            curtain->show();
            curtain->raise();
            // The strip stays visible above the curtain.
            if (view_.reachabilityView && view_.reachabilityView->parentWidget() == &view_)
                view_.reachabilityView->raise();

            auto* fade = new QPropertyAnimation(curtain, "opacity", curtain);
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
            auto* curtain = qobject_cast<CurtainView*>(view_.initialCurtainView.data());
            if (!curtain) {
                QMetaObject::invokeMethod(
                    this, [this] { afterHidden(); }, Qt::QueuedConnection);
                return;
            }
            auto* fade = new QPropertyAnimation(curtain, "opacity", this);
            fade->setDuration(fadeMs);
            fade->setStartValue(curtain->opacity());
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
    post(contract::notification::viewHitTestingStateUpdate, true);
}

} // namespace velmora

#include "WebViewCurtain.moc"
