#include "platform/telemetry/AnalyticsTransport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>

namespace velmora::platform {

namespace {
constexpr int maxRetryDelayMs = 30000;
}

AnalyticsTransport::AnalyticsTransport(QUrl endpoint, QString apiKey, QString queueFile, QObject* parent)
    : QObject(parent), endpoint_(std::move(endpoint)), apiKey_(std::move(apiKey)),
      queueFile_(std::move(queueFile)), nam_(new QNetworkAccessManager(this)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &AnalyticsTransport::flush);
    QFile file(queueFile_);
    if (file.open(QIODevice::ReadOnly))
        queue_ = QJsonDocument::fromJson(file.readAll()).array();
    if (!queue_.isEmpty())
        scheduleFlush(0);
}

AnalyticsTransport::~AnalyticsTransport() = default;

void AnalyticsTransport::send(const QJsonObject& event) {
    queue_.append(event);
    persist();
    if (!inFlight_ && !timer_.isActive())
        scheduleFlush(batchDelayMs_);
}

void AnalyticsTransport::scheduleFlush(int ms) {
    timer_.start(ms);
}

void AnalyticsTransport::persist() {
    QDir().mkpath(QFileInfo(queueFile_).absolutePath());
    QSaveFile file(queueFile_);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(queue_).toJson(QJsonDocument::Compact));
    file.commit();
    QFile::setPermissions(queueFile_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void AnalyticsTransport::flush() {
    if (inFlight_ || queue_.isEmpty())
        return;
    timer_.stop();
    const int count = std::min<int>(int(queue_.size()), maxBatch);
    QJsonArray batch;
    for (int i = 0; i < count; ++i)
        batch.append(queue_.at(i));
    QJsonObject body{{QStringLiteral("api_key"), apiKey_}, {QStringLiteral("events"), batch}};
    QNetworkRequest request(endpoint_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(60000);
    inFlight_ = true;
    QNetworkReply* reply = nam_->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [this, reply, count] {
        reply->deleteLater();
        QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        onBatchDone(count, status.isValid() ? status.toInt() : 0, reply->errorString());
    });
}

void AnalyticsTransport::onBatchDone(int count, int status, const QString& error) {
    inFlight_ = false;
    // A batch the endpoint refuses for its content would be refused for ever: it is dropped. Everything
    // else (no connection, overload, server trouble) is kept and tried again later.
    const bool taken = status >= 200 && status < 300;
    const bool refusedForGood =
        status >= 400 && status < 500 && status != 408 && status != 429 && status != 413;
    if (taken || refusedForGood) {
        for (int i = 0; i < count && !queue_.isEmpty(); ++i)
            queue_.removeFirst();
        persist();
        retryDelayMs_ = 1000;
        if (taken)
            emit delivered(count);
        else
            emit deliveryFailed(QStringLiteral("batch refused with status %1").arg(status));
        if (!queue_.isEmpty())
            scheduleFlush(0);
        return;
    }
    emit deliveryFailed(status ? QStringLiteral("status %1").arg(status) : error);
    scheduleFlush(retryDelayMs_);
    retryDelayMs_ = std::min(retryDelayMs_ * 2, maxRetryDelayMs);
}

} // namespace velmora::platform
