#include "CaptureBarHost.h"
#include "RecordingFixtures.h"
#include "TestGallery.h"

#include "app/mainwindow/capture/CameraVM.h"
#include "app/mainwindow/capture/PhotoCapture.h"
#include "app/mainwindow/capture/VideoCapture.h"
#include "platform/avfoundation/MediaMerger.h"
#include "platform/avfoundation/MicrophoneRecorder.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/Folders.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/webcamera/WebCameraFixture.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QtEndian>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <iostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
        // As in an application that has run a while before the user records: the sound starts with the
        // picture once the recording's plugins are loaded (a test's fresh cache otherwise rescans them all).
        platform::MicrophoneRecorder::warmUp();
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

    // What a capture may leave in Documents after it ended: nothing but the gallery.
    static QStringList scratchLeft() {
        return QDir(platform::Folders::documents()).entryList(CameraVM::scratchFileFilters(), QDir::Files);
    }

    void recordVideo(int timerSeconds, int seconds = 3, bool withSound = true) {
        bar->selectTimer(timerSeconds);
        sheet.clear();
        events.clear();
        captureLogs.clear();
        const int galleryUpdates = count(QStringLiteral("updateGallery"));
        QSignalSpy finished(video, &VideoCapture::videoFinished);
        ASSERT_TRUE(clickBarItem(bar, QStringLiteral("videoButton")));
        ASSERT_TRUE(waitFor([&] { return video->isRecordingVideo; }, 30000));
        ASSERT_TRUE(waitFor([&] { return js("window.velmoraStandin.recordedBytes > 2000").toBool(); },
                            pageTimeoutMs));
        // The ticks of the recording clock reach the bar.
        const QString started = bar->videoRecordingTime();
        const QString until = QStringLiteral("00:00:%1").arg(seconds, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(waitFor(
            [&] { return bar->videoRecordingTime() > started && bar->videoRecordingTime() >= until; }, 60000))
            << bar->videoRecordingTime().toStdString();
        QElapsedTimer stopToSaved;
        stopToSaved.start();
        ASSERT_TRUE(clickBarItem(bar, QStringLiteral("videoButton")));
        ASSERT_TRUE(waitFor([&] { return bar->hudState() == HUDBottomView::HUDState::normal; }));
        ASSERT_TRUE(finished.wait(scaledTimeout(180000)) || finished.size() == 1);
        ASSERT_EQ(finished.size(), 1);
        std::cout << "stop -> saved: " << stopToSaved.elapsed() << " ms for " << seconds << " s recorded"
                  << std::endl;
        EXPECT_TRUE(finished.first().at(0).toBool())
            << finished.first().at(1).toString().toStdString() << "\n"
            << captureLogs.join('\n').toStdString();

        const QStringList videos = TestGallery::files(QStringLiteral("*.mp4"));
        ASSERT_EQ(videos.size(), 1);
        const QString path = QDir(TestGallery::folder()).filePath(videos.first());
        // Listed once: the video, its preview hidden.
        const std::optional<QList<QUrl>> listed = GalleryService().getFilesUrls();
        ASSERT_TRUE(listed.has_value());
        EXPECT_EQ(*listed, QList<QUrl>{QUrl::fromLocalFile(path)});
        // The name says MP4 and the content is one, with H.264 picture and AAC sound.
        const platform::MediaMerger::MediaInfo info = platform::MediaMerger::inspect(path);
        EXPECT_EQ(info.container, QStringLiteral("video/quicktime"));
        EXPECT_TRUE(info.streamCaps.contains(QStringLiteral("video/x-h264")))
            << info.streamCaps.join(',').toStdString();
        EXPECT_EQ(info.streamCaps.contains(QStringLiteral("audio/mpeg")), withSound)
            << info.streamCaps.join(',').toStdString();
        // Picture and sound last as long as the user recorded (slack: the page hears start and stop a
        // moment after the microphone, the AAC encoder's priming, one frame; a loaded machine starts the
        // microphone's first block late, about 5 % of a long recording).
        const double recorded = video->cameraVM->recordedSeconds();
        std::cout << "recorded " << recorded << " s, picture " << info.videoDuration << " s, sound "
                  << info.audioDuration << " s" << std::endl;
        // The clock's ticks may come a little early.
        EXPECT_GE(recorded, seconds - 0.5);
        EXPECT_NEAR(info.videoDuration, recorded, 0.5);
        if (withSound) {
            EXPECT_NEAR(info.audioDuration, recorded, 0.5 + 0.05 * recorded);
        }
        EXPECT_TRUE(scratchLeft().isEmpty()) << scratchLeft().join(',').toStdString();
        // The preview sits beside it: PNG data under the ".jpg" name.
        const QString preview = QString(path).replace(QLatin1String(".mp4"), QLatin1String(".jpg"));
        QImage picture;
        ASSERT_TRUE(picture.load(preview));
        EXPECT_EQ(picture.width(), 1280);

        EXPECT_EQ(sheet, (QStringList{"show Saving video...", "text Merging tracks...", "close"}));
        // A silent video says so.
        const QString said = withSound ? savedText : silentSavedText;
        ASSERT_TRUE(waitFor([&] { return captureAlerts.contains(said); }))
            << captureAlerts.join('|').toStdString();
        EXPECT_EQ(captureAlerts.count(said), 1);
        EXPECT_EQ(captureLogs.filter(QStringLiteral("saved video with sound")).size(), withSound ? 1 : 0);
        EXPECT_EQ(count(QStringLiteral("updateGallery")), galleryUpdates + 1);
        EXPECT_EQ(events, QStringList{"desktop_ARvideo"});
    }

    // A recording whose microphone ran `seconds` by the recording clock, stopped, its sheet shown, waiting
    // for the page's recording.
    std::unique_ptr<CameraVM> stoppedRecording(int seconds) {
        auto vm = std::make_unique<CameraVM>(std::make_unique<GalleryService>());
        const int ticks = count(QStringLiteral("videoRecordingTime"));
        vm->startAudioRecording();
        EXPECT_TRUE(
            waitFor([&] { return count(QStringLiteral("videoRecordingTime")) >= ticks + seconds; }, 60000));
        vm->stopAudioRecording();
        vm->showSavingProgress();
        vm->awaitRecording(scaledTimeout(60000));
        return vm;
    }

    // The page's recording handed over where and as the page hands it: `frames` pictures of VP8 in WebM.
    static QString pageRecording(int frames) {
        QDir().mkpath(platform::Folders::documents());
        const QString source = QDir(platform::Folders::documents()).filePath(WebView::recordingFileName);
        EXPECT_TRUE(writePageRecording(source, frames));
        return source;
    }

    // The one video of the gallery, listed as a video with its preview hidden.
    static QString galleryVideo() {
        const std::optional<QList<QUrl>> listed = GalleryService().getFilesUrls();
        if (!listed || listed->size() != 1) {
            ADD_FAILURE() << "the gallery lists " << (listed ? listed->size() : -1) << " files";
            return {};
        }
        EXPECT_EQ(galleryType(listed->first()), GalleryType::Video);
        return listed->first().toLocalFile();
    }

    static inline const QString savedText =
        QStringLiteral("Video is saved to the gallery\n(to the right from Lookvault - top of the sidebar)");
    static inline const QString silentSavedText =
        savedText + QStringLiteral("\nwithout sound: no microphone could be recorded");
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

// The page shows a known picture; the photo holds it, quarter by quarter.
TEST_F(CaptureFlowTest, APhotoHoldsWhatThePageShowed) {
    showCameraArea();
    js("window.velmoraStandin.pattern = true;");
    ASSERT_TRUE(waitFor(
        [&] {
            const QImage shown = view->pageView()->grab().toImage();
            return !shown.isNull() && shown.pixelColor(shown.width() / 4, shown.height() / 8).red() > 200 &&
                   shown.pixelColor(shown.width() / 4, shown.height() / 8).green() < 60;
        },
        pageTimeoutMs));
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("photoButton")));
    ASSERT_TRUE(waitFor([&] { return captureAlerts.size() == 1; }, 30000));
    const QStringList photos = TestGallery::files(QStringLiteral("*.jpg"));
    ASSERT_EQ(photos.size(), 1);
    const QImage photo(QDir(TestGallery::folder()).filePath(photos.first()));
    ASSERT_FALSE(photo.isNull());
    // The canvas keeps 16:9 across the page's width: its quarters' middles, in the photo's pixels.
    const int w = photo.width();
    const int h = w * 9 / 16;
    struct Spot {
        int x, y;
        QColor colour;
    };
    const std::vector<Spot> spots = {{w / 4, h / 4, Qt::red},
                                     {3 * w / 4, h / 4, Qt::green},
                                     {3 * w / 4, 3 * h / 4, Qt::blue},
                                     {w / 4, 3 * h / 4, Qt::white}};
    for (const Spot& spot : spots) {
        const QColor seen = photo.pixelColor(spot.x, spot.y);
        EXPECT_NEAR(seen.red(), spot.colour.red(), 40) << spot.colour.name().toStdString();
        EXPECT_NEAR(seen.green(), spot.colour.green(), 40) << spot.colour.name().toStdString();
        EXPECT_NEAR(seen.blue(), spot.colour.blue(), 40) << spot.colour.name().toStdString();
    }
    js("window.velmoraStandin.pattern = false;");
}

