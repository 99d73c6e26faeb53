#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QDBusServiceWatcher;

namespace velmora::platform {

// Tells when the camera extension may have come or gone: its session-bus name changed owner. The camera's
// node on PipeWire follows the name by a moment (the extension claims the name first and publishes after),
// so each change is told again every settleIntervalMs, settleTicks times, until a reader of the node has
// seen it settle.
class ExtensionPresence : public QObject {
    Q_OBJECT
public:
    explicit ExtensionPresence(const QString& busName, QObject* parent = nullptr);

    // Whether the name has an owner now.
    bool nameOwned() const;
    // The reader saw what the name says: no more repeats for this change.
    void settled() { settle_.stop(); }

    static inline int settleIntervalMs = 500;
    static inline int settleTicks = 16;

signals:
    void changed();
    // The name has a new owner: a copy of the extension has just started, for the first time or again after
    // it ended. It listens to the application before it takes the name, so a notification posted now
    // reaches it.
    void started();

private:
    QString busName_;
    QDBusServiceWatcher* watcher_;
    QTimer settle_;
    int remaining_ = 0;
};

} // namespace velmora::platform
