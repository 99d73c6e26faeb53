#include "app/gallery/GalleryFullScreenView.h"
#include "app/gallery/GalleryView.h"
#include "platform/foundation/Folders.h"
#include "tests/gallery/GalleryFiles.h"
#include "tests/gallery/GalleryHost.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtEndian>
#include <gtest/gtest.h>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class GalleryViewer : public ::testing::Test {
protected:
    void SetUp() override { QDir(platform::Folders::downloads()).removeRecursively(); }
    void TearDown() override {
        if (viewer())
            viewer()->close();
    }

    void show() {
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, scaledTimeout(5000)));
        ASSERT_TRUE(waitFor([&] { return host.view->quickWidget()->rootObject() != nullptr; }));
    }
    GalleryFullScreenView* viewer() const { return host.view ? host.view->fullScreenView() : nullptr; }
    GalleryFullScreenVM* vvm() const { return viewer()->viewModel(); }
    QQuickWidget* vquick() const { return viewer()->quickWidget(); }
    QQuickItem* vitem(const QString& name) const { return quickItem(vquick(), name); }
    QObject* player() const {
        return vquick()->rootObject()->findChild<QObject*>(QStringLiteral("galleryPlayer"));
    }

    // Opens the viewer by a click on the cell's picture, as a person does.
    void openOn(const QUrl& url) {
        QQuickItem* cell = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (QQuickItem* c : findItems(host.view->quickWidget()->rootObject(), "galleryCell"))
                if (c->property("fileUrl").toUrl() == url && opensOnClick(c))
                    cell = c;
            return cell != nullptr;
        }));
        clickItem(host.view->quickWidget(), findItem(cell, "galleryCellPicture"));
        ASSERT_TRUE(waitFor([&] { return viewer() && viewer()->isVisible(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer(), scaledTimeout(5000)));
        ASSERT_TRUE(waitFor([&] { return vquick()->rootObject() != nullptr; }));
    }

    // A key pressed in the viewer as a person presses it: with the viewer the active window. Its arrow keys
    // are shortcuts of that window, which answer only while it is active, and other test programs on the
    // same display take the activation at any time: it is taken back first. Qt's idea of the active window
    // changes only between events, so it still holds when the key is delivered.
    void press(Qt::Key key) {
        ASSERT_TRUE(waitFor([&] {
            if (QApplication::activeWindow() != viewer())
                viewer()->activateWindow();
            return QApplication::activeWindow() == viewer();
        })) << "the viewer never became the active window";
        QTest::keyClick(viewer(), key);
    }

    // Videos play while the application is active, and other test programs on the same display may
    // take the focus: the viewer is brought to the front at each look.
    bool playing() const {
        viewer()->activateWindow();
        QObject* p = player();
        return p && p->property("playbackState").toInt() == int(QMediaPlayer::PlayingState) &&
               p->property("position").toLongLong() > 0;
    }

    GalleryFiles files;
    GalleryHost host;
};

} // namespace

