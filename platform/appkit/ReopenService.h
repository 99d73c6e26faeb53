#pragma once

#include "platform/foundation/ContractNames.h"

#include <QDBusConnection>
#include <QObject>
#include <functional>

namespace velmora::platform {

// Opening the application again while it runs: the new copy asks the running one over the session bus to
// come to the front, then ends. The running copy answers on the bus name it owns.
class ReopenService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* objectPath = contract::dbus::applicationPath;

    using Handler = std::function<void()>;
    explicit ReopenService(QDBusConnection connection, Handler onReopen, QObject* parent = nullptr);
    ~ReopenService() override;

    // Offers the reopen call of this running copy; false when the bus refused.
    bool listen();

    // Asks the copy that owns the bus name to reopen; false when there is none that answers.
    static bool requestReopen(QDBusConnection connection, const QString& busName);

public slots:
    Q_SCRIPTABLE void Reopen();

private:
    QDBusConnection connection_;
    Handler onReopen_;
    bool registered_ = false;
};

} // namespace velmora::platform
