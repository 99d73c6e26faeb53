#pragma once

#include "app/gallery/GalleryService.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QUrl>

namespace velmora::test {

// Real captures in a real gallery folder: JPEG photos, MP4 videos made by GStreamer with their PNG
// previews, named as the capture code names them.
struct GalleryFiles {
    QString folder;

    explicit GalleryFiles(QString galleryFolder = GalleryService::defaultFolder())
        : folder(std::move(galleryFolder)) {
        QDir(folder).removeRecursively();
    }

    void ensure() const { QDir().mkpath(folder); }

    static QString name(const QString& stamp, qint64 productId, const QString& ext) {
        return stamp + QStringLiteral("_#") + QString::number(productId) + QStringLiteral("#.") + ext;
    }

    static QImage picture(const QColor& color, int w = 320, int h = 240) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(color);
        return image;
    }

    QUrl photo(const QString& stamp, qint64 productId, const QColor& color = Qt::red) const {
        ensure();
        const QString path = folder + QLatin1Char('/') + name(stamp, productId, QStringLiteral("jpg"));
        picture(color).save(path, "JPG");
        return QUrl::fromLocalFile(path);
    }

    // A short real H.264 MP4 and, unless told otherwise, its preview (PNG bytes under the ".jpg" name,
    // as the video capture writes it).
    QUrl video(const QString& stamp, qint64 productId, bool withPreview = true,
               const QColor& color = Qt::blue) const {
        ensure();
        const QString path = folder + QLatin1Char('/') + name(stamp, productId, QStringLiteral("mp4"));
        makeVideo(path);
        if (withPreview) {
            QString preview = path;
            preview.replace(QStringLiteral(".mp4"), QStringLiteral(".jpg"));
            picture(color).save(preview, "PNG");
        }
        return QUrl::fromLocalFile(path);
    }

    // The clip is made once per process and copied: GStreamer takes a moment to start.
    static void makeVideo(const QString& path) {
        static QString clip;
        if (clip.isEmpty() || !QFile::exists(clip)) {
            clip = QDir::tempPath() +
                   QStringLiteral("/velmora-gallery-clip-%1.mp4").arg(QCoreApplication::applicationPid());
            QProcess::execute(
                QStringLiteral("gst-launch-1.0"),
                {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=30"),
                 QStringLiteral("pattern=ball"), QStringLiteral("!"),
                 QStringLiteral("video/x-raw,width=320,height=240,framerate=15/1"), QStringLiteral("!"),
                 QStringLiteral("videoconvert"), QStringLiteral("!"), QStringLiteral("x264enc"),
                 QStringLiteral("!"), QStringLiteral("mp4mux"), QStringLiteral("!"),
                 QStringLiteral("filesink"), QStringLiteral("location=") + clip});
        }
        QFile::remove(path);
        QFile::copy(clip, path);
    }
};

} // namespace velmora::test