TEST_F(GalleryViewer, StepsThroughCapturesAndPlaysVideos) {
    const QUrl newest = files.photo("2026-04-01 12:00:09", 9, QColor("#d9534f"));
    const QUrl video = files.video("2026-04-01 12:00:08", 12, true, QColor("#5b8def"));
    const QUrl oldest = files.photo("2026-04-01 12:00:07", 3, QColor("#f0ad4e"));
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_NO_FATAL_FAILURE(openOn(video));
    EXPECT_TRUE(host.view->viewModel()->showPreview());
    EXPECT_EQ(vvm()->currentUrl(), video);
    EXPECT_EQ(vvm()->allUrl(), (QList<QUrl>{newest, video, oldest}));

    ASSERT_TRUE(waitFor([&] { return playing(); })) << "the video loops in the viewer";
    EXPECT_EQ(player()->property("loops").toInt(), int(QMediaPlayer::Infinite));
    EXPECT_EQ(player()->property("source").toUrl(), video);
    viewer()->grab().save(screenshotPath("gallery-viewer-video.png"));

    struct Step {
        const char* button;
        QUrl current;
        bool previousEnabled, nextEnabled;
    };
    for (const Step& step :
         {Step{"viewerNextButton", oldest, true, false}, Step{"viewerNextButton", oldest, true, false},
          Step{"viewerPreviousButton", video, true, true}, Step{"viewerPreviousButton", newest, false, true},
          Step{"viewerPreviousButton", newest, false, true}}) {
        clickItem(vquick(), vitem(step.button));
        EXPECT_EQ(vvm()->currentUrl(), step.current) << step.button;
        EXPECT_EQ(vitem("viewerPreviousButton")->isEnabled(), step.previousEnabled);
        EXPECT_EQ(vitem("viewerNextButton")->isEnabled(), step.nextEnabled);
    }
    // On a photo the player rests and the picture shows.
    ASSERT_TRUE(waitFor([&] { return vitem("viewerPhoto")->isVisible(); }));
    EXPECT_NE(player()->property("playbackState").toInt(), int(QMediaPlayer::PlayingState));
    viewer()->grab().save(screenshotPath("gallery-viewer.png"));

    // A thumbnail picks its capture; the video plays again through the same player.
    QObject* samePlayer = player();
    QList<QQuickItem*> thumbs;
    for (QQuickItem* t : vitem("viewerStrip")->property("contentItem").value<QQuickItem*>()->childItems())
        if (t->isVisible() && t->property("fileUrl").isValid())
            thumbs << t;
    std::sort(thumbs.begin(), thumbs.end(), [](QQuickItem* a, QQuickItem* b) { return a->x() < b->x(); });
    ASSERT_EQ(thumbs.size(), 3);
    clickItem(vquick(), thumbs.at(1));
    EXPECT_EQ(vvm()->currentUrl(), video);
    ASSERT_TRUE(waitFor([&] { return playing(); }));
    EXPECT_EQ(player(), samePlayer);

    clickItem(vquick(), vitem("viewerCloseButton"));
    ASSERT_TRUE(waitFor([&] { return !host.view->viewModel()->showPreview(); }));
}

TEST_F(GalleryViewer, MovingFromVideoToVideoKeepsPlayingThroughTheSamePlayer) {
    const QUrl first = files.video("2026-04-01 12:00:09", 1);
    const QUrl second = files.video("2026-04-01 12:00:08", 2);
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_NO_FATAL_FAILURE(openOn(first));
    ASSERT_TRUE(waitFor([&] { return playing(); }));
    QObject* samePlayer = player();
    clickItem(vquick(), vitem("viewerNextButton"));
    EXPECT_EQ(vvm()->currentUrl(), second);
    ASSERT_TRUE(waitFor([&] { return player()->property("source").toUrl() == second && playing(); }));
    EXPECT_EQ(player(), samePlayer);
}

