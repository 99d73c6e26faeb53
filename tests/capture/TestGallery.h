#pragma once

#include "app/mainwindow/CaptureGallery.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDateTime>
#include <QDir>

namespace velmora::test {

// The gallery folder as the captures see it, for tests: Documents/Gallery and the gallery's file names.
class TestGallery : public GalleryServiceProtocol {
public:
    static QString folder() {
        return QDir(platform::Folders::documents()).filePath(QStringLiteral("Gallery"));
    }
    static QString name(const char* extension) {
        return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
               QStringLiteral("_#0#.") + QLatin1String(extension);
    }
    static QStringList files(const QString& filter) {
        return QDir(folder()).entryList({filter}, QDir::Files);
    }

    void savePhoto(const QImage& image, Completion completion) override {
        QDir().mkpath(folder());
        const QString path = QDir(folder()).filePath(name("jpg"));
        const bool ok = image.save(path, "JPEG");
        platform::DispatchQueue::main().async([ok, completion] {
            if (completion)
                completion(ok ? Result<bool>::success(true)
                              : Result<bool>::failure(CustomError::custom(QStringLiteral("write failed"))));
            if (ok)
                platform::NotificationCenter::defaultCenter().post(QStringLiteral("updateGallery"));
        });
    }
    std::optional<QList<QUrl>> getFilesUrls() override { return std::nullopt; }
    void deleteFile(const QUrl&, Completion) override {}
    std::optional<QUrl> createVideoUrl() override {
        QDir().mkpath(folder());
        return QUrl::fromLocalFile(QDir(folder()).filePath(name("mp4")));
    }
};

} // namespace velmora::test