// A double click on the photo button: two photos of one second, two files, neither replaced.
// A page whose renderer died shows an empty grey view: a photo of it is no photo, and the person is told.
TEST_F(CaptureFlowTest, APhotoOfAPageWhoseRendererDiedSavesNothingAndSaysSo) {
    showCameraArea();
    QStringList notices;
    CaptureHooks::shared().showNotice = [&](const QString& text) { notices << text; };
    QWebEnginePage* page = view->pageView()->page();
    QSignalSpy gone(page, &QWebEnginePage::renderProcessTerminated);
    const qint64 renderer = page->renderProcessPid();
    ASSERT_GT(renderer, 0);
    ASSERT_EQ(::kill(pid_t(renderer), SIGKILL), 0);
    ASSERT_TRUE(gone.wait(scaledTimeout(30000)) || gone.size() == 1);

    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("photoButton")));
    ASSERT_TRUE(waitFor([&] { return !captureAlerts.isEmpty() || !notices.isEmpty(); }, 30000));
    EXPECT_EQ(captureAlerts, QStringList{PhotoCapture::notDrawingText});
    EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
    EXPECT_TRUE(TestGallery::files(QStringLiteral("*")).isEmpty());
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(CaptureFlowTest, TwoPhotosInOneSecondAreTwoFiles) {
    showCameraArea();
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("photoButton")));
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("photoButton")));
    ASSERT_TRUE(waitFor([&] { return captureAlerts.size() == 2; }, 30000));
    EXPECT_EQ(captureAlerts.count(QStringLiteral("Photo saved to gallery (on your right)")), 2);
    const QStringList photos = TestGallery::files(QStringLiteral("*.jpg"));
    EXPECT_EQ(photos.size(), 2) << photos.join(',').toStdString();
    EXPECT_EQ(GalleryService().getFilesUrls()->size(), 2);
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