namespace {

// How a kept video is made: an MP4 of the recordings (BT.709 of limited range), and a WebM as the web
// engine's recorder makes one of a page that draws with transparency (VP8, which declares no colours of its
// own, with an alpha channel: GStreamer decodes it to a format with alpha, which the viewer converts too).
struct VideoKind {
    const char* name;
    const char* ending;
    const char* encode;
    int index;          // a name of its own in the gallery
    bool alpha = false; // `encode` gives VP8 frames (IVF), written with an opaque alpha channel as WebM
};

// The frames of an IVF file, in order.
std::vector<QByteArray> ivfFrames(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray d = file.readAll();
    std::vector<QByteArray> frames;
    if (d.size() < 32)
        return frames;
    qsizetype at = qFromLittleEndian<quint16>(d.constData() + 6);
    while (at + 12 <= d.size()) {
        const qsizetype length = qFromLittleEndian<quint32>(d.constData() + at);
        if (at + 12 + length > d.size())
            break;
        frames.push_back(d.mid(at + 12, length));
        at += 12 + length;
    }
    return frames;
}

QByteArray ebml(quint32 id, const QByteArray& payload) {
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (!out.isEmpty() || (id >> shift) & 0xff)
            out += char((id >> shift) & 0xff);
    out += char(0x01); // the size in eight bytes
    for (int shift = 48; shift >= 0; shift -= 8)
        out += char((quint64(payload.size()) >> shift) & 0xff);
    return out + payload;
}

QByteArray ebmlUint(quint32 id, quint64 value) {
    QByteArray bytes;
    do {
        bytes.prepend(char(value & 0xff));
        value >>= 8;
    } while (value);
    return ebml(id, bytes);
}

// A WebM of VP8 frames at 15 a second, each with the frame of its alpha channel beside it, as Matroska
// keeps alpha (a BlockAdditional of each block).
bool writeAlphaWebm(const std::vector<QByteArray>& colour, const std::vector<QByteArray>& alpha, QSize size,
                    const QString& path) {
    if (colour.empty() || colour.size() != alpha.size())
        return false;
    constexpr int frameMs = 1000 / 15;
    QByteArray blocks = ebmlUint(0xE7, 0); // the cluster's time
    for (size_t i = 0; i < colour.size(); ++i) {
        const auto ms = qint16(i * frameMs);
        QByteArray block =
            QByteArray(1, char(0x81)) + char(quint16(ms) >> 8) + char(ms & 0xff) + char(0) + colour[i];
        QByteArray group = ebml(0xA1, block);
        // A frame that is not a key frame refers to the one before it.
        if (colour[i].at(0) & 1)
            group += ebml(0xFB, QByteArray(1, char(quint16(-frameMs) >> 8)) + char(quint16(-frameMs) & 0xff));
        group += ebml(0x75A1, ebml(0xA6, ebmlUint(0xEE, 1) + ebml(0xA5, alpha[i])));
        blocks += ebml(0xA0, group);
    }
    const QByteArray header = ebml(
        0x1A45DFA3, ebmlUint(0x4286, 1) + ebmlUint(0x42F7, 1) + ebmlUint(0x42F2, 4) + ebmlUint(0x42F3, 8) +
                        ebml(0x4282, "webm") + ebmlUint(0x4287, 4) + ebmlUint(0x4285, 2));
    const QByteArray info =
        ebml(0x1549A966, ebmlUint(0x2AD7B1, 1000000) + ebml(0x4D80, "test") + ebml(0x5741, "test"));
    const QByteArray video = ebml(0xE0, ebmlUint(0xB0, size.width()) + ebmlUint(0xBA, size.height()) +
                                            ebmlUint(0x53C0, 1)); // AlphaMode: the blocks carry alpha
    const QByteArray track =
        ebml(0xAE, ebmlUint(0xD7, 1) + ebmlUint(0x73C5, 1) + ebmlUint(0x83, 1) + ebml(0x86, "V_VP8") +
                       ebmlUint(0x23E383, quint64(frameMs) * 1000000) + video);
    const QByteArray file =
        header + ebml(0x18538067, info + ebml(0x1654AE6B, track) + ebml(0x1F43B675, blocks));
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(file) == file.size();
}

void PrintTo(const VideoKind& kind, std::ostream* out) {
    *out << kind.name;
}

// A video of known colours: an orange ground with a square of its own colour in each corner, and the
// file's own colours as GStreamer decodes it.
struct ColouredVideo {
    static constexpr QSize size{1280, 720};
    static constexpr int corner = 96;
    QImage decoded;

