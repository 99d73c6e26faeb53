#include "CaptureBarHost.h"
#include "TestGallery.h"

#include "app/mainwindow/CameraVM.h"
#include "app/mainwindow/PhotoCapture.h"
#include "app/mainwindow/VideoCapture.h"
#include "platform/avfoundation/MediaMerger.h"
#include "platform/foundation/Folders.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/webcamera/WebCameraFixture.h"

#include <QFileInfo>
#include <QSignalSpy>

inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace velmora::test {
namespace {

// The camera area as the capture bar sees it: the page, the photo and the video capture.
class CaptureHost : public RecordingBarHost {
public:
    WebView* webView = nullptr;
    GalleryServiceProtocol* gallery = nullptr;
    VideoCapture* video = nullptr;
    void makePhoto() override {
        RecordingBarHost::makePhoto();
        PhotoCapture::makePhoto(webView, gallery);
    }
    void toggleVideoRecording() override {
        RecordingBarHost::toggleVideoRecording();
        video->toggleVideoRecording();
    }
};

// The stand-in's camera page in a window with the capture bar under it, a private PipeWire with a
// microphone, and the gallery in this process's own Documents folder.
class CaptureFlowTest : public WebCameraTest {
protected:
    static void SetUpTestSuite() {
        pipewire = new PipeWireFixture;
        if (!pipewire->start() || !pipewire->startMicrophone())
            ADD_FAILURE() << pipewire->lastError().toStdString();
    }
    static void TearDownTestSuite() {
        delete pipewire;
        pipewire = nullptr;
    }

    void SetUp() override {
        WebCameraTest::SetUp();
        CaptureHooks::reset();
        auto& h = CaptureHooks::shared();
        h.realUser = [] { return true; };
        h.showAlert = [this](const QString& text) { captureAlerts << text; };
        h.showNotice = [this](const QString& text) { captureAlerts << text; };
        h.showPermissionAlert = [this](const QString& message, const QString&) {
            permissionAlerts << message;
        };
        h.trackProductEvent = [this](const QString& event, qint64) { events << event; };
        h.lastSelectedProductId = [] { return qint64(0); };
        h.showSavingSheet = [this](QWidget*, const QString& text) { sheet << "show " + text; };
        h.setSavingSheetText = [this](const QString& text) { sheet << "text " + text; };
        h.closeSavingSheet = [this] { sheet << QStringLiteral("close"); };
        h.log = [this](CaptureHooks::LogStatus, const QObject*, int, const char*, const QString& message) {
            captureLogs << message;
        };
        QDir(TestGallery::folder()).removeRecursively();
    }
    void TearDown() override {
        delete bar;
        delete video;
        WebCameraTest::TearDown();
        CaptureHooks::reset();
    }

    // The page with the bar under it, the page loaded.
    void showCameraArea() {
        startAndWaitForPage();
        window->resize(960, 620);
        bar = new HUDBottomView(window);
        bar->setGeometry(0, 540, 960, 80);
        bar->show();
        video = new VideoCapture([] { return std::make_unique<GalleryService>(); });
        video->setWebView(view);
        QObject::connect(video, &VideoCapture::recordingRefused, bar, &HUDBottomView::rollBackRecording);
        host.webView = view;
        host.gallery = &gallery;
        host.video = video;
        bar->delegate = &host;
        ASSERT_TRUE(waitFor([&] { return barItem(bar, QStringLiteral("videoButton")) != nullptr; }));
    }

    void recordVideo(int timerSeconds) {
        bar->selectTimer(timerSeconds);
        QSignalSpy finished(video, &VideoCapture::videoFinished);
        ASSERT_TRUE(clickBarItem(bar, QStringLiteral("videoButton")));
        ASSERT_TRUE(waitFor([&] { return video->isRecordingVideo; }, 30000));
        ASSERT_TRUE(waitFor([&] { return js("window.velmoraStandin.recordedBytes > 2000").toBool(); },
                            pageTimeoutMs));
        // Three ticks of the recording clock reach the bar.
        const QString started = bar->videoRecordingTime();
        ASSERT_TRUE(waitFor(
            [&] { return bar->videoRecordingTime() > started && bar->videoRecordingTime() >= "00:00:03"; },
            30000))
            << bar->videoRecordingTime().toStdString();
        ASSERT_TRUE(clickBarItem(bar, QStringLiteral("videoButton")));
        ASSERT_TRUE(waitFor([&] { return bar->hudState() == HUDBottomView::HUDState::normal; }));
        ASSERT_TRUE(finished.wait(scaledTimeout(180000)) || finished.size() == 1);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_TRUE(finished.first().at(0).toBool())
            << finished.first().at(1).toString().toStdString() << "\n"
            << captureLogs.join('\n').toStdString();

        const QStringList videos = TestGallery::files(QStringLiteral("*.mp4"));
        ASSERT_EQ(videos.size(), 1);
        const QString path = QDir(TestGallery::folder()).filePath(videos.first());
        const platform::MediaMerger::MediaInfo info = platform::MediaMerger::inspect(path);
        EXPECT_EQ(info.container, QStringLiteral("video/quicktime"));
        EXPECT_TRUE(info.streamCaps.contains(QStringLiteral("video/x-h264")))
            << info.streamCaps.join(',').toStdString();
        EXPECT_TRUE(info.streamCaps.contains(QStringLiteral("audio/mpeg")))
            << info.streamCaps.join(',').toStdString();
        // The page's canvas recording under Xvfb holds less picture time than was recorded; the sound,
        // seconds long, is cut at the picture's end (slack: the AAC encoder's priming and last frame, and
        // the recording's last picture, whose length the muxer guesses from a frame rate Xvfb slows down).
        const double soundRecorded =
            platform::MediaMerger::inspect(
                QDir(platform::Folders::documents()).filePath(CameraVM::audioFileName))
                .audioDuration;
        EXPECT_GT(soundRecorded, 2.5);
        EXPECT_GT(info.videoDuration, 0.05);
        EXPECT_GT(info.audioDuration, 0.05);
        EXPECT_LE(info.audioDuration, info.videoDuration + 0.25)
            << "sound " << info.audioDuration << " s, picture " << info.videoDuration << " s, recorded sound "
            << soundRecorded << " s";
        // The preview sits beside it: PNG data under the ".jpg" name.
        const QString preview = QString(path).replace(QLatin1String(".mp4"), QLatin1String(".jpg"));
        QImage picture;
        ASSERT_TRUE(picture.load(preview));
        EXPECT_EQ(picture.width(), 1280);

        EXPECT_EQ(sheet, (QStringList{"show Saving video...", "text Merging tracks...", "close"}));
        ASSERT_TRUE(waitFor([&] { return !captureAlerts.isEmpty(); }));
        EXPECT_EQ(
            captureAlerts,
            QStringList{"Video is saved to the gallery\n(to the right from Lookvault - top of the sidebar)"});
        EXPECT_EQ(count(QStringLiteral("updateGallery")), 1);
        EXPECT_EQ(events, QStringList{"desktop_ARvideo"});
    }

    static inline PipeWireFixture* pipewire = nullptr;
    CaptureHost host;
    GalleryService gallery;
    HUDBottomView* bar = nullptr;
    VideoCapture* video = nullptr;
    QStringList captureAlerts;
    QStringList permissionAlerts;
    QStringList events;
    QStringList sheet;
    QStringList captureLogs;
};

TEST_F(CaptureFlowTest, PhotosWithAndWithoutCountdownLandInTheGallery) {
    showCameraArea();
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("photoButton")));
    ASSERT_TRUE(waitFor([&] { return captureAlerts.size() == 1; }, 30000));
    EXPECT_EQ(captureAlerts.first(), QStringLiteral("Photo saved to gallery (on your right)"));
    EXPECT_EQ(TestGallery::files(QStringLiteral("*.jpg")).size(), 1);

    bar->selectTimer(3);
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("photoButton")));
    ASSERT_TRUE(waitFor([&] { return bar->countdownRunning(); }));
    // Nothing is taken before the countdown ends.
    EXPECT_EQ(TestGallery::files(QStringLiteral("*.jpg")).size(), 1);
    ASSERT_TRUE(waitFor([&] { return captureAlerts.size() == 2; }, 30000));
    const QStringList photos = TestGallery::files(QStringLiteral("*.jpg"));
    ASSERT_EQ(photos.size(), 2);
    for (const QString& name : photos) {
        QImage photo(QDir(TestGallery::folder()).filePath(name));
        EXPECT_EQ(photo.width(), 1280) << name.toStdString();
    }
    EXPECT_EQ(events, (QStringList{"desktop_ARphoto", "desktop_ARphoto"}));
    EXPECT_TRUE(host.calls.contains(QStringLiteral("showTimerLabel 1")));
}