TEST_F(CaptureFlowTest, AVideoOfTenSecondsKeepsItsLength) {
    showCameraArea();
    recordVideo(0, 10);
}

// No microphone device at all: the video is made without sound, and the user hears so once.
TEST_F(CaptureFlowTest, WithoutAMicrophoneTheVideoHasNoSoundAndTheUserIsToldOnce) {
    ASSERT_TRUE(pipewire->removeMicrophone()) << pipewire->lastError().toStdString();
    struct Restore {
        // The next case records at once: it gets the microphone back as the application sees it. Qt's
        // sound source waits without end for a stream on a device still coming up.
        ~Restore() {
            EXPECT_TRUE(pipewire->addMicrophone()) << pipewire->lastError().toStdString();
            EXPECT_TRUE(
                waitFor([] { return CaptureHooks::shared().microphoneStatus() == "authorized"; }, 60000));
        }
    } restore;
    ASSERT_TRUE(waitFor([] { return CaptureHooks::shared().microphoneStatus() == "noDevice"; }, 60000));
    showCameraArea();
    recordVideo(0, 3, /*withSound=*/false);
    EXPECT_EQ(captureAlerts.count(VideoCapture::noMicrophoneText), 1);
    EXPECT_TRUE(permissionAlerts.isEmpty());

    captureAlerts.clear();
    QDir(TestGallery::folder()).removeRecursively();
    recordVideo(0, 3, /*withSound=*/false);
    EXPECT_EQ(captureAlerts.count(VideoCapture::noMicrophoneText), 0);
}

