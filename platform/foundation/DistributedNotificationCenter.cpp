#include "platform/foundation/DistributedNotificationCenter.h"

#include "platform/foundation/PostedNotification.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>

namespace velmora::platform {

// Receives the bus signal on the center's bus thread.
class NotificationListener : public QObject {
    Q_OBJECT
public:
    explicit NotificationListener(DistributedNotificationCenter* center) : center_(center) {}

public slots:
    void onPosted(const QDBusMessage& message) { center_->onPosted(message); }

private:
    DistributedNotificationCenter* center_;
};

QString DistributedNotificationCenter::busName(Program program) {
    return program == Program::Application ? QString::fromLatin1(contract::dbus::applicationService)
                                           : QString::fromLatin1(contract::dbus::extensionService);
}

DistributedNotificationCenter& DistributedNotificationCenter::shared() {
    static DistributedNotificationCenter* center =
        new DistributedNotificationCenter(QDBusConnection::sessionBus());
    return *center;
}

DistributedNotificationCenter::DistributedNotificationCenter(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {
    busThread_.setObjectName(QStringLiteral("notificationBus"));
}

DistributedNotificationCenter::~DistributedNotificationCenter() {
    if (connection_.isConnected()) {
        if (listener_)
            connection_.disconnect(QString(), QString::fromLatin1(objectPath),
                                   QString::fromLatin1(interfaceName),
                                   QString::fromLatin1(contract::dbus::notificationsSignal), listener_,
                                   SLOT(onPosted(QDBusMessage)));
        if (own_)
            connection_.unregisterService(busName(*own_));
    }
    busThread_.quit();
    busThread_.wait();
    delete watcher_;
    delete listener_;
}

bool DistributedNotificationCenter::setOwnProgram(Program program) {
    if (!connection_.isConnected())
        return false;
    if (own_ == program)
        return connection_.registerService(busName(program)); // again, after releaseOwnName
    if (own_) {
        // Another program on the same center: the old peer's watch goes, the listener stays.
        QMetaObject::invokeMethod(
            watcher_, [w = watcher_] { delete w; }, Qt::BlockingQueuedConnection);
        watcher_ = nullptr;
    }
    own_ = program;
    {
        std::lock_guard lock(mutex_);
        peerOwner_.clear();
        ownerFromWatcher_ = false;
    }
    const Program peer = program == Program::Application ? Program::Extension : Program::Application;
    if (!busThread_.isRunning()) {
        busThread_.start();
        // Nothing is delivered once the program quits: the thread ends before the application object goes.
        if (auto* app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, this, [this] {
                busThread_.quit();
                busThread_.wait();
            });
    }
    // Made here, then moved: the watcher and the listener take their bus events on the same thread, in the
    // order the bus sent them.
    watcher_ = new QDBusServiceWatcher(busName(peer), connection_, QDBusServiceWatcher::WatchForOwnerChange);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, watcher_,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                {
                    std::lock_guard lock(mutex_);
                    peerOwner_ = newOwner;
                    ownerFromWatcher_ = true;
                }
                if (!oldOwner.isEmpty() && newOwner.isEmpty())
                    QMetaObject::invokeMethod(
                        this, [this] { emit peerEnded(); }, Qt::QueuedConnection);
            });
    watcher_->moveToThread(&busThread_);
    if (auto* iface = connection_.interface()) {
        const QString owner = iface->serviceOwner(busName(peer)).value();
        std::lock_guard lock(mutex_);
        // A change the watcher saw meanwhile is newer than this answer.
        if (!ownerFromWatcher_)
            peerOwner_ = owner;
    }
    if (!listener_) {
        listener_ = new NotificationListener(this);
        listener_->moveToThread(&busThread_);
        connection_.connect(QString(), QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName),
                            QString::fromLatin1(contract::dbus::notificationsSignal), listener_,
                            SLOT(onPosted(QDBusMessage)));
    }
    return connection_.registerService(busName(program));
}

void DistributedNotificationCenter::releaseOwnName() {
    if (connection_.isConnected() && own_)
        connection_.unregisterService(busName(*own_));
}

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
    observers_.push_back(Entry{token, name, context, context != nullptr, std::move(observer), senders});
    if (senders == Senders::anyone) {
        std::lock_guard lock(mutex_);
        if (name.isEmpty())
            openToAll_ = true;
        else
            openNames_.insert(name);
    }
    return token;
}

quint64 DistributedNotificationCenter::takeMergedFromStrangers(const QString& name) {
    std::lock_guard lock(mutex_);
    return merged_.take(name);
}

void DistributedNotificationCenter::removeObserver(Token token) {
    std::erase_if(observers_, [token](const Entry& e) { return e.token == token; });
}

bool DistributedNotificationCenter::fromPeer(const QString& sender) const {
    // The bus tells of a new owner before it routes anything that owner sends, so the watched owner is
    // current for every message; strangers cost nothing more than this comparison.
    std::lock_guard lock(mutex_);
    return !sender.isEmpty() && sender == peerOwner_;
}

void DistributedNotificationCenter::onPosted(const QDBusMessage& message) {
    std::optional<PostedNotification> posted = PostedNotification::fromArguments(message.arguments());
    if (!posted)
        return;
    const bool peer = fromPeer(message.service());
    if (!peer) {
        std::lock_guard lock(mutex_);
        if (!openToAll_ && !openNames_.contains(posted->name))
            return;
        // One waiting delivery per name and object: the rest of a flood is only counted.
        const QString key = posted->name + (posted->object ? QChar(1) + *posted->object : QChar(0));
        if (waitingFromStrangers_.contains(key)) {
            ++merged_[posted->name];
            return;
        }
        waitingFromStrangers_.insert(key);
        QMetaObject::invokeMethod(
            this,
            [this, key, name = posted->name, object = posted->object] {
                {
                    std::lock_guard lock(mutex_);
                    waitingFromStrangers_.remove(key);
                }
                deliver(name, object, false);
            },
            Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, name = posted->name, object = posted->object] { deliver(name, object, true); },
        Qt::QueuedConnection);
}

void DistributedNotificationCenter::deliver(const QString& name, const std::optional<QString>& object,
                                            bool peer) {
    std::erase_if(observers_, [](const Entry& e) { return e.hasContext && e.context.isNull(); });
    const auto snapshot = observers_;
    for (const Entry& e : snapshot) {
        if ((peer || e.senders == Senders::anyone) && (e.name.isEmpty() || e.name == name))
            e.observer(name, object);
    }
}

} // namespace velmora::platform

#include "DistributedNotificationCenter.moc"
