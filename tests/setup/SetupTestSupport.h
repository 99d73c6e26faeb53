#pragma once

#include "platform/foundation/ProcessHandle.h"
#include "platform/systemextensions/ExtensionBundle.h"
#include "platform/systemextensions/SystemExtensionRequest.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QImage>
#include <QString>
#include <csignal>

namespace velmora::test {

inline const QString extensionIdentifier = QStringLiteral("com.velmoracamera.Extension");

inline bool extensionRuns() {
    auto* iface = QDBusConnection::sessionBus().interface();
    return iface && iface->isServiceRegistered(extensionIdentifier).value();
}

// Ends a copy of the extension this test made run, by the id of the process that owns its name.
inline void stopExtensionCopy() {
    auto* iface = QDBusConnection::sessionBus().interface();
    if (!iface)
        return;
    const QDBusReply<uint> pid = iface->servicePid(extensionIdentifier);
    // Held, then asked again: the id is of the name's owner still, not of a process that took it since.
    if (pid.isValid() && pid.value() > 1)
        platform::ProcessHandle::open(pid_t(pid.value()), [iface](pid_t held) {
            const QDBusReply<uint> owner = iface->servicePid(extensionIdentifier);
            return owner.isValid() && pid_t(owner.value()) == held;
        }).signal(SIGTERM);
    waitFor([] { return !extensionRuns(); }, 20000);
}

inline bool saveSetupScreenshot(const QImage& image, const QString& name) {
    const QString dir = QStringLiteral(VELMORA_BINARY_DIR) + "/screenshots";
    QDir().mkpath(dir);
    return image.save(dir + "/" + name + ".png");
}

// The extension built beside the application.
inline void useBuiltExtension() {
    platform::ExtensionBundles::setFolder(QStringLiteral(VELMORA_BINARY_DIR "/bin"));
}

} // namespace velmora::test

#include <QQuickItem>
#include <QQuickWidget>
#include <QTest>

namespace velmora::test {

inline QQuickItem* quickItem(QQuickWidget* view, const QString& name) {
    return view && view->rootObject() ? view->rootObject()->findChild<QQuickItem*>(name) : nullptr;
}

// Items by name among the visual children, where list delegates live.
inline void findItems(QQuickItem* root, const QString& name, QList<QQuickItem*>& found) {
    if (!root)
        return;
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name)
            found.append(child);
        findItems(child, name, found);
    }
}
inline QList<QQuickItem*> findItems(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> found;
    findItems(root, name, found);
    return found;
}

// A click in the middle of a declarative item, as the user makes it.
inline bool clickItem(QQuickWidget* view, const QString& name) {
    QQuickItem* item = quickItem(view, name);
    if (!item || !item->isVisible())
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(view, Qt::LeftButton, {}, centre.toPoint());
    return true;
}

} // namespace velmora::test
