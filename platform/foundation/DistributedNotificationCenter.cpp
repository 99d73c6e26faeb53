/*
 * Carries named notifications between two programs as D-Bus signals and hands them to observers on
 * the center's own thread. Nothing is heard until setOwnProgram has set own_, which the watches
 * and hooks are built from. Each connection has a reader thread where onPosted compares the sender
 * with the peer owner that watchPeer keeps current, then queues the message to deliver, directly
 * for the peer or through fromStranger for others. The mutex covers what the reader threads share
 * with the main thread; observers_ has no lock and stays on the main thread.
 */
#include "platform/foundation/DistributedNotificationCenter.h"

#include "platform/foundation/PostedNotification.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QTimer>

namespace velmora::platform {

namespace {
// Strangers' notifications waiting for the main thread at one time, of all names and objects together:
// varied texts cannot queue more than these ahead of the other program's commands.
constexpr int maxWaitingFromStrangers = 32;
} // namespace

// Receives the bus signal on the thread of its connection's reader.
class NotificationListener : public QObject {
    Q_OBJECT
public:
    // The flag tells onPosted which reader's peerOwner to compare the sender with.
    NotificationListener(DistributedNotificationCenter* center, bool onOpenConnection)
        : center_(center), onOpenConnection_(onOpenConnection) {}

public slots:
    // The hooks find this slot through the text in SLOT(onPosted(QDBusMessage)), so renaming it
    // still compiles but stops delivery. The call is direct, so onPosted runs on the reader's
    // thread.
    void onPosted(const QDBusMessage& message) { center_->onPosted(message, onOpenConnection_); }

private:
    // Not owned: the center deletes its listeners in stopReader, before it goes itself.
    DistributedNotificationCenter* center_;
    bool onOpenConnection_;
};

QString DistributedNotificationCenter::busName(Program program) {
    return program == Program::Application ? QString::fromLatin1(contract::dbus::applicationService)
                                           : QString::fromLatin1(contract::dbus::extensionService);
}

DistributedNotificationCenter& DistributedNotificationCenter::shared() {
    // Created on first use and not deleted, so the destructor does not run for this one; its
    // threads end through the aboutToQuit handler in startReader.
    static DistributedNotificationCenter* center =
        new DistributedNotificationCenter(QDBusConnection::sessionBus());
    return *center;
}

DistributedNotificationCenter::DistributedNotificationCenter(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {
    // Set before the thread starts, because Qt names the system thread from the object name at
    // that moment.
    ownReader_.thread.setObjectName(QStringLiteral("notificationBus"));
    openReader_.thread.setObjectName(QStringLiteral("openNotificationBus"));
}

// Takes things down in the order they depend on each other: hooks while their listeners still
// exist, then the threads with their objects, and the open connection last.
DistributedNotificationCenter::~DistributedNotificationCenter() {
    const QString path = QString::fromLatin1(objectPath);
    const QString interface = QString::fromLatin1(interfaceName);
    const QString signal = QString::fromLatin1(contract::dbus::notificationsSignal);
    if (connection_.isConnected()) {
        if (ownReader_.listener)
            connection_.disconnect(hookedPeer_, path, interface, signal, ownReader_.listener,
                                   SLOT(onPosted(QDBusMessage)));
        if (own_)
            connection_.unregisterService(busName(*own_));
    }
    if (openConnection_) {
        // A disconnect must repeat the arguments of its connect to find the hook. An empty name
        // was hooked without an argument match, so it is unhooked that way too.
        for (const QString& name : std::as_const(hookedOpenNames_))
            openConnection_->disconnect(QString(), path, interface, signal,
                                        name.isEmpty() ? QStringList() : QStringList{name}, QString(),
                                        openReader_.listener, SLOT(onPosted(QDBusMessage)));
    }
    // Also right for a reader that never started: quit and wait return at once, and the deleted
    // pointers are null.
    stopReader(ownReader_);
    stopReader(openReader_);
    if (openConnection_) {
        // Our handle goes first, since Qt keeps a connection open as long as a QDBusConnection
        // still refers to it.
        openConnection_.reset();
        QDBusConnection::disconnectFromBus(openConnectionName_);
    }
}

void DistributedNotificationCenter::startReader(Reader& reader) {
    // Several paths call this; while the thread runs, a repeated call must not add a second quit
    // handler.
    if (reader.thread.isRunning())
        return;
    reader.thread.start();
    // Nothing is delivered once the program quits: the thread ends before the application object goes.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [&reader] {
            reader.thread.quit();
            reader.thread.wait();
        });
}

