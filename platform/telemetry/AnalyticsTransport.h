#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;

namespace velmora::platform {

// Sends analytics events to an HTTP endpoint in the form {"api_key": ..., "events": [...]}, in batches.
// Every event is appended to a queue file (one JSON object a line) before it is sent and leaves it only
// when the endpoint has taken it, so nothing is lost across a failure or a restart; failed batches are sent
// again later. The file is written whole only when a batch leaves it. The queue holds at most maxQueued
// events: beyond that the oldest are dropped, and said so. Lives on the thread that made it (the main
// thread).
class AnalyticsTransport : public QObject {
    Q_OBJECT
public:
    AnalyticsTransport(QUrl endpoint, QString apiKey, QString queueFile, QObject* parent = nullptr);
    ~AnalyticsTransport() override;

    // Queues one event; it goes out with the next batch.
    void send(const QJsonObject& event);
    // Sends what is queued now, unless a batch is already on its way.
    void flush();

    int pendingCount() const { return int(queue_.size()); }
    void setBatchDelay(int ms) { batchDelayMs_ = ms; }
    static constexpr int maxBatch = 100;
    static constexpr int maxQueued = 10000;
    // Why the queue file found at start could not be read (whole); empty when it could or was absent.
    QString queueFileProblem() const { return queueFileProblem_; }
    // A queue file beyond this is read from its end only; anything but a regular file is not read at all.
    static constexpr qint64 maxQueueFileBytes = 16 * 1024 * 1024;
    // How many of the oldest events found at start were left out to keep the cap (at least, when the file
    // was read from its end only).
    int droppedOnLoad() const { return droppedOnLoad_; }

signals:
    void delivered(int count);
    void deliveryFailed(const QString& reason);
    // The queue was full: this many of the oldest events were dropped.
    void eventsDropped(int count);

private:
    void load();
    void append(const QJsonObject& event);
    void persist();
    void scheduleFlush(int ms);
    void onBatchDone(int count, int status, const QString& error);

    QUrl endpoint_;
    QString apiKey_;
    QString queueFile_;
    QJsonArray queue_;
    QNetworkAccessManager* nam_;
    QTimer timer_;
    bool inFlight_ = false;
    int inFlightCount_ = 0;
    QString queueFileProblem_;
    int droppedOnLoad_ = 0;
    bool rewriteOnStart_ = false;
    int batchDelayMs_ = 500;
    int retryDelayMs_ = 1000;
};

} // namespace velmora::platform