TEST_F(CaptureFlowTest, VideoWithSoundLandsInTheGalleryAsH264AndAac) {
    showCameraArea();
    recordVideo(0);
}

TEST_F(CaptureFlowTest, VideoWithSoundAfterACountdownLandsInTheGallery) {
    showCameraArea();
    recordVideo(3);
    EXPECT_EQ(host.calls.mid(0, 4),
              (QStringList{"showTimerLabel 3", "showTimerLabel 2", "showTimerLabel 1", "hideTimerLabel"}));
}

TEST_F(CaptureFlowTest, ARefusedMicrophoneRollsTheBarBackAndNothingRecords) {
    showCameraArea();
    CaptureHooks::shared().microphoneStatus = [] { return QStringLiteral("denied"); };
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("videoButton")));
    ASSERT_TRUE(waitFor([&] { return permissionAlerts.size() == 1; }));
    EXPECT_EQ(permissionAlerts.first(),
              QStringLiteral("Microphone access denied. Turn on microphone in system Settings."));
    EXPECT_EQ(bar->hudState(), HUDBottomView::HUDState::normal);
    EXPECT_FALSE(video->isRecordingVideo);
    EXPECT_FALSE(js("window.velmoraStandin.recording").toBool());
    EXPECT_TRUE(sheet.isEmpty());
}

