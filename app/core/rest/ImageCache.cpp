/*
 * Keeps downloaded pictures on disk and answers GET requests from there. ImageNetworkAccessManager
 * looks up each http or https GET in the ImageCache: a hit comes back as a CachedReply, a miss
 * goes to the network and a good answer is stored once it finishes. The application's own manager
 * and those made for QML share one disk cache, so lookups, writes and clearing hold the same
 * mutex.
 */
#include "app/core/rest/ImageCache.h"

#include <QDateTime>
#include <QDir>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTimer>
#include <cstring>

namespace velmora {

namespace {

// A finished answer read from the store.
class CachedReply : public QNetworkReply {
public:
    CachedReply(const QNetworkRequest& request, ImageCache::Entry entry, QObject* parent)
        : QNetworkReply(parent), data_(std::move(entry.data)) {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        setHeader(QNetworkRequest::ContentTypeHeader, entry.contentType);
        // entry.data has already been moved into data_, so the size has to come from data_.
        setHeader(QNetworkRequest::ContentLengthHeader, data_.size());
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        setAttribute(QNetworkRequest::SourceIsFromCacheAttribute, true);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setFinished(true);
        // Told after the caller connected, as a network answer would be.
        QTimer::singleShot(0, this, [this] {
            emit metaDataChanged();
            emit downloadProgress(data_.size(), data_.size());
            emit readyRead();
            emit finished();
        });
    }
    // The whole answer is in memory from the start, so there is no transfer to stop.
    void abort() override {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        // The base class adds what QIODevice holds in its own buffer, such as bytes that were
        // peeked at.
        return data_.size() - offset_ + QNetworkReply::bytesAvailable();
    }

protected:
    qint64 readData(char* out, qint64 max) override {
        // With 10 bytes, offset_ at 8 and max 4, n is 2 and offset_ becomes 10. The next call gets
        // n = 0 and returns -1, the end of the data.
        const qint64 n = qMin(max, qint64(data_.size()) - offset_);
        if (n <= 0)
            return -1;
        std::memcpy(out, data_.constData() + offset_, size_t(n));
        offset_ += n;
        return n;
    }

private:
    QByteArray data_;
    qint64 offset_ = 0;
};

// The QML engine may call create from several threads, and a network manager works only in its own
// thread, so each call makes a new manager over the same cache.
class Factory : public QQmlNetworkAccessManagerFactory {
public:
    explicit Factory(ImageCache& cache) : cache_(cache) {}
    QNetworkAccessManager* create(QObject* parent) override {
        return new ImageNetworkAccessManager(cache_, parent);
    }

private:
    ImageCache& cache_;
};

} // namespace

ImageCache& ImageCache::shared() {
    // Never deleted, so managers that still hold a reference to it while the program exits do not
    // lose it.
    static ImageCache* cache = new ImageCache(
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/pictures"));
    return *cache;
}

ImageCache::ImageCache(const QString& directory) : directory_(directory) {
    QDir().mkpath(directory_);
    disk_ = std::make_unique<QNetworkDiskCache>();
    disk_->setCacheDirectory(directory_);
    // 268,435,456 bytes; beyond that QNetworkDiskCache removes old files by itself.
    disk_->setMaximumCacheSize(256LL * 1024 * 1024);
}

ImageCache::~ImageCache() = default;

std::optional<ImageCache::Entry> ImageCache::cached(const QUrl& url) {
    QMutexLocker lock(&mutex_);
    // The caller owns the device that data() returns. Its content is read in full under the lock,
    // so the entry no longer depends on the file afterwards.
    std::unique_ptr<QIODevice> device(disk_->data(url));
    if (!device)
        return std::nullopt;
    Entry entry;
    entry.data = device->readAll();
    for (const auto& [name, value] : disk_->metaData(url).rawHeaders()) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            entry.contentType = value;
    }
    return entry;
}

void ImageCache::store(const QUrl& url, const QByteArray& data, const QByteArray& contentType) {
    QNetworkCacheMetaData meta;
    meta.setUrl(url);
    meta.setSaveToDisk(true);
    meta.setLastModified(QDateTime::currentDateTimeUtc());
    // Only the content type is kept, the one header that cached() looks for.
    meta.setRawHeaders({{"Content-Type", contentType}});
    QMutexLocker lock(&mutex_);
    // Null when the disk cache does not take the entry; the picture is then simply not stored.
    QIODevice* device = disk_->prepare(meta);
    if (!device)
        return;
    device->write(data);
    // Completes the entry and hands the device back to the disk cache, so it must not be used or
    // deleted after this.
    disk_->insert(device);
}

void ImageCache::clear() {
    QMutexLocker lock(&mutex_);
    disk_->clear();
}

QNetworkAccessManager* ImageCache::networkAccessManager() {
    // Made without the lock and bound to the thread that asks first, so call this from one thread
    // only.
    if (!mainManager_)
        mainManager_ = new ImageNetworkAccessManager(*this);
    return mainManager_;
}

QQmlNetworkAccessManagerFactory* ImageCache::qmlFactory() {
    QMutexLocker lock(&mutex_);
    if (!factory_)
        factory_ = std::make_unique<Factory>(*this);
    return factory_.get();
}

ImageNetworkAccessManager::ImageNetworkAccessManager(ImageCache& cache, QObject* parent)
    : QNetworkAccessManager(parent), cache_(cache) {}

QNetworkReply* ImageNetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                        QIODevice* outgoingData) {
    const QString scheme = request.url().scheme();
    // Uploads and other schemes, such as local files, bypass the store.
    if (op != GetOperation || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    if (auto entry = cache_.cached(request.url()))
        return new CachedReply(request, std::move(*entry), this);

    QNetworkRequest fresh(request);
    fresh.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = QNetworkAccessManager::createRequest(op, fresh, outgoingData);
    ImageCache* cache = &cache_;
    // Connected before the caller's own handler, so the bytes are still unread here.
    connect(reply, &QNetworkReply::finished, reply, [reply, cache] {
        // Only a plain 200 is stored, which is also the status that CachedReply reports for every
        // hit.
        if (reply->error() != QNetworkReply::NoError ||
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return;
        // peek leaves the bytes in the reply for the caller to read.
        const QByteArray bytes = reply->peek(reply->bytesAvailable());
        if (!bytes.isEmpty())
            cache->store(reply->url(), bytes,
                         reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    });
    return reply;
}

} // namespace velmora