// The objects live on the reader's thread, so they may be deleted from here only after wait() has
// seen that thread end.
void DistributedNotificationCenter::stopReader(Reader& reader) {
    reader.thread.quit();
    reader.thread.wait();
    delete reader.watcher;
    reader.watcher = nullptr;
    delete reader.listener;
    reader.listener = nullptr;
}

QString DistributedNotificationCenter::peerName() const {
    // Reads own_ unchecked: callers must come after setOwnProgram has set it, as watchPeer's do.
    return busName(*own_ == Program::Application ? Program::Extension : Program::Application);
}

// Follows who owns the other program's name on one connection. Only the own connection passes
// tellsEnd, so one departure seen by both watchers emits peerEnded once.
void DistributedNotificationCenter::watchPeer(Reader& reader, QDBusConnection& connection, bool tellsEnd) {
    // The old watcher is deleted on its own thread, and this call blocks until that is done, so
    // none of its handlers can write peerOwner after the reset below. Calling this from the
    // reader's thread would deadlock.
    if (reader.watcher) {
        // Another program on the same center: the old peer's watch goes.
        QMetaObject::invokeMethod(
            reader.watcher, [w = reader.watcher] { delete w; }, Qt::BlockingQueuedConnection);
        reader.watcher = nullptr;
    }
    {
        // While peerOwner is empty, no sender counts as the peer.
        std::lock_guard lock(mutex_);
        reader.peerOwner.clear();
        reader.ownerFromWatcher = false;
    }
    startReader(reader);
    // Made here, then moved: the watcher and the listener take their bus events on the same thread, in the
    // order the bus sent them.
    reader.watcher =
        new QDBusServiceWatcher(peerName(), connection, QDBusServiceWatcher::WatchForOwnerChange);
    // With the watcher as context the handler runs on the reader's thread, hence the lock here and
    // the queued call that emits peerEnded on the center's thread.
    connect(reader.watcher, &QDBusServiceWatcher::serviceOwnerChanged, reader.watcher,
            [this, &reader, tellsEnd](const QString&, const QString& oldOwner, const QString& newOwner) {
                {
                    std::lock_guard lock(mutex_);
                    reader.peerOwner = newOwner;
                    reader.ownerFromWatcher = true;
                }
                // Only a change from an owner to none is an end: ":1.5" to "" tells it, while ""
                // to ":1.5" is a start and ":1.5" to ":1.9" a handover.
                if (tellsEnd && !oldOwner.isEmpty() && newOwner.isEmpty())
                    QMetaObject::invokeMethod(
                        this, [this] { emit peerEnded(); }, Qt::QueuedConnection);
            });
    reader.watcher->moveToThread(&reader.thread);
    if (auto* iface = connection.interface()) {
        // The watcher reports changes only, so a peer that was already running must be asked for.
        // The bus call is made before the lock is taken, so it does not hold up the reader's
        // thread.
        const QString owner = iface->serviceOwner(peerName()).value();
        std::lock_guard lock(mutex_);
        // A change the watcher saw meanwhile is newer than this answer.
        if (!reader.ownerFromWatcher)
            reader.peerOwner = owner;
    }
}

bool DistributedNotificationCenter::setOwnProgram(Program program) {
    if (!connection_.isConnected())
        return false;
    if (own_ == program)
        return connection_.registerService(busName(program)); // again, after releaseOwnName
    // Set even if the name turns out to be taken: the hooks below are made all the same, and a
    // later call for the same program has only the name left to register.
    own_ = program;
    const QString path = QString::fromLatin1(objectPath);
    const QString interface = QString::fromLatin1(interfaceName);
    const QString signal = QString::fromLatin1(contract::dbus::notificationsSignal);
    // The watch comes before the signal hook, so the peer's owner has been looked up when its
    // first notification arrives.
    watchPeer(ownReader_, connection_, true);
    // The listener is made once. When the program changes it is kept, and its old hook must go
    // while hookedPeer_ still holds the old name.
    if (!ownReader_.listener) {
        ownReader_.listener = new NotificationListener(this, false);
        ownReader_.listener->moveToThread(&ownReader_.thread);
    } else {
        connection_.disconnect(hookedPeer_, path, interface, signal, ownReader_.listener,
                               SLOT(onPosted(QDBusMessage)));
    }
    // The rule names the other program as sender: the bus routes no stranger's signal to this connection.
    hookedPeer_ = peerName();
    connection_.connect(hookedPeer_, path, interface, signal, ownReader_.listener,
                        SLOT(onPosted(QDBusMessage)));
    if (openConnection_)
        watchPeer(openReader_, *openConnection_, false);
    // Observers open to anyone that were added before own_ was set get their hooks here.
    listenToStrangers();
    return connection_.registerService(busName(program));
}

