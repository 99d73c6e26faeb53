/*
 * Builds the widget that hosts a gallery screen and answers the calls its QML makes. In
 * makeQuickWidget the fonts, picture provider, context objects and player type are in place before
 * the source is set, because loading the QML may already use them. The helper behind those calls
 * keeps no state of its own.
 */
#include "app/gallery/GalleryQuick.h"

#include "app/core/rest/AmplitudeAgent.h"
#include "app/core/views/AppFonts.h"
#include "app/core/views/NamedColors.h"
#include "app/core/views/QuickContentVisibility.h"
#include "app/gallery/GalleryImageProvider.h"
#include "platform/appkit/Workspace.h"
#include "platform/avfoundation/MediaPlayer.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"

#include <QDesktopServices>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWidget>

namespace velmora {

QColor GalleryQuick::color(const QString& name) const {
    return namedColor(name);
}

QFont GalleryQuick::font(const QString& name, qreal size) const {
    return appfonts::font(name, size);
}

QUrl GalleryQuick::image(const QString& name) const {
    return QUrl(QStringLiteral("qrc:/app/images/%1.svg").arg(name));
}

void GalleryQuick::trackSaved(qint64 lensId) const {
    AmplitudeAgent::shared().trackEvent(QStringLiteral("desktop_ARsaved"), lensId, std::nullopt, true);
}

void GalleryQuick::showInFinder() const {
    // The queued work captures nothing of this object, so it can still run after the widget and
    // its helper are gone.
    platform::DispatchQueue::main().async([] {
        const QUrl folder = QUrl::fromLocalFile(platform::Folders::downloads());
        const bool opened = platform::Workspace::openUrl(folder);
        Log::out({QStringLiteral("show in finder"), folder.toLocalFile(),
                  opened ? QStringLiteral("opened") : QStringLiteral("not opened")});
    });
}

QQuickWidget* GalleryQuick::makeQuickWidget(QWidget* parent, QObject* screen, const QString& qmlFile) {
    appfonts::registerFonts();
    auto* quick = new QQuickWidget(parent);
    // The engine takes ownership of the provider, and each widget has its own engine, hence a new
    // provider each time.
    quick->engine()->addImageProvider(QLatin1String(GalleryImageProvider::kId), new GalleryImageProvider);
    // Parented to the widget, so the helper needs no separate deletion.
    auto* helper = new GalleryQuick(quick);
    quick->rootContext()->setContextProperty(QStringLiteral("gallery"), helper);
    quick->rootContext()->setContextProperty(QStringLiteral("theme"), helper);
    quick->rootContext()->setContextProperty(QStringLiteral("screen"), screen);
    quick->setResizeMode(QQuickWidget::SizeRootObjectToView);
    platform::MediaPlayer::registerQmlType();
    quick->setSource(QUrl(QStringLiteral("qrc:/qml/") + qmlFile));
    followWidgetVisibility(quick);
    // Load errors are only logged; the caller still gets the widget, possibly with no root object.
    for (const auto& error : quick->errors())
        Log::console(error.toString());
    return quick;
}

} // namespace velmora
