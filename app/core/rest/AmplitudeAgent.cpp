/*
 * Builds analytics events and hands them to a transport that keeps a queue in a file. setup() has
 * to run first with an endpoint and a key; until then send() drops each event. The tracking
 * methods assemble the properties, and send() adds the device, session and user ids held by the
 * agent. The last selected product lives in the user defaults rather than in a member, so
 * setCurrentProductId() affects later product events even after a restart.
 */
#include "app/core/rest/AmplitudeAgent.h"

#include "app/core/rest/UserSessionManager.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/telemetry/AnalyticsTransport.h"

#include <QDateTime>
#include <QJsonObject>
#include <QUuid>

namespace velmora {

using platform::AppConfig;

namespace {
// Used for writing, removing and both ways of reading the product id, so these always agree on the
// key.
const QString lastSelectedProductIdKey = QStringLiteral("lastSelectedProductId");

// The textual form of a property map: ["key": value, ...], texts quoted.
QString describe(const QVariantMap& properties) {
    // Used for debug lines only; the event itself carries the properties as JSON. QVariantMap
    // iterates in key order, giving for example ["product_id": "42", "service_name": "x"].
    QStringList parts;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        QString value = it.value().typeId() == QMetaType::QString ? '"' + it.value().toString() + '"'
                                                                  : it.value().toString();
        parts << '"' + it.key() + "\": " + value;
    }
    return '[' + parts.join(QStringLiteral(", ")) + ']';
}
} // namespace

// The agent is created on first use and never deleted, so the pointer captured by the observer
// stays valid until the process ends. Agents made directly through the constructor are not
// registered for the notification.
AmplitudeAgent& AmplitudeAgent::shared() {
    static AmplitudeAgent* agent = [] {
        auto* a = new AmplitudeAgent(platform::UserDefaults::standard());
        platform::DistributedNotificationCenter::shared().addObserver(
            contract::distributed::trackStreamConsumer, a,
            [a](const QString&, const std::optional<QString>&) { a->trackStreamConsumer(); });
        return a;
    }();
    return *agent;
}

// The defaults are kept by reference and must outlive the agent. The device id is created once and
// stored, so later runs with the same defaults report the same device, while each new agent starts
// a session of its own.
AmplitudeAgent::AmplitudeAgent(platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    deviceId_ = defaults_.stringForKey(QStringLiteral("analyticsDeviceId"));
    if (deviceId_.isEmpty()) {
        deviceId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
        defaults_.set(QStringLiteral("analyticsDeviceId"), deviceId_);
    }
    sessionId_ = QDateTime::currentMSecsSinceEpoch();
}

AmplitudeAgent::~AmplitudeAgent() = default;

// Has millisecond resolution: 1500 ms after the reference gives 1.5. productUsageStart uses the
// same scale, so the two can be subtracted directly.
double AmplitudeAgent::referenceNow() {
    static const qint64 reference = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    return double(QDateTime::currentMSecsSinceEpoch() - reference) / 1000.0;
}

void AmplitudeAgent::setup() {
    QString key = AppConfig::shared().string(platform::config::analyticsApiKey);
    QString endpoint = AppConfig::shared().string(platform::config::analyticsEndpoint);
    const QString queueFile =
        platform::Folders::applicationSupport() + QStringLiteral("/analytics-queue.json");
    // Set up again only when the settings changed: the same ones keep the running transport and its queue.
    const QStringList configured{endpoint, key, queueFile};
    // While analytics is off there is no transport, so every call gets past this check and logs
    // the warning again.
    if (transport_ && configured == configured_)
        return;
    // The old transport goes before the new one is made. Assigning directly would construct the
    // new one while the old still existed, with both on the same queue file when only the key or
    // endpoint changed.
    transport_.reset();
    configured_ = configured;
    if (key.isEmpty() || endpoint.isEmpty()) {
        Log::warning(QStringLiteral("AmplitudeAgent"), QStringLiteral("setup()"),
                     {QStringLiteral("📣 analytics is off: no analytics endpoint or API key configured")});
        return;
    }
    transport_ = std::make_unique<platform::AnalyticsTransport>(QUrl(endpoint), key, queueFile);
    // An unreadable queue file is only reported; the transport stays in use.
    if (!transport_->queueFileProblem().isEmpty())
        Log::error(
            QStringLiteral("AmplitudeAgent"), QStringLiteral("setup()"),
            {QStringLiteral("📣 analytics queue file could not be read:"), transport_->queueFileProblem()});
    // Events dropped while loading are counted in the constructor, before any signal can be
    // connected, so they are read here. Later drops arrive through the connection below, which
    // ends with the transport because that is both its sender and its context.
    if (transport_->droppedOnLoad() > 0)
        Log::warning(QStringLiteral("AmplitudeAgent"), QStringLiteral("setup()"),
                     {QStringLiteral("📣 analytics queue full: dropped the %1 oldest events")
                          .arg(transport_->droppedOnLoad())});
    QObject::connect(
        transport_.get(), &platform::AnalyticsTransport::eventsDropped, transport_.get(), [](int count) {
            Log::warning(QStringLiteral("AmplitudeAgent"), QStringLiteral("send(_:properties:)"),
                         {QStringLiteral("📣 analytics queue full: dropped the %1 oldest events").arg(count)});
        });
    Log::out({QStringLiteral("[AMPLITUDE] version "), QStringLiteral("http-1")});
}