    bool make(const QString& path, const VideoKind& kind) {
        QTemporaryDir work;
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(QColor(253, 132, 2));
        QPainter painter(&picture);
        const std::vector<std::pair<QPoint, QColor>> corners = {
            {{0, 0}, QColor(0, 170, 70)},
            {{size.width() - corner, 0}, QColor(40, 90, 230)},
            {{0, size.height() - corner}, QColor(220, 40, 170)},
            {{size.width() - corner, size.height() - corner}, QColor(120, 220, 240)}};
        for (const auto& [at, colour] : corners)
            painter.fillRect(QRect(at, QSize(corner, corner)), colour);
        painter.end();
        const QString png = work.filePath("picture.png"), frame = work.filePath("frame.png");
        // Its preview beside it, as the video capture writes one (PNG bytes under the ".jpg" name).
        QString preview = path;
        preview.replace(QStringLiteral(".") + QLatin1String(kind.ending), QStringLiteral(".jpg"));
        if (!picture.save(png) || !picture.save(preview, "PNG"))
            return false;
        auto gst = [](const QString& pipeline) {
            return QProcess::execute(
                       QStringLiteral("sh"),
                       {QStringLiteral("-c"), QStringLiteral("gst-launch-1.0 -q ") + pipeline}) == 0;
        };
        const QString encoded = kind.alpha ? work.filePath("colour.ivf") : path;
        if (!gst(QStringLiteral("filesrc location='%1' ! pngdec ! imagefreeze num-buffers=30 ! "
                                "video/x-raw,framerate=15/1 ! videoconvert ! "
                                "%3 ! filesink location='%2'")
                     .arg(png, encoded, QLatin1String(kind.encode))))
            return false;
        if (kind.alpha) {
            // An opaque alpha channel: its own VP8 stream, whose luma is the alpha.
            const QString raw = work.filePath("alpha.yuv"), alpha = work.filePath("alpha.ivf");
            QFile plane(raw);
            const qsizetype lumaSize = qsizetype(size.width()) * size.height();
            if (!plane.open(QIODevice::WriteOnly) ||
                plane.write(QByteArray(lumaSize, char(255))) != lumaSize ||
                plane.write(QByteArray(lumaSize / 2, char(128))) != lumaSize / 2)
                return false;
            plane.close();
            if (!gst(QStringLiteral(
                         "filesrc location='%1' ! rawvideoparse format=i420 width=%3 height=%4 "
                         "framerate=15/1 ! imagefreeze num-buffers=30 ! video/x-raw,framerate=15/1 ! "
                         "vp8enc deadline=1 ! avmux_ivf ! filesink location='%2'")
                         .arg(raw, alpha)
                         .arg(size.width())
                         .arg(size.height())) ||
                !writeAlphaWebm(ivfFrames(encoded), ivfFrames(alpha), size, path))
                return false;
        }
        if (!gst(QStringLiteral("filesrc location='%1' ! decodebin ! videoconvert ! pngenc snapshot=true ! "
                                "filesink location='%2'")
                     .arg(path, frame)))
            return false;
        decoded = QImage(frame).convertToFormat(QImage::Format_RGB32);
        return decoded.size() == size;
    }

    // The middle of the ground and of each corner, as parts of the frame.
    static std::vector<QPointF> marks() {
        const double cx = (corner / 2.0) / size.width(), cy = (corner / 2.0) / size.height();
        return {{0.5, 0.5}, {cx, cy}, {1 - cx, cy}, {cx, 1 - cy}, {1 - cx, 1 - cy}};
    }
};

} // namespace

// A video plays whole, as photos show (no edge cut off), in the colours of its file: each corner's square
// and the orange ground come out as GStreamer decodes them.
class GalleryViewerVideo : public GalleryViewer, public ::testing::WithParamInterface<VideoKind> {};

