#include "platform/foundation/DistributedNotificationCenter.h"

#include "platform/foundation/PostedNotification.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>

namespace velmora::platform {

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
    : QObject(parent), connection_(std::move(connection)) {}

DistributedNotificationCenter::~DistributedNotificationCenter() {
    if (connection_.isConnected()) {
        connection_.disconnect(QString(), QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName),
                               QString::fromLatin1(contract::dbus::notificationsSignal), this,
                               SLOT(onPosted(QDBusMessage)));
        if (own_)
            connection_.unregisterService(busName(*own_));
    }
}

bool DistributedNotificationCenter::setOwnProgram(Program program) {
    if (!connection_.isConnected())
        return false;
    if (own_ == program)
        return true;
    own_ = program;
    const Program peer = program == Program::Application ? Program::Extension : Program::Application;
    delete watcher_;
    watcher_ =
        new QDBusServiceWatcher(busName(peer), connection_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                peerOwner_ = newOwner;
                if (!oldOwner.isEmpty() && newOwner.isEmpty())
                    emit peerEnded();
            });
    if (auto* iface = connection_.interface())
        peerOwner_ = iface->serviceOwner(busName(peer)).value();
    connection_.connect(QString(), QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName),
                        QString::fromLatin1(contract::dbus::notificationsSignal), this,
                        SLOT(onPosted(QDBusMessage)));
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
    return token;
}

void DistributedNotificationCenter::removeObserver(Token token) {
    std::erase_if(observers_, [token](const Entry& e) { return e.token == token; });
}

bool DistributedNotificationCenter::fromPeer(const QString& sender) const {
    // The bus tells of a new owner before it routes anything that owner sends, so the watched owner is
    // current for every message; strangers cost nothing more than this comparison.
    return own_ && !sender.isEmpty() && sender == peerOwner_;
}

void DistributedNotificationCenter::onPosted(const QDBusMessage& message) {
    const std::optional<PostedNotification> posted = PostedNotification::fromArguments(message.arguments());
    if (!posted)
        return;
    const bool peer = fromPeer(message.service());
    std::erase_if(observers_, [](const Entry& e) { return e.hasContext && e.context.isNull(); });
    const auto snapshot = observers_;
    for (const Entry& e : snapshot) {
        if ((peer || e.senders == Senders::anyone) && (e.name.isEmpty() || e.name == posted->name))
            e.observer(posted->name, posted->object);
    }
}

} // namespace velmora::platform