TEST_F(CaptureFlowTest, ARefusedMicrophoneRollsTheBarBackAndOpensTheConfiguredSetting) {
    showCameraArea();
    QString opened;
    CaptureHooks::shared().showPermissionAlert = [&](const QString& message, const QString& address) {
        permissionAlerts << message;
        opened = address;
    };
    const QString configured =
        platform::AppConfig::shared().string(platform::config::privacyMicrophoneSettings);
    platform::AppConfig::shared().setValue(platform::config::privacyMicrophoneSettings,
                                           QStringLiteral("settings://privacy/microphone"));
    CaptureHooks::shared().microphoneStatus = [] { return QStringLiteral("denied"); };
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("videoButton")));
    ASSERT_TRUE(waitFor([&] { return permissionAlerts.size() == 1; }));
    EXPECT_EQ(permissionAlerts.first(),
              QStringLiteral("Microphone access denied. Turn on microphone in system Settings."));
    EXPECT_EQ(bar->hudState(), HUDBottomView::HUDState::normal);
    EXPECT_FALSE(video->isRecordingVideo);
    EXPECT_FALSE(js("window.velmoraStandin.recording").toBool());
    EXPECT_TRUE(sheet.isEmpty());
    EXPECT_EQ(opened, QStringLiteral("settings://privacy/microphone"));
    platform::AppConfig::shared().setValue(platform::config::privacyMicrophoneSettings, configured);
}