TEST_P(GalleryViewerVideo, PlaysAVideoWholeInItsOwnColours) {
    files.ensure();
    const QString path =
        files.folder + "/" + GalleryFiles::name("2026-06-01 10:00:01", GetParam().index, GetParam().ending);
    ColouredVideo video;
    ASSERT_TRUE(video.make(path, GetParam()));
    const QUrl url = QUrl::fromLocalFile(path);
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_NO_FATAL_FAILURE(openOn(url));
    ASSERT_TRUE(waitFor([&] { return playing(); }, 120000));
    QQuickItem* output = nullptr;
    ASSERT_TRUE(waitFor([&] {
        output = vitem("playerViewOutput");
        if (!output || !output->isVisible())
            return false;
        auto* sink = output->property("videoSink").value<QVideoSink*>();
        return sink && sink->videoFrame().isValid();
    }));

    // Fit: inside the output, one side touching it, the frame's own shape.
    // (The output works its painted area out from the frames' size once they come.)
    ASSERT_TRUE(waitFor([&] {
        const QRectF painted = output->property("contentRect").toRectF();
        return !painted.isEmpty() && qAbs(painted.width() / painted.height() - 16.0 / 9.0) < 0.02;
    })) << output->property("contentRect").toRectF().width()
        << "x" << output->property("contentRect").toRectF().height();
    const QRectF content = output->property("contentRect").toRectF();
    EXPECT_GE(content.left(), -0.5);
    EXPECT_GE(content.top(), -0.5);
    EXPECT_LE(content.right(), output->width() + 0.5);
    EXPECT_LE(content.bottom(), output->height() + 0.5);
    EXPECT_TRUE(qAbs(content.width() - output->width()) < 1 || qAbs(content.height() - output->height()) < 1);

    // What the person sees against what the file holds.
    const QImage seen = vquick()->grabFramebuffer();
    viewer()->grab().save(
        screenshotPath(QStringLiteral("gallery-viewer-video-whole-%1.png").arg(GetParam().ending)));
    const qreal ratio = seen.width() / qreal(vquick()->width());
    for (const QPointF& mark : ColouredVideo::marks()) {
        const QPointF inFrame(mark.x() * content.width(), mark.y() * content.height());
        const QPoint onScreen = (output->mapToScene(content.topLeft() + inFrame) * ratio).toPoint();
        const QColor shown = seen.pixelColor(onScreen);
        const QColor file = video.decoded.pixelColor(
            QPointF(mark.x() * ColouredVideo::size.width(), mark.y() * ColouredVideo::size.height())
                .toPoint());
        SCOPED_TRACE(QStringLiteral("at %1,%2: shown %3, file %4")
                         .arg(mark.x())
                         .arg(mark.y())
                         .arg(shown.name(), file.name())
                         .toStdString());
        EXPECT_LE(qAbs(shown.red() - file.red()), 10);
        EXPECT_LE(qAbs(shown.green() - file.green()), 10);
        EXPECT_LE(qAbs(shown.blue() - file.blue()), 10);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kept, GalleryViewerVideo,
    ::testing::Values(
        VideoKind{"Mp4", "mp4", "video/x-raw,format=I420,colorimetry=bt709 ! x264enc ! mp4mux", 1},
        VideoKind{"WebM", "webm", "video/x-raw,format=I420 ! vp8enc deadline=1 ! avmux_ivf", 2, true},
        VideoKind{"RawAyuv", "mkv", "video/x-raw,format=AYUV ! matroskamux", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Another program takes the focus: the display's keyboard focus goes to no window of this one.
static void focusElsewhere() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11 && x11->connection());
    xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_NONE, XCB_NONE, XCB_CURRENT_TIME);
    xcb_flush(x11->connection());
}

TEST_F(GalleryViewer, LeavingTheApplicationPausesTheVideoAndComingBackPlaysIt) {
    const QUrl video = files.video("2026-04-01 12:00:09", 1);
    files.photo("2026-04-01 12:00:08", 2);
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_NO_FATAL_FAILURE(openOn(video));
    ASSERT_TRUE(waitFor([&] { return playing(); }, 120000));

    // The player's states are taken as they come: a pause and the play after it can both fall between two
    // looks of a loaded machine.
    auto* samePlayer = qobject_cast<QMediaPlayer*>(player());
    ASSERT_TRUE(samePlayer);
    std::optional<qint64> pausedAt;
    QObject::connect(samePlayer, &QMediaPlayer::playbackStateChanged, samePlayer,
                     [&](QMediaPlayer::PlaybackState state) {
                         if (state == QMediaPlayer::PausedState && !pausedAt)
                             pausedAt = samePlayer->position();
                     });
    ASSERT_NO_FATAL_FAILURE(focusElsewhere());
    // (Another program on the display may have taken the focus already.)
    if (samePlayer->playbackState() == QMediaPlayer::PausedState && !pausedAt)
        pausedAt = samePlayer->position();
    ASSERT_TRUE(waitFor([&] { return pausedAt.has_value(); }, 120000))
        << "application state " << int(QGuiApplication::applicationState());

    // Back in front, it plays on from where it stopped, through the same player.
    ASSERT_TRUE(waitFor([&] { return playing() && samePlayer->position() != *pausedAt; }, 120000));
    EXPECT_EQ(player(), samePlayer);
    EXPECT_EQ(vvm()->currentUrl(), video);
}

TEST_F(GalleryViewer, CopiesAndDeletesTheCurrentCapture) {
    const QUrl newest = files.video("2026-04-01 12:00:09", 31);
    const QUrl photo = files.photo("2026-04-01 12:00:05", 5);
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_NO_FATAL_FAILURE(openOn(photo));
    NoticeLog notices(
        vvm(), &GalleryFullScreenVM::showSavedAlertChanged, [&] { return vvm()->showSavedAlert(); },
        [&] { return vitem("savedMediaAlertText"); });

    // Held up past its own 3.5 s while the test works with it, which can take longer on a loaded machine.
    vvm()->setNoticeDurations({.saved = std::chrono::hours(1)});
    clickItem(vquick(), vitem("viewerDownloadButton"));
    ASSERT_TRUE(waitFor([&] { return vvm()->showSavedAlert(); }));
    ASSERT_EQ(notices.changes.size(), 1u);
    EXPECT_EQ(notices.changes.front().text, "PHOTO SAVED");
    EXPECT_TRUE(QFileInfo::exists(platform::Folders::downloads() + "/" + photo.fileName()));
    ASSERT_TRUE(waitFor([&] { return noticeInPlace(vquick()); }));
    viewer()->grab().save(screenshotPath("gallery-viewer-saved-notice.png"));
    // Moving on leaves the notice as it was made.
    clickItem(vquick(), vitem("viewerPreviousButton"));
    EXPECT_EQ(vvm()->currentUrl(), newest);
    EXPECT_EQ(vitem("savedMediaAlertText")->property("text").toString(), "PHOTO SAVED");
    clickItem(vquick(), vitem("savedMediaAlertClose"));
    ASSERT_TRUE(waitFor([&] { return !vvm()->showSavedAlert(); }));

    // At its own time, 3.5 s after the copy, the notice ends.
    vvm()->setNoticeDurations({});
    QElapsedTimer sinceCopy;
    sinceCopy.start();
    clickItem(vquick(), vitem("viewerDownloadButton"));
    ASSERT_TRUE(waitFor([&] { return notices.changes.size() == 4; }, 60000));
    EXPECT_EQ(notices.changes.at(2).text, "VIDEO SAVED");
    EXPECT_FALSE(notices.changes.at(3).shown);
    // (Qt's coarse timers may end up to 5% early.)
    EXPECT_GE(notices.changes.at(3).atMs - sinceCopy.msecsSinceReference(), 3500 * 95 / 100);

    clickItem(vquick(), vitem("viewerDeleteButton"));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = deleteAlert(viewer())) != nullptr; }));
    EXPECT_EQ(box->text(), "This Video will be deleted from your Gallery");
    answerDeleteAlert(box, false);
    ASSERT_TRUE(waitFor([&] { return deleteAlert(viewer()) == nullptr; }));
    EXPECT_TRUE(viewer()->isVisible());
    EXPECT_TRUE(QFileInfo::exists(newest.toLocalFile()));

    clickItem(vquick(), vitem("viewerDeleteButton"));
    ASSERT_TRUE(waitFor([&] { return (box = deleteAlert(viewer())) != nullptr; }));
    answerDeleteAlert(box, true);
    // The sheet closes at once; the grid hears of the deletion.
    ASSERT_TRUE(waitFor([&] { return !host.view->viewModel()->showPreview(); }));
    EXPECT_FALSE(QFileInfo::exists(newest.toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(galleryPreviewUrl(newest).toLocalFile()));
    ASSERT_TRUE(waitFor([&] { return host.view->viewModel()->filesUrls() == QList<QUrl>{photo}; }));
}

