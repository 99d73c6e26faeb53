#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QUrl>

class QQuickWidget;
class QWidget;

namespace velmora {

// What every gallery QML screen reaches through the context property "gallery": the application's
// colours, faces and pictures, and the saved notice's two outside effects.
class GalleryQuick : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QColor color(const QString& name) const;
    Q_INVOKABLE QFont font(const QString& name, qreal size) const;
    Q_INVOKABLE QUrl image(const QString& name) const;

    // The saved notice came on screen: "desktop_ARsaved" with the capture's product id.
    Q_INVOKABLE void trackSaved(qint64 lensId) const;
    // "show in finder": the Downloads folder the copies went to, in the desktop's file manager, one turn
    // of the main queue after the click. No shell is involved.
    Q_INVOKABLE void showInFinder() const;

    // A QQuickWidget for a gallery screen: "gallery" (this helper, also "theme" for shared QML), the
    // screen object as "screen", gallery pictures decoded by content, then qrc:/qml/<qmlFile>.
    static QQuickWidget* makeQuickWidget(QWidget* parent, QObject* screen, const QString& qmlFile);
};

} // namespace velmora