bool DistributedNotificationCenter::claimOwnProgram(Program program, std::chrono::milliseconds grace) {
    // The first try also sets up watches and hooks, so the waiting below concerns the name alone.
    if (setOwnProgram(program))
        return true;
    if (!connection_.isConnected())
        return false;
    const QString name = busName(program);
    QEventLoop loop;
    bool claimed = false;
    auto claim = [&] {
        // Without queueing: of copies that wait together, one has it and the others hear no.
        claimed = claimed || connection_.registerService(name);
        if (claimed)
            loop.quit();
    };
    QDBusServiceWatcher watcher(name, connection_, QDBusServiceWatcher::WatchForUnregistration);
    connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, claim);
    QTimer::singleShot(grace, &loop, &QEventLoop::quit);
    // Asked again once the watch is in place, so that a release in between is not missed.
    claim();
    // A quit() before exec() has no effect, so a claim that succeeded just above must skip the
    // loop, which would otherwise run until the timer fires.
    if (!claimed)
        loop.exec();
    return claimed;
}

// Brings the hooks of the open connection in line with the wanted names, changing only the
// difference: hooked {"a"} and wanted {"a", "b"} adds "b" alone.
void DistributedNotificationCenter::listenToStrangers() {
    QSet<QString> wanted;
    {
        std::lock_guard lock(mutex_);
        // Once everything is open, the set holds just the empty name. The single names are then
        // unhooked below, so one signal does not match two hooks.
        wanted = openToAll_ ? QSet<QString>{QString()} : openNames_;
    }
    if (!own_ || wanted.isEmpty() || wanted == hookedOpenNames_)
        return;
    if (!openConnection_) {
        // Qt keeps connections by name for the whole process, so the center's address in hex gives
        // each live center a connection of its own.
        openConnectionName_ = QStringLiteral("velmoraOpenNotifications-%1").arg(quintptr(this), 0, 16);
        openConnection_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, openConnectionName_);
        // The failed connection is forgotten and hookedOpenNames_ left alone, so the next call
        // tries again from the start.
        if (!openConnection_->isConnected()) {
            openConnection_.reset();
            QDBusConnection::disconnectFromBus(openConnectionName_);
            return;
        }
        // Starts the thread the listener moves to, and looks up the peer before any hook exists.
        watchPeer(openReader_, *openConnection_, false);
        openReader_.listener = new NotificationListener(this, true);
        openReader_.listener->moveToThread(&openReader_.thread);
    }
    const QString path = QString::fromLatin1(objectPath);
    const QString interface = QString::fromLatin1(interfaceName);
    const QString signal = QString::fromLatin1(contract::dbus::notificationsSignal);
    // The name is the first argument: the bus drops strangers' other names before they reach this program.
    auto argumentsOf = [](const QString& name) { return name.isEmpty() ? QStringList() : QStringList{name}; };
    for (const QString& name : std::as_const(hookedOpenNames_)) {
        if (!wanted.contains(name))
            openConnection_->disconnect(QString(), path, interface, signal, argumentsOf(name), QString(),
                                        openReader_.listener, SLOT(onPosted(QDBusMessage)));
    }
    for (const QString& name : std::as_const(wanted)) {
        if (!hookedOpenNames_.contains(name))
            openConnection_->connect(QString(), path, interface, signal, argumentsOf(name), QString(),
                                     openReader_.listener, SLOT(onPosted(QDBusMessage)));
    }
    hookedOpenNames_ = wanted;
}

// own_ and the hooks stay, so taking the name back needs only setOwnProgram's short path.
void DistributedNotificationCenter::releaseOwnName() {
    if (connection_.isConnected() && own_)
        connection_.unregisterService(busName(*own_));
}

// True means the signal was handed to the connection, not that anyone heard it. A receiving center
// knows this program by the owner of its bus name, so a post made without holding the name is a
// stranger's there.
bool DistributedNotificationCenter::post(const QString& name, const std::optional<QString>& object) {
    if (!connection_.isConnected())
        return false;
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName),
                                   QString::fromLatin1(contract::dbus::notificationsSignal));
    signal.setArguments(PostedNotification{name, object}.arguments());
    return connection_.send(signal);
}