TEST_F(GalleryViewer, AnEmptyViewerOffersNothingToCopyOrDelete) {
    // The file the grid chose is gone before the viewer lists the folder.
    GalleryFullScreenView view(new GalleryFullScreenVM(QUrl::fromLocalFile(files.folder + "/gone_#1#.jpg"),
                                                       std::make_shared<GalleryService>()));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QQuickWidget* q = view.quickWidget();
    ASSERT_TRUE(waitFor([&] { return q->rootObject() != nullptr; }));
    EXPECT_FALSE(view.viewModel()->hasCurrent());
    EXPECT_FALSE(quickItem(q, "viewerMedia")->isVisible());
    EXPECT_FALSE(quickItem(q, "viewerPreviousButton")->isVisible());
    EXPECT_FALSE(quickItem(q, "viewerNextButton")->isVisible());

    clickItem(q, quickItem(q, "viewerDownloadButton"));
    clickItem(q, quickItem(q, "viewerDeleteButton"));
    QCoreApplication::processEvents();
    EXPECT_EQ(deleteAlert(&view), nullptr);
    EXPECT_FALSE(view.viewModel()->showSavedAlert());
    EXPECT_FALSE(QDir(platform::Folders::downloads()).exists() &&
                 !QDir(platform::Folders::downloads()).isEmpty());
    view.viewModel()->deleteFile();
    view.viewModel()->savePhotoToDownloads();
    view.viewModel()->next();
    view.viewModel()->previous();
    EXPECT_EQ(view.viewModel()->currentUrlIndex(), 0);
    view.grab().save(screenshotPath("gallery-viewer-empty.png"));
}