// Recordings the merge cannot make a video of: nothing reaches the gallery, no scratch file stays, the
// user hears why.
TEST_F(CaptureFlowTest, ARecordingThatCannotBeMergedLeavesNothingBehindAndSaysSo) {
    struct Case {
        const char* name;
        QByteArray content;
    };
    const std::vector<Case> cases = {{"not a video", QByteArray(64 * 1024, '\x5a')}, {"empty", QByteArray()}};
    const QString source = QDir(platform::Folders::documents()).filePath(WebView::recordingFileName);
    QDir().mkpath(platform::Folders::documents());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        captureAlerts.clear();
        sheet.clear();
        CameraVM vm(std::make_unique<GalleryService>());
        const QString sound = QDir(platform::Folders::documents()).filePath(vm.audioFileName());
        for (const QString& path : {source, sound}) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        vm.outputSoundURL = QUrl::fromLocalFile(sound);
        QSignalSpy finished(&vm, &CameraVM::finished);
        vm.showSavingProgress();
        vm.awaitRecording(60000);
        ASSERT_TRUE(vm.finishWritingVideo(QUrl::fromLocalFile(source), std::nullopt));
        ASSERT_TRUE(finished.size() == 1 || finished.wait(60000));
        EXPECT_FALSE(finished.first().at(0).toBool());
        EXPECT_TRUE(QDir(TestGallery::folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_TRUE(scratchLeft().isEmpty()) << scratchLeft().join(',').toStdString();
        ASSERT_EQ(captureAlerts.size(), 1);
        EXPECT_TRUE(
            captureAlerts.first().startsWith(QStringLiteral("Couldn't save video to gallery with error: ")));
        EXPECT_EQ(sheet.last(), QStringLiteral("close"));
    }
}

// The microphone's stream comes when the sound server links it, which can take many seconds on a loaded
// machine: the start holds no one while it waits, and the stream is given up only at its time (here never
// linked, as no session manager runs), with nothing left behind.
TEST_F(CaptureFlowTest, AMicrophoneStreamNoOneLinksIsWaitedForAndThenGivenUp) {
    pipewire->stopSessionManager();
    ASSERT_TRUE(QDir().mkpath(platform::Folders::documents()));
    const QString path = QDir(platform::Folders::documents()).filePath(QStringLiteral("refused.wav"));
    {
        // Stopped before it came: nothing was recorded, and nothing is left. The stop does not wait for
        // the server's answer to the stream it was asked for (half a minute): that stream is still there.
        platform::MicrophoneRecorder recorder;
        QSignalSpy refusals(&recorder, &platform::MicrophoneRecorder::refused);
        ASSERT_TRUE(recorder.start(path));
        ASSERT_TRUE(PipeWireFixture::waitForNode(QStringLiteral("VELMORA camera")));
        recorder.stop();
        EXPECT_TRUE(PipeWireFixture::list(QStringLiteral("Node")).contains(QLatin1String("VELMORA camera")));
        EXPECT_EQ(refusals.count(), 1);
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    platform::MicrophoneRecorder recorder;
    QSignalSpy refusals(&recorder, &platform::MicrophoneRecorder::refused);
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(recorder.start(path));
    EXPECT_TRUE(recorder.isRecording());
    // Not refused means the stream was linked: the graph then says by whom.
    const int refusalMs =
        int(std::chrono::milliseconds(platform::MicrophoneRecorder::refusalTimeout).count());
    ASSERT_TRUE(waitFor([&] { return refusals.count() > 0; }, 2 * refusalMs))
        << "links:\n"
        << PipeWireFixture::list(QStringLiteral("Link")).toStdString() << "clients:\n"
        << PipeWireFixture::list(QStringLiteral("Client")).toStdString();
    EXPECT_GE(std::chrono::steady_clock::now() - asked, platform::MicrophoneRecorder::refusalTimeout);
    EXPECT_EQ(refusals.count(), 1);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(QFileInfo::exists(path));
    // Back as a login session would have it: the session manager, then the microphone plugged in again.
    ASSERT_TRUE(pipewire->startSessionManager()) << pipewire->lastError().toStdString();
    ASSERT_TRUE(pipewire->removeMicrophone() && pipewire->addMicrophone())
        << pipewire->lastError().toStdString();
    ASSERT_TRUE(waitFor(
        [] {
            return platform::MicrophoneRecorder::authorizationStatus() ==
                   platform::MicrophoneRecorder::AuthorizationStatus::authorized;
        },
        60000));
    ASSERT_TRUE(recorder.start(path));
    ASSERT_TRUE(waitFor([&] { return recorder.bytesWritten() > 4096; }, 60000));
    recorder.stop();
    EXPECT_EQ(refusals.count(), 1);
    EXPECT_GT(QFileInfo(path).size(), 4096 + 44);
    QFile::remove(path);
}

// The microphone may come some seconds after the user pressed record (a slow look-up of the device on a
// loaded machine, over ten seconds under the sanitizers): the sound covers the recording from the moment it
// began, silent until the first sound, so it keeps time with the picture.
TEST_F(CaptureFlowTest, TheSoundCoversTheRecordingFromTheMomentItBegan) {
    ASSERT_TRUE(QDir().mkpath(platform::Folders::documents()));
    const QString path = QDir(platform::Folders::documents()).filePath(QStringLiteral("late.wav"));
    for (const int lateSeconds : {3, 12}) {
        SCOPED_TRACE(lateSeconds);
        const auto began = std::chrono::steady_clock::now() - std::chrono::seconds(lateSeconds);
        platform::MicrophoneRecorder recorder;
        ASSERT_TRUE(recorder.start(path, began));
        ASSERT_TRUE(waitFor([&] { return recorder.bytesWritten() > 4096; }, 60000));
        recorder.stop();
        const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const double seconds = platform::MediaMerger::inspect(path).audioDuration;
        EXPECT_GT(seconds, span - 1.0) << seconds << " s of sound over " << span << " s";
        EXPECT_LE(seconds, span + 0.5) << seconds << " s of sound over " << span << " s";
        QFile::remove(path);
    }
}

// A sound server too busy to answer (a loaded machine) does not hold the stop, so the page is told to stop
// when the user did, and the sound recorded until then is all in the file, which is closed at once.
TEST_F(CaptureFlowTest, AStopDoesNotWaitForABusySoundServer) {
    ASSERT_TRUE(QDir().mkpath(platform::Folders::documents()));
    const QString path = QDir(platform::Folders::documents()).filePath(QStringLiteral("busy.wav"));
    const auto began = std::chrono::steady_clock::now();
    platform::MicrophoneRecorder recorder;
    ASSERT_TRUE(recorder.start(path, began));
    ASSERT_TRUE(waitFor([&] { return recorder.bytesWritten() > 4096; }, 60000));
    pipewire->holdSoundService(true);
    // The server is let go on once the stop has returned, or after a long while if the stop waits for it.
    std::promise<void> stopped;
    bool stopWaited = false;
    std::thread server([&, returned = stopped.get_future()] {
        stopWaited =
            returned.wait_for(std::chrono::milliseconds(scaledTimeout(20000))) == std::future_status::timeout;
        pipewire->holdSoundService(false);
    });
    recorder.stop();
    stopped.set_value();
    const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    server.join();
    EXPECT_FALSE(stopWaited) << "the stop waited for the sound server";
    EXPECT_FALSE(recorder.isRecording());
    const double seconds = platform::MediaMerger::inspect(path).audioDuration;
    EXPECT_GT(seconds, span - 1.0) << seconds << " s of sound over " << span << " s";
    EXPECT_LE(seconds, span + 0.5) << seconds << " s of sound over " << span << " s";
    QFile::remove(path);
}

// The writing held up for a while (a loaded machine, a slow disk): the microphone's sound of that time is
// lost, but silence takes its place, so the sound still covers the whole recording, whether it goes on
// afterwards or stops at once (the sound not handed over by then is silence at the end).
TEST_F(CaptureFlowTest, SoundLostWhileTheWritingWasHeldUpIsSilenceInItsPlace) {
    ASSERT_TRUE(QDir().mkpath(platform::Folders::documents()));
    // Sixteen-bit samples at the microphone's own rate and channels: the recording's format.
    const QAudioFormat native = QMediaDevices::defaultAudioInput().preferredFormat();
    ASSERT_GT(native.sampleRate() * native.channelCount(), 0);
    const double bytesPerSecond = native.sampleRate() * native.channelCount() * 2;
    for (const bool goesOn : {true, false}) {
        SCOPED_TRACE(goesOn ? "goes on after the hold" : "stops right after the hold");
        // A pipe that is not read for a while holds up the writing as a stalled disk would.
        const QString path = QDir(platform::Folders::documents()).filePath(QStringLiteral("held.wav"));
        ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        const auto began = std::chrono::steady_clock::now();
        platform::MicrophoneRecorder recorder;
        ASSERT_TRUE(recorder.start(path, began));
        std::atomic<bool> holdUp{false};
        std::atomic<qint64> received{0};
        QByteArray last; // the end of the file: the header written when it closed
        std::thread drain([&] {
            char buffer[65536];
            for (;;) {
                const ssize_t n = holdUp ? -1 : ::read(reader, buffer, sizeof buffer);
                if (n > 0) {
                    received += n;
                    last = (last + QByteArray(buffer, int(n))).right(44);
                } else if (n == 0)
                    return; // the recorder closed the file
                else if (holdUp || errno == EAGAIN)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                else
                    return;
            }
        });
        auto since = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        };
        auto behind = [&] { return since() - double(received) / bytesPerSecond; };
        // Unread, the pipe fills within a third of a second, and the writing waits until it is read again.
        // (No assertion while the reader runs: it must be ended first.)
        bool held = waitFor([&] { return received > 4096; });
        if (held) {
            holdUp = true;
            held = waitFor([&] { return behind() > 2.0; });
            holdUp = false;
        }
        // Read again, the sound catches up with the time.
        const bool caughtUp = !goesOn || (held && waitFor([&] { return behind() < 0.5; }));
        const double untilStop = since();
        recorder.stop();
        const double untilStopped = since();
        drain.join();
        ::close(reader);
        QFile::remove(path);
        ASSERT_TRUE(held);
        // Two headers: the second one is appended, as a pipe cannot be rewound.
        const double seconds = double(received - 88) / bytesPerSecond;
        EXPECT_TRUE(caughtUp) << seconds << " s of sound over " << untilStop << " s";
        EXPECT_GT(seconds, untilStop - 0.6) << seconds << " s of sound over " << untilStop << " s";
        EXPECT_LE(seconds, untilStopped + 0.5) << seconds << " s of sound over " << untilStopped << " s";
        // The file says the microphone's own format, in which the sound was counted.
        ASSERT_EQ(last.size(), 44);
        EXPECT_EQ(qFromLittleEndian<quint32>(last.constData() + 24), quint32(native.sampleRate()));
        EXPECT_EQ(qFromLittleEndian<quint16>(last.constData() + 22), quint16(native.channelCount()));
    }
}

// A recording started while the one before still waits for its merge: each keeps its own microphone file,
// and the end of the first removes its own scratch files only.
TEST_F(CaptureFlowTest, OverlappingRecordingsKeepTheirOwnMicrophoneFiles) {
    const QString source = QDir(platform::Folders::documents()).filePath(WebView::recordingFileName);
    CameraVM first(std::make_unique<GalleryService>());
    first.startAudioRecording();
    ASSERT_TRUE(waitFor([&] { return first.audioEngine->bytesWritten() > 4096; }, 60000));
    first.stopAudioRecording();
    ASSERT_TRUE(first.outputSoundURL.has_value());
    const QString firstSound = first.outputSoundURL->toLocalFile();
    const QByteArray firstBytes = [&] {
        QFile f(firstSound);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_GT(firstBytes.size(), 4096);

    CameraVM second(std::make_unique<GalleryService>());
    second.startAudioRecording();
    ASSERT_TRUE(second.outputSoundURL.has_value());
    const QString secondSound = second.outputSoundURL->toLocalFile();
    EXPECT_NE(secondSound, firstSound);
    for (const QString& path : {firstSound, secondSound})
        EXPECT_TRUE(QDir::match(CameraVM::scratchFileFilters(), QFileInfo(path).fileName()))
            << path.toStdString();
    ASSERT_TRUE(waitFor([&] { return second.audioEngine->bytesWritten() > 4096; }, 60000));
    // The first recording's sound is as it was while the second one records.
    {
        QFile f(firstSound);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), firstBytes);
    }

    // The first one ends (its page recording is no video): its files go, the second's stay.
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, '\x5a'));
    }
    QSignalSpy finished(&first, &CameraVM::finished);
    first.awaitRecording(60000);
    ASSERT_TRUE(first.finishWritingVideo(QUrl::fromLocalFile(source), std::nullopt));
    // The page hands the second recording over under the same name while the first is still at work.
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the second recording");
    }
    ASSERT_TRUE(finished.size() == 1 || finished.wait(60000));
    EXPECT_TRUE(QFile::exists(source));
    QFile::remove(source);
    EXPECT_FALSE(QFile::exists(firstSound));
    EXPECT_TRUE(QFile::exists(secondSound));
    second.stopAudioRecording();
    EXPECT_GT(QFileInfo(secondSound).size(), 4096);
    QFile::remove(secondSound);
}

