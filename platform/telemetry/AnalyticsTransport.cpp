#include "platform/telemetry/AnalyticsTransport.h"

#include "platform/foundation/BoundedFile.h"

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
    load();
    // What a damaged file left readable is kept, and the file is written whole again without the damage
    // (an earlier version's array form is written in lines alike).
    if (rewriteOnStart_)
        persist();
    if (!queue_.isEmpty())
        scheduleFlush(0);
}

AnalyticsTransport::~AnalyticsTransport() = default;

void AnalyticsTransport::load() {
    BoundedFileRead file = readBoundedFile(queueFile_, maxQueueFileBytes, true);
    if (file.outcome == BoundedFileRead::Outcome::absent)
        return;
    if (file.outcome != BoundedFileRead::Outcome::read) {
        queueFileProblem_ = file.problem;
        // Written whole as a regular file again: appending to a FIFO would block.
        rewriteOnStart_ = file.outcome == BoundedFileRead::Outcome::refused;
        return;
    }
    QByteArray bytes = std::move(file.bytes);
    if (file.cut) {
        // The newest events are at the end; the first line read is likely a part of one.
        bytes.remove(0, bytes.indexOf('\n') + 1);
        rewriteOnStart_ = true;
    }
    // One event a line; an earlier version kept one JSON array.
    if (bytes.trimmed().startsWith('[')) {
        rewriteOnStart_ = true;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (doc.isArray()) {
            for (const QJsonValue& v : doc.array())
                if (v.isObject())
                    queue_.append(v.toObject());
        } else {
            queueFileProblem_ = error.errorString();
        }
        return;
    }
    // Only the newest maxQueued lines are decoded: a huge queue is cut to its cap here, not at the next send.
    QList<QByteArrayView> lines;
    qsizetype end = bytes.size();
    qsizetype older = file.cut ? 1 : 0;
    while (end > 0) {
        const qsizetype start = bytes.lastIndexOf('\n', end - 1) + 1;
        const QByteArrayView line = QByteArrayView(bytes).sliced(start, end - start).trimmed();
        if (!line.isEmpty()) {
            if (lines.size() < maxQueued)
                lines.prepend(line);
            else
                ++older;
        }
        end = start - 1;
    }
    if (older > 0) {
        droppedOnLoad_ = int(older);
        rewriteOnStart_ = true;
    }
    int damaged = 0;
    for (const QByteArrayView line : std::as_const(lines)) {
        const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray());
        if (doc.isObject())
            queue_.append(doc.object());
        else
            ++damaged; // a line cut by a crash mid-write, or damage
    }
    if (damaged) {
        queueFileProblem_ = QStringLiteral("%1 damaged line(s) left out").arg(damaged);
        rewriteOnStart_ = true;
    }
}

void AnalyticsTransport::send(const QJsonObject& event) {
    queue_.append(event);
    if (queue_.size() > maxQueued) {
        // The oldest events go, but not those of the batch on its way; a batch's worth more than needed,
        // so that the file is rewritten once per hundred events, not at each.
        const qsizetype keep = inFlight_ ? inFlightCount_ : 0;
        const qsizetype excess =
            std::min<qsizetype>(queue_.size() - (maxQueued - maxBatch), queue_.size() - keep);
        QJsonArray kept;
        for (qsizetype i = 0; i < queue_.size(); ++i)
            if (i < keep || i >= keep + excess)
                kept.append(queue_.at(i));
        queue_ = kept;
        persist();
        emit eventsDropped(int(excess));
    } else {
        append(event);
    }
    if (!inFlight_ && !timer_.isActive())
        scheduleFlush(batchDelayMs_);
}

void AnalyticsTransport::scheduleFlush(int ms) {
    timer_.start(ms);
}

void AnalyticsTransport::append(const QJsonObject& event) {
    QDir().mkpath(QFileInfo(queueFile_).absolutePath());
    QFile file(queueFile_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n');
    file.close();
    QFile::setPermissions(queueFile_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void AnalyticsTransport::persist() {
    QDir().mkpath(QFileInfo(queueFile_).absolutePath());
    QSaveFile file(queueFile_);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const QJsonValue& v : std::as_const(queue_))
        file.write(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact) + '\n');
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
    inFlightCount_ = count;
    QNetworkReply* reply = nam_->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [this, reply, count] {
        reply->deleteLater();
        QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        onBatchDone(count, status.isValid() ? status.toInt() : 0, reply->errorString());
    });
}

void AnalyticsTransport::onBatchDone(int count, int status, const QString& error) {
    inFlight_ = false;
    inFlightCount_ = 0;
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
