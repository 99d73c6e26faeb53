#pragma once

#include "platform/foundation/ContractNames.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QDBusMessage;
class QDBusServiceWatcher;

namespace velmora::platform {

// Notifications between the application and the camera extension: a D-Bus signal on the session bus,
// carrying a name and an optional short text, delivered at once. Each program owns its well-known bus name;
// a notification is accepted only when it comes from the current owner of the other program's name, except
// by observers that open their name to any sender on the user's session bus.
class DistributedNotificationCenter : public QObject {
    Q_OBJECT
public:
    enum class Program { Application, Extension };

    static constexpr const char* objectPath = contract::dbus::notificationsPath;
    static constexpr const char* interfaceName = contract::dbus::notificationsInterface;
    static QString busName(Program program);

    using Observer = std::function<void(const QString& name, const std::optional<QString>& object)>;
    using Token = quint64;

    // The center of this process on the session bus. setOwnProgram must be called once before use.
    static DistributedNotificationCenter& shared();

    explicit DistributedNotificationCenter(QDBusConnection connection, QObject* parent = nullptr);
    ~DistributedNotificationCenter() override;

    // Claims this program's bus name and starts listening to the other program. False when the name
    // could not be claimed (another copy of the program runs) or there is no session bus.
    bool setOwnProgram(Program program);
    // Lets go of this program's bus name (before a new copy takes over); notifications still flow.
    void releaseOwnName();
    bool isConnected() const { return connection_.isConnected(); }

    // Posts with immediate delivery. False when there is no bus to post on.
    bool post(const QString& name, const std::optional<QString>& object = std::nullopt);

    enum class Senders { otherProgram, anyone };

    // An empty name observes every notification. The owner of the other program's name is followed from
    // the bus's name-owner changes, so checking a sender costs no bus call.
    Token addObserver(const QString& name, const QObject* context, Observer observer,
                      Senders senders = Senders::otherProgram);
    void removeObserver(Token token);

signals:
    // The other program left the bus: it ended, or lost its connection.
    void peerEnded();

private slots:
    void onPosted(const QDBusMessage& message);

private:
    bool fromPeer(const QString& sender) const;

    QDBusConnection connection_;
    std::optional<Program> own_;
    QString peerOwner_;
    QDBusServiceWatcher* watcher_ = nullptr;
    struct Entry {
        Token token;
        QString name;
        QPointer<const QObject> context;
        bool hasContext;
        Observer observer;
        Senders senders;
    };
    std::vector<Entry> observers_;
    Token next_ = 1;
};

} // namespace velmora::platform
