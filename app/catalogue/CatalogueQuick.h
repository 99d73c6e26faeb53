#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QUrl>

class QQuickWidget;

namespace velmora {

// The named resources as the catalogue's QML sees them (context property "theme"): colours, faces and
// pictures of the application.
class CatalogueTheme : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QColor color(const QString& name) const;
    Q_INVOKABLE QColor hex(const QString& text) const;
    Q_INVOKABLE QFont font(const QString& name, qreal size) const;
    Q_INVOKABLE QUrl image(const QString& name) const;
};

namespace cataloguequick {

// Makes a QQuickWidget for a catalogue view: pictures through the shared picture cache, the theme and
// the view's own object (context property "screen"), transparent where QML draws nothing, then loads
// the QML file from the application's resources (qrc:/qml/<file>).
QQuickWidget* makeQuickWidget(QWidget* parent, QObject* screen, const QString& qmlFile);

} // namespace cataloguequick

} // namespace velmora
