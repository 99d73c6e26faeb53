/*
 * Builds the QQuickWidget that a catalogue view draws in and lets its QML look up the
 * application's colours, fonts and pictures by name. Everything the QML may read is set up before
 * the source is loaded, because bindings are evaluated during the load.
 */
#include "app/catalogue/CatalogueQuick.h"
#include "platform/foundation/Log.h"

#include "app/core/rest/ImageCache.h"
#include "app/core/views/AppFonts.h"
#include "app/core/views/HexColor.h"
#include "app/core/views/NamedColors.h"
#include "app/core/views/QuickContentVisibility.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>

namespace velmora {

QColor CatalogueTheme::color(const QString& name) const {
    return namedColor(name);
}

QColor CatalogueTheme::hex(const QString& text) const {
    return colorFromHex(text);
}

QFont CatalogueTheme::font(const QString& name, qreal size) const {
    return appfonts::font(name, size);
}

// The name is not checked: "heart" simply becomes "qrc:/app/images/heart.svg".
QUrl CatalogueTheme::image(const QString& name) const {
    return QUrl(QStringLiteral("qrc:/app/images/%1.svg").arg(name));
}

namespace cataloguequick {

QQuickWidget* makeQuickWidget(QWidget* parent, QObject* screen, const QString& qmlFile) {
    appfonts::registerFonts();
    auto* quick = new QQuickWidget(parent);
    quick->engine()->setNetworkAccessManagerFactory(ImageCache::shared().qmlFactory());
    // The widget is the theme's parent, so both go together. The screen object stays the caller's
    // and must outlive the bindings that read it.
    quick->rootContext()->setContextProperty(QStringLiteral("theme"), new CatalogueTheme(quick));
    quick->rootContext()->setContextProperty(QStringLiteral("screen"), screen);
    quick->setResizeMode(QQuickWidget::SizeRootObjectToView);
    quick->setAttribute(Qt::WA_AlwaysStackOnTop);
    quick->setAttribute(Qt::WA_TranslucentBackground);
    quick->setClearColor(Qt::transparent);
    quick->setSource(QUrl(QStringLiteral("qrc:/qml/") + qmlFile));
    followWidgetVisibility(quick);
    // Load errors are logged and the widget is returned all the same.
    for (const auto& error : quick->errors())
        Log::console(error.toString());
    return quick;
}

} // namespace cataloguequick

} // namespace velmora