// The page drew its last picture long before the stop (a page held back while an alert was open): the
// merge makes an MP4 as long as the recording, the last picture held, and does not wait for more.
TEST_F(CaptureFlowTest, APageRecordingShorterThanTheRecordingBecomesAFullLengthMp4) {
    const std::unique_ptr<CameraVM> vm = stoppedRecording(3);
    ASSERT_GE(vm->recordedSeconds(), 2.5);
    // Half a second of pictures for three seconds of recording.
    const QString source = pageRecording(15);
    QSignalSpy finished(vm.get(), &CameraVM::finished);
    ASSERT_TRUE(vm->finishWritingVideo(QUrl::fromLocalFile(source), std::nullopt));
    ASSERT_TRUE(finished.size() == 1 || finished.wait(scaledTimeout(120000)));
    ASSERT_TRUE(finished.first().at(0).toBool()) << captureLogs.join('\n').toStdString();
    EXPECT_EQ(finished.first().at(1).toString(), QString());

    const QString path = galleryVideo();
    ASSERT_TRUE(path.endsWith(QLatin1String(".mp4"))) << path.toStdString();
    const platform::MediaMerger::MediaInfo info = platform::MediaMerger::inspect(path);
    EXPECT_EQ(info.container, QStringLiteral("video/quicktime"));
    EXPECT_TRUE(info.streamCaps.contains(QStringLiteral("video/x-h264")))
        << info.streamCaps.join(',').toStdString();
    EXPECT_NEAR(info.videoDuration, vm->recordedSeconds(), 0.5);
    // Every picture of the recording's length plays, the held one included.
    EXPECT_GE(decodedPictures(path), int(vm->recordedSeconds() * 30) - 15);
    EXPECT_TRUE(captureAlerts.isEmpty()) << captureAlerts.join('\n').toStdString();
    EXPECT_EQ(sheet, (QStringList{"show Saving video...", "text Merging tracks...", "close"}));
    EXPECT_TRUE(scratchLeft().isEmpty()) << scratchLeft().join(',').toStdString();
}

