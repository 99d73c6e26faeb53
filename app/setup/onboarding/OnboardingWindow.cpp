#include "app/setup/onboarding/OnboardingWindow.h"

#include "platform/appkit/Application.h"
#include "platform/avfoundation/MediaPlayer.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>

namespace velmora {

OnboardingWindow::OnboardingWindow(const QString& objectName, const QString& qmlFile, QObject* step,
                                   QSize size)
    : quick_(new QQuickWidget(this)) {
    setObjectName(objectName);
    setWindowTitle(QStringLiteral("VELMORA CAMERA"));
    quick_->setObjectName(objectName + QStringLiteral("Content"));
    quick_->setResizeMode(QQuickWidget::SizeRootObjectToView);
    quick_->rootContext()->setContextProperty(QStringLiteral("step"), step);
    platform::MediaPlayer::registerQmlType();
    quick_->setSource(QUrl(QStringLiteral("qrc:/qml/") + qmlFile));
    setCentralWidget(quick_);
    // The keys go to the step's content from the start: its main button holds the focus there.
    quick_->setFocusPolicy(Qt::StrongFocus);
    quick_->setFocus();
    platform::MediaPlayer::pauseWhileHidden(this, quick_->rootObject());
    setFixedSize(size);
    platform::Application::shared().manageWindow(this);
    center();
}

} // namespace velmora
