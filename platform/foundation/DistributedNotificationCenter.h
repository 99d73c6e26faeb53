#pragma once

#include "platform/foundation/ContractNames.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThread>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class QDBusMessage;
class QDBusServiceWatcher;

namespace velmora::platform {

class NotificationListener;

// Notifications between the application and the camera extension: a D-Bus signal on the session bus,
// carrying a name and an optional short text, delivered at once. Each program owns its well-known bus name;
// a notification is accepted only when it comes from the current owner of the other program's name, except
// by observers that open their name to any sender on the user's session bus.
//
// The other program's notifications come on a bus connection whose match rule names that program as sender,
// so the bus itself keeps strangers off it; they are read on a thread of their own and go on to the main
// thread one by one. Open names are heard on a second session-bus connection, read on another thread, whose
// match rules take only those names: a stranger's flood there never queues ahead of the other program's
// commands, and a stranger's notification is merged into the one of the same name and object that still
// waits on the main thread, with only a few waiting in all (merged ones are counted, see
// takeMergedFromStrangers).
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
    // As setOwnProgram, but a name another connection holds is waited for, up to the grace time, running
    // the event loop: a copy that is ending lets go of it within moments. False when another copy keeps it
    // or there is no session bus.
    bool claimOwnProgram(Program program, std::chrono::milliseconds grace);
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

    // How many strangers' notifications of this name were merged into one still waiting, since the last
    // call; the count starts again at zero.
    quint64 takeMergedFromStrangers(const QString& name);

signals:
    // The other program left the bus: it ended, or lost its connection.
    void peerEnded();

private:
    friend class NotificationListener;

    // One bus connection's reading: a thread, the listener of the signal and the watch of the other
    // program's name, both on that thread, so an owner change is seen before anything the owner sends.
    struct Reader {
        QThread thread;
        QObject* listener = nullptr;
        QDBusServiceWatcher* watcher = nullptr;
        // Guarded by mutex_.
        QString peerOwner;
        bool ownerFromWatcher = false;
    };

    void startReader(Reader& reader);
    void watchPeer(Reader& reader, QDBusConnection& connection, bool tellsEnd);
    void stopReader(Reader& reader);
    // Opens the connection for open names once this program has its own, and matches what is open now.
    void listenToStrangers();
    QString peerName() const;

    // Bus threads.
    void onPosted(const QDBusMessage& message, bool onOpenConnection);
    void fromStranger(const QString& name, const std::optional<QString>& object);
    // Main thread.
    void deliver(const QString& name, const std::optional<QString>& object, bool fromPeer);

    QDBusConnection connection_;
    std::optional<Program> own_;
    Reader ownReader_;
    // The other program's name the own connection's match rule names.
    QString hookedPeer_;
    std::optional<QDBusConnection> openConnection_;
    QString openConnectionName_;
    Reader openReader_;
    // Open names matched on the open connection; an empty one matches every name.
    QSet<QString> hookedOpenNames_;
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    QSet<QString> openNames_;
    bool openToAll_ = false;
    QSet<QString> waitingFromStrangers_;
    QHash<QString, quint64> merged_;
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