// The merge runs beside the window: what the window has to do while it merges is done while it merges,
// not after it.
TEST_F(CaptureFlowTest, TheWindowsEventsAreHandledWhileAVideoMerges) {
    const std::unique_ptr<CameraVM> vm = stoppedRecording(1);
    // Ten seconds of pictures: seconds of work for the merge, a moment for the window.
    const QString source = pageRecording(300);
    QSignalSpy merged(vm.get(), &CameraVM::mergeFinished);
    // The merge's output is written at its very end.
    const auto outputWritten = [] {
        const QDir documents(platform::Folders::documents());
        for (const QFileInfo& file : documents.entryInfoList({QStringLiteral("temp_video-*")}, QDir::Files))
            if (file.size() > 0)
                return true;
        return false;
    };
    // Queued before the merge starts: a merge that held the main thread has written its output by the time
    // this runs.
    std::optional<bool> mergingWhenHandled;
    QMetaObject::invokeMethod(
        vm.get(), [&] { mergingWhenHandled = vm->isBusy() && merged.isEmpty() && !outputWritten(); },
        Qt::QueuedConnection);
    ASSERT_TRUE(vm->finishWritingVideo(QUrl::fromLocalFile(source), std::nullopt));
    ASSERT_TRUE(waitFor([&] { return mergingWhenHandled.has_value(); }));
    EXPECT_TRUE(*mergingWhenHandled);
    ASSERT_TRUE(merged.size() == 1 || merged.wait(scaledTimeout(120000)));
    EXPECT_TRUE(merged.first().at(0).toBool()) << captureLogs.join('\n').toStdString();
}