TEST_F(GalleryViewer, OpeningOnAFileThatIsGoneShowsTheNewest) {
    const QUrl newest = files.photo("2026-04-01 12:00:09", 9);
    files.photo("2026-04-01 12:00:01", 1);
    GalleryFullScreenVM vm(QUrl::fromLocalFile(files.folder + "/gone_#1#.jpg"),
                           std::make_shared<GalleryService>());
    EXPECT_EQ(vm.currentUrl(), newest);
    vm.selectUrl(QUrl::fromLocalFile("/elsewhere.jpg"));
    EXPECT_EQ(vm.currentUrlIndex(), 0);
}

// The viewer fills the screen and shows the whole photo at once (a wide one and a tall one: neither is
// cropped); the arrow keys step, Escape leaves.
TEST_F(GalleryViewer, FillsTheScreenShowsWholePhotosAndAnswersTheKeys) {
    files.ensure();
    struct Shot {
        QString stamp;
        QSize size;
    };
    const std::vector<Shot> shots = {{"2026-05-01 10:00:02", {1600, 400}},
                                     {"2026-05-01 10:00:01", {300, 900}}};
    QList<QUrl> urls;
    for (const Shot& shot : shots) {
        // A frame of one colour around a picture of another: a crop would lose the frame.
        QImage image(shot.size, QImage::Format_RGB32);
        image.fill(QColor("#00c000"));
        QPainter(&image).fillRect(image.rect().adjusted(8, 8, -8, -8), QColor("#2040e0"));
        const QString path = files.folder + "/" + GalleryFiles::name(shot.stamp, 1, "jpg");
        ASSERT_TRUE(image.save(path, "JPG"));
        urls << QUrl::fromLocalFile(path);
    }
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_NO_FATAL_FAILURE(openOn(urls.first()));
    const QRect screen = viewer()->screen()->availableGeometry();
    ASSERT_TRUE(waitFor([&] { return viewer()->geometry().size() == screen.size(); }))
        << viewer()->width() << "x" << viewer()->height();

    for (int i = 0; i < urls.size(); ++i) {
        SCOPED_TRACE(urls[i].fileName().toStdString());
        ASSERT_TRUE(waitFor([&] { return vvm()->currentUrl() == urls[i]; }));
        QQuickItem* photo = vitem("viewerPhoto");
        ASSERT_TRUE(
            waitFor([&] { return photo->isVisible() && photo->property("paintedWidth").toReal() > 0; }));
        const qreal paintedW = photo->property("paintedWidth").toReal();
        const qreal paintedH = photo->property("paintedHeight").toReal();
        EXPECT_LE(paintedW, photo->width() + 0.5);
        EXPECT_LE(paintedH, photo->height() + 0.5);
        // Fit: one side touches the box, the picture keeps its shape.
        EXPECT_TRUE(qAbs(paintedW - photo->width()) < 1 || qAbs(paintedH - photo->height()) < 1);
        EXPECT_NEAR(paintedW / paintedH, qreal(shots[i].size.width()) / shots[i].size.height(), 0.02);
        // The frame shows on the screen on all four sides.
        const QImage seen = vquick()->grabFramebuffer();
        const QPointF centre = photo->mapToScene(QPointF(photo->width() / 2, photo->height() / 2));
        const qreal ratio = seen.width() / qreal(vquick()->width());
        for (const QPointF& edge : {QPointF(-paintedW / 2 + 3, 0), QPointF(paintedW / 2 - 3, 0),
                                    QPointF(0, -paintedH / 2 + 3), QPointF(0, paintedH / 2 - 3)}) {
            const QColor c = seen.pixelColor(((centre + edge) * ratio).toPoint());
            EXPECT_GT(c.green(), 140) << c.name().toStdString();
            EXPECT_LT(c.blue(), 110) << c.name().toStdString();
        }
        if (i == 0)
            viewer()->grab().save(screenshotPath("gallery-viewer-whole-photo.png"));
        if (i + 1 < urls.size()) {
            ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Right));
        }
    }
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Left));
    ASSERT_TRUE(waitFor([&] { return vvm()->currentUrl() == urls.first(); }));
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Escape));
    ASSERT_TRUE(waitFor([&] { return !viewer() || !viewer()->isVisible(); }));
}