TEST_F(CaptureFlowTest, AFailedMergeKeepsThePageRecordingAndSaysSo) {
    // A recording the merge cannot read: the gallery keeps it as it came.
    const QString source = QDir(platform::Folders::documents()).filePath(WebView::recordingFileName);
    QDir().mkpath(platform::Folders::documents());
    const QByteArray garbage(64 * 1024, '\x5a');
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    CameraVM vm(std::make_unique<GalleryService>());
    QSignalSpy finished(&vm, &CameraVM::finished);
    vm.showSavingProgress();
    vm.awaitRecording(60000);
    ASSERT_TRUE(vm.finishWritingVideo(QUrl::fromLocalFile(source), std::nullopt));
    ASSERT_TRUE(finished.wait(scaledTimeout(60000)) || finished.size() == 1);
    EXPECT_FALSE(finished.first().at(0).toBool());
    const QStringList videos = TestGallery::files(QStringLiteral("*.mp4"));
    ASSERT_EQ(videos.size(), 1);
    QFile kept(QDir(TestGallery::folder()).filePath(videos.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), garbage);
    ASSERT_EQ(captureAlerts.size(), 1);
    EXPECT_TRUE(
        captureAlerts.first().startsWith(QStringLiteral("Couldn't save video to gallery with error: ")));
    EXPECT_EQ(sheet.last(), QStringLiteral("close"));
    // The fallback preview stands in for the page's picture.
    EXPECT_TRUE(QImage(QString(kept.fileName()).replace(".mp4", ".jpg")).width() > 0);
}

TEST_F(CaptureFlowTest, ARecordingThatNeverArrivesTimesOutAndALateOneIsLeftAlone) {
    const QString source = QDir(platform::Folders::documents()).filePath(WebView::recordingFileName);
    QDir().mkpath(platform::Folders::documents());
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not awaited");
    }
    CameraVM vm(std::make_unique<GalleryService>());
    // No recording was stopped: a download is not a gallery video.
    EXPECT_FALSE(vm.finishWritingVideo(QUrl::fromLocalFile(source), std::nullopt));
    EXPECT_TRUE(QFile::exists(source));

    QSignalSpy finished(&vm, &CameraVM::finished);
    vm.showSavingProgress();
    vm.awaitRecording(500);
    ASSERT_TRUE(finished.wait(scaledTimeout(30000)));
    EXPECT_FALSE(finished.first().at(0).toBool());
    EXPECT_EQ(sheet, (QStringList{"show Saving video...", "close"}));
    EXPECT_EQ(captureAlerts, QStringList{"The video recording did not arrive. Please try again."});
    EXPECT_FALSE(vm.finishWritingVideo(QUrl::fromLocalFile(source), std::nullopt));
    EXPECT_TRUE(QFile::exists(source));
    EXPECT_TRUE(TestGallery::files(QStringLiteral("*.mp4")).isEmpty());
}

} // namespace
} // namespace velmora::test
