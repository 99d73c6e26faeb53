#pragma once

#include <QByteArray>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class QNetworkDiskCache;

namespace velmora {

// The application's picture download and cache: every picture is kept on disk by its address, whatever
// the server's cache headers say, and served from there afterwards, also offline. One shared store;
// Qt Quick's Image reaches it through the factory, C++ through the shared access manager.
class ImageCache {
public:
    static ImageCache& shared();
    explicit ImageCache(const QString& directory);
    ~ImageCache();

    struct Entry {
        QByteArray data;
        QByteArray contentType;
    };
    // Any thread.
    std::optional<Entry> cached(const QUrl& url);
    void store(const QUrl& url, const QByteArray& data, const QByteArray& contentType);
    void clear();
    QString directory() const { return directory_; }

    // The main thread's access manager over this store.
    QNetworkAccessManager* networkAccessManager();
    // For a QML engine: each loading thread gets its own manager over the same store.
    QQmlNetworkAccessManagerFactory* qmlFactory();

private:
    QString directory_;
    QMutex mutex_;
    std::unique_ptr<QNetworkDiskCache> disk_;
    QNetworkAccessManager* mainManager_ = nullptr;
    std::unique_ptr<QQmlNetworkAccessManagerFactory> factory_;
};

// An access manager whose GET requests for pictures are answered from the store when it has them, and
// whose downloads are put into it.
class ImageNetworkAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    ImageNetworkAccessManager(ImageCache& cache, QObject* parent = nullptr);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData = nullptr) override;

private:
    ImageCache& cache_;
};

} // namespace velmora