// Reads the standard defaults without touching the shared agent. lastSelectedProductId() reads the
// defaults given to the instance instead, and these may be different ones.
qint64 AmplitudeAgent::currentProductId() {
    return platform::UserDefaults::standard().integerForKey(lastSelectedProductIdKey);
}

qint64 AmplitudeAgent::lastSelectedProductId() const {
    return defaults_.integerForKey(lastSelectedProductIdKey);
}

void AmplitudeAgent::send(const QString& name, const QVariantMap& properties) {
    // Events sent before a successful setup() are lost, not kept for later.
    if (!transport_)
        return;
    // Times are in milliseconds since 1970. Each event gets a new insert_id, which in Amplitude's
    // event format lets the receiver recognise an event delivered twice.
    QJsonObject event{{QStringLiteral("event_type"), name},
                      {QStringLiteral("device_id"), deviceId_},
                      {QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch()},
                      {QStringLiteral("session_id"), sessionId_},
                      {QStringLiteral("insert_id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                      {QStringLiteral("event_properties"), QJsonObject::fromVariantMap(properties)}};
    // Until setAnalyticsUserId() is called, events carry the device id only.
    if (!userId_.isEmpty())
        event.insert(QStringLiteral("user_id"), userId_);
    transport_->send(event);
}

void AmplitudeAgent::trackEvent(const QString& name, std::optional<qint64> productId,
                                const std::optional<QString>& serviceName, bool withProduct) {
    QVariantMap properties;
    if (serviceName)
        properties.insert(QStringLiteral("service_name"), *serviceName);
    // Without withProduct the productId argument is ignored and no debug line is shown; passing a
    // product id alone has no effect.
    if (!withProduct) {
        send(name, properties);
        return;
    }
    // The id is sent as text: 42 becomes "42", and without an argument the stored selection is
    // used.
    properties.insert(QStringLiteral("product_id"),
                      QString::number(productId.value_or(lastSelectedProductId())));
    send(name, properties);
    UserSessionManager::shared().showDebugInfo(
        QStringLiteral("📣 track event: ") + name + QStringLiteral(", ") + describe(properties), std::nullopt);
}

// The time sent is the difference in seconds: a start of 1000 and a now of 1090.5 give 90.5. now
// must come from the same scale as referenceNow(), and productUsageStart must be set beforehand,
// since from its initial 0 the result would be the seconds since 2001.
void AmplitudeAgent::trackEventWithTime(const QString& name, double now) {
    QVariantMap properties{{QStringLiteral("product_id"), QString::number(lastSelectedProductId())},
                           {QStringLiteral("timeKey"), now - productUsageStart}};
    send(name, properties);
    UserSessionManager::shared().showDebugInfo(QStringLiteral("📣 track event with time: ") + name +
                                                   QStringLiteral(", ") + describe(properties),
                                               std::nullopt);
}

// The session restarts on every call, even when the id is the same as before.
void AmplitudeAgent::setAnalyticsUserId(qint64 userId) {
    userId_ = QString::number(userId);
    // A new user starts a new tracking period.
    sessionId_ = QDateTime::currentMSecsSinceEpoch();
    UserSessionManager::shared().showDebugInfo(QStringLiteral("🆔 Amplitude User ID: ") + userId_,
                                               std::nullopt);
}

// None removes the key instead of storing a number, so that no selection remains in the defaults.
// productUsageStart is left alone; the caller sets it.
void AmplitudeAgent::setCurrentProductId(std::optional<qint64> productId) {
    Log::out({QStringLiteral("👓 currentProductId:"),
              productId ? QString::number(*productId) : QStringLiteral("nil")});
    if (productId)
        defaults_.set(lastSelectedProductIdKey, *productId);
    else
        defaults_.removeObject(lastSelectedProductIdKey);
}

} // namespace velmora
