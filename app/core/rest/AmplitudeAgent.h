#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace velmora {

namespace platform {
class AnalyticsTransport;
class UserDefaults;
} // namespace platform

// The application's analytics: events named "desktop_...", with the worn product and the time it was
// worn, sent through the analytics transport to the configured endpoint. Without an API key analytics
// is off (one log line) and events go nowhere. Main thread only.
class AmplitudeAgent : public QObject {
    Q_OBJECT
public:
    static AmplitudeAgent& shared();
    explicit AmplitudeAgent(platform::UserDefaults& defaults, QObject* parent = nullptr);
    ~AmplitudeAgent() override;

    std::optional<QString> lensId;
    // Seconds since 1 January 2001 UTC when the current look was applied.
    double productUsageStart = 0;

    // Starts the transport from the settings (endpoint and key), again when they changed; without a key
    // analytics stays off.
    void setup();
    bool isEnabled() const { return transport_ != nullptr; }
    platform::AnalyticsTransport* transport() const { return transport_.get(); }

    void trackEvent(const QString& name, std::optional<qint64> productId = std::nullopt,
                    const std::optional<QString>& serviceName = std::nullopt, bool withProduct = false);
    void trackEventWithTime(const QString& name, double now);
    void setAnalyticsUserId(qint64 userId);
    void setCurrentProductId(std::optional<qint64> productId);
    // The last applied catalogue look's product id from the standard defaults ("lastSelectedProductId"),
    // 0 when none was applied. Safe from any thread: gallery names are built on a background queue.
    static qint64 currentProductId();
    void trackStreamConsumer() {}

    // Now, in seconds since 1 January 2001 UTC.
    static double referenceNow();

private:
    void send(const QString& name, const QVariantMap& properties);
    qint64 lastSelectedProductId() const;

    platform::UserDefaults& defaults_;
    std::unique_ptr<platform::AnalyticsTransport> transport_;
    QStringList configured_;
    QString userId_;
    QString deviceId_;
    qint64 sessionId_ = 0;
};

} // namespace velmora
