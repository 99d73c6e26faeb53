#include "app/setup/onboarding/OnboardingWindow.h"

#include "app/core/views/QuickContentVisibility.h"
#include "platform/appkit/Application.h"
#include "platform/avfoundation/MediaPlayer.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QtMath>
#include <algorithm>

namespace velmora {

namespace {
// Room kept for a window manager's frame when the window must be made smaller to fit: a title bar and
// borders.
const QSize frameAllowance(16, 64);
} // namespace

OnboardingWindow::OnboardingWindow(const QString& objectName, const QString& qmlFile, QObject* step,
                                   QSize size)
    : quick_(new QQuickWidget(this)) {
    setObjectName(objectName);
    setWindowTitle(QStringLiteral("VELMORA CAMERA"));
    setDelegate(this);
    quick_->setObjectName(objectName + QStringLiteral("Content"));
    quick_->setResizeMode(QQuickWidget::SizeRootObjectToView);
    quick_->rootContext()->setContextProperty(QStringLiteral("step"), step);
    platform::MediaPlayer::registerQmlType();
    quick_->setSource(QUrl(QStringLiteral("qrc:/qml/") + qmlFile));
    followWidgetVisibility(quick_);
    setCentralWidget(quick_);
    // The keys go to the step's content from the start: its main button holds the focus there.
    quick_->setFocusPolicy(Qt::StrongFocus);
    quick_->setFocus();
    platform::MediaPlayer::pauseWhileHidden(this, quick_->rootObject());
    // The steps are drawn for one size. Where the screen has less room (a small screen, a large scale), the
    // window and its content are scaled down together, room left for the window manager's frame, so no
    // step is cut off and the frame stays on the screen.
    QRect available(QPoint(0, 0), size);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry();
    const QSize room = available.size() - frameAllowance;
    const qreal factor =
        std::min({1.0, qreal(room.width()) / size.width(), qreal(room.height()) / size.height()});
    QQuickItem* root = quick_->rootObject();
    if (factor < 1.0 && root) {
        // The view no longer sizes the content: it keeps its drawn size, shown smaller.
        quick_->setResizeMode(QQuickWidget::SizeViewToRootObject);
        root->setSize(size);
        root->setTransformOrigin(QQuickItem::TopLeft);
        root->setScale(factor);
        size = QSize(qFloor(size.width() * factor), qFloor(size.height() * factor));
    }
    setFixedSize(size);
    platform::Application::shared().manageWindow(this);
    fitFrameInto(available);
    center();
}

bool OnboardingWindow::windowShouldClose() {
    if (platform::Application::shared().isTerminating())
        return true;
    platform::Application::shared().closeToBackground(this);
    return false;
}

} // namespace velmora