// A merge that cannot be made, be it one that hangs or one that cannot start: the page's recording goes
// into the gallery as the WebM it is, playable, and the user hears why it is no MP4.
TEST_F(CaptureFlowTest, ARecordingThatCannotBeMergedIsKeptAsItsOwnContainerAndSaysSo) {
    struct Case {
        const char* name;
        bool stuckDecoder;
        const char* missingElement;
        QString error;
    };
    const std::vector<Case> cases = {
        {"a decoder that hangs", true, nullptr, QStringLiteral("the media pipeline stopped making progress")},
        {"no H.264 encoder", false, "x264enc",
         QStringLiteral("a GStreamer element of the merge is missing (x264enc, mp4mux?)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(TestGallery::folder()).removeRecursively();
        captureAlerts.clear();
        sheet.clear();
        const std::unique_ptr<CameraVM> vm = stoppedRecording(1);
        const QString source = pageRecording(30);
        // A hung merge is given up after a short stillness here; the application waits half a minute.
        vm->mergeStallTimeoutMs = scaledTimeout(3000);
        QSignalSpy finished(vm.get(), &CameraVM::finished);
        {
            std::optional<StuckVideoDecoder> stuck;
            if (c.stuckDecoder)
                stuck.emplace();
            std::optional<MissingElement> missing;
            if (c.missingElement) {
                missing.emplace(c.missingElement);
                ASSERT_TRUE(missing->removed());
            }
            ASSERT_TRUE(vm->finishWritingVideo(QUrl::fromLocalFile(source), std::nullopt));
            ASSERT_TRUE(finished.size() == 1 || finished.wait(scaledTimeout(120000)));
            if (c.stuckDecoder) {
                EXPECT_GT(StuckVideoDecoder::framesTaken(), 0);
            }
        }
        // Stored, with the merge's error.
        EXPECT_TRUE(finished.first().at(0).toBool());
        EXPECT_EQ(finished.first().at(1).toString(), c.error);
        EXPECT_EQ(captureAlerts, QStringList{CameraVM::keptRecordingText(QStringLiteral("webm"), c.error)});
        EXPECT_EQ(sheet.last(), QStringLiteral("close"));

        const QString path = galleryVideo();
        ASSERT_TRUE(path.endsWith(QLatin1String(".webm"))) << path.toStdString();
        EXPECT_EQ(platform::MediaMerger::sniffContainer(path), QStringLiteral("video/webm"));
        EXPECT_TRUE(platform::MediaMerger::inspect(path).streamCaps.contains(QStringLiteral("video/x-vp8")));
        // Its preview beside it, hidden from the listing.
        QImage preview;
        EXPECT_TRUE(preview.load(galleryPreviewUrl(QUrl::fromLocalFile(path)).toLocalFile()));
        // It plays: all 30 pictures of the page's recording decode.
        EXPECT_EQ(decodedPictures(path), 30);
        EXPECT_TRUE(scratchLeft().isEmpty()) << scratchLeft().join(',').toStdString();
    }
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