DistributedNotificationCenter::Token DistributedNotificationCenter::addObserver(const QString& name,
                                                                                const QObject* context,
                                                                                Observer observer,
                                                                                Senders senders) {
    Token token = next_++;
    // Whether a context was given is kept apart, because a QPointer to a destroyed object reads
    // null just like one that never had an object.
    observers_.push_back(Entry{token, name, context, context != nullptr, std::move(observer), senders});
    if (senders == Senders::anyone) {
        {
            // The lock ends with this block: listenToStrangers takes the same mutex, which is not
            // recursive.
            std::lock_guard lock(mutex_);
            if (name.isEmpty())
                openToAll_ = true;
            else
                openNames_.insert(name);
        }
        listenToStrangers();
    }
    return token;
}

quint64 DistributedNotificationCenter::takeMergedFromStrangers(const QString& name) {
    std::lock_guard lock(mutex_);
    // Counts are kept by name alone, so merged notifications with different objects add up here; a
    // name without a count gives 0.
    return merged_.take(name);
}

void DistributedNotificationCenter::removeObserver(Token token) {
    std::erase_if(observers_, [token](const Entry& e) { return e.token == token; });
}

// Sorts each signal by its sender. A peer's notification under an open name arrives on both
// connections, and the copy on the open one is dropped so that observers hear it once.
void DistributedNotificationCenter::onPosted(const QDBusMessage& message, bool onOpenConnection) {
    std::optional<PostedNotification> posted = PostedNotification::fromArguments(message.arguments());
    if (!posted)
        return;
    // For a received message this is the sender's unique name, such as ":1.42", filled in by the
    // bus and not by the sender; peerOwner holds the same kind of name.
    const QString sender = message.service();
    bool peer;
    {
        // The bus tells each connection of a new owner before it routes anything that owner sends to it, so
        // the owner its own watch saw is current for every message; a check costs only this comparison.
        std::lock_guard lock(mutex_);
        const Reader& reader = onOpenConnection ? openReader_ : ownReader_;
        peer = !sender.isEmpty() && sender == reader.peerOwner;
    }
    if (onOpenConnection && peer)
        return; // The other program's notifications come on the own connection.
    if (!peer) {
        fromStranger(posted->name, posted->object);
        return;
    }
    // The peer's notifications are neither merged nor capped, so each one is delivered, in the
    // order it was read.
    QMetaObject::invokeMethod(
        this, [this, name = posted->name, object = posted->object] { deliver(name, object, true); },
        Qt::QueuedConnection);
}

void DistributedNotificationCenter::fromStranger(const QString& name, const std::optional<QString>& object) {
    std::lock_guard lock(mutex_);
    // Needed although the open hooks filter by name: a message on the own connection whose sender
    // is no longer the current owner also comes here.
    if (!openToAll_ && !openNames_.contains(name))
        return;
    // One waiting delivery per name and object, and only so many in all: the rest of a flood is only counted.
    const QString key = name + (object ? QChar(1) + *object : QChar(0));
    // The key keeps a missing object apart from an empty one: "ping" alone ends in QChar(0),
    // "ping" with "" in QChar(1). With 32 keys waiting, a 33rd is only counted.
    if (waitingFromStrangers_.contains(key) || waitingFromStrangers_.size() >= maxWaitingFromStrangers) {
        ++merged_[name];
        return;
    }
    waitingFromStrangers_.insert(key);
    QMetaObject::invokeMethod(
        this,
        [this, key, name, object] {
            {
                // The key goes before the observers run, so the same notification arriving
                // meanwhile queues again. The lock is released first too, as observers may call
                // methods that take it.
                std::lock_guard lock(mutex_);
                waitingFromStrangers_.remove(key);
            }
            deliver(name, object, false);
        },
        Qt::QueuedConnection);
}

void DistributedNotificationCenter::deliver(const QString& name, const std::optional<QString>& object,
                                            bool peer) {
    std::erase_if(observers_, [](const Entry& e) { return e.hasContext && e.context.isNull(); });
    // Observers may add or remove entries while they run, which would invalidate iteration over
    // observers_. One added now waits for the next notification; one removed now is still called
    // in this round.
    const auto snapshot = observers_;
    for (const Entry& e : snapshot) {
        if ((peer || e.senders == Senders::anyone) && (e.name.isEmpty() || e.name == name))
            e.observer(name, object);
    }
}

} // namespace velmora::platform

#include "DistributedNotificationCenter.moc"
