// A stopped video on its way into the gallery, stage by stage.
//
// BM_StopToArrived: the real web engine on the stand-in's camera page in a shown window, recording its
// canvas; from the stop the application sends to the page to the page's recording handed over on disk with
// its snapshot (arrived), 5 and 10 s recordings. The bare reference, in the same run and the same
// recordings: the page's own recorder from its stop to the finished recording in the page (measured by the
// page), which the hand-over cannot undercut.
//
// BM_StopToListed: through the real capture object (`CameraVM` with the real gallery service): the page's
// recording handed over (arrived), merged with the microphone file into the MP4 (merged), stored under a
// free name with its preview (saved), and found in the gallery's listing (listed). The recordings are made
// like the page's: VP8 in WebM at 1280 x 720, with a WAV of the same length, 5 and 10 s long. The bare
// reference, in the same run and on the same file: a remux of the page's recording (matroskademux !
// matroskamux), the least any merge has to do to read and write it again.
//
// BM_MergeWithPauses: the merge as the capture code calls it, on a recording as a page on a busy machine
// makes it: VP8 with transparency at 1280 x 720, bursts of three pictures with pauses of 2.5 s between, 20
// and 60 s long. The bare reference, in the same run and on the same file: a plain transcode through
// vp8dec to H.264 in MP4 (matroskademux ! vp8dec ! videorate ! x264enc ! mp4mux), without the merge's
// choice of decoder, its held last picture or its reading of the file before.
#include "app/gallery/GalleryService.h"
#include "app/mainwindow/capture/CameraVM.h"
#include "app/mainwindow/capture/CaptureHooks.h"
#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/WebCameraHooks.h"
#include "app/webcamera/WebView.h"
#include "bench/support/BenchFigures.h"
#include "bench/support/BenchProcess.h"
#include "platform/avfoundation/MediaMerger.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/capture/RecordingFixtures.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QWebEnginePage>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace velmora;

namespace {

bool gst(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("gst-launch-1.0"),
                             QStringList{QStringLiteral("-q")} + arguments) == 0;
}

// The page's recording and the microphone's file, `seconds` long, kept in the temporary folder.
bool makeRecording(int seconds, const QString& webm, const QString& wav) {
    const QString frames = QString::number(seconds * 30);
    const QString blocks = QString::number(seconds * 48000 / 1024);
    return gst({"videotestsrc", "num-buffers=" + frames, "pattern=ball", "!",
                "video/x-raw,width=1280,height=720,framerate=30/1", "!", "vp8enc", "deadline=1", "!",
                "webmmux", "!", "filesink", "location=" + webm}) &&
           gst({"audiotestsrc", "num-buffers=" + blocks, "samplesperbuffer=1024", "!",
                "audio/x-raw,rate=48000,channels=2,format=S16LE", "!", "wavenc", "!", "filesink",
                "location=" + wav});
}

double bareRemux(const QString& webm, const QString& out) {
    QElapsedTimer clock;
    clock.start();
    gst({"filesrc", "location=" + webm, "!", "matroskademux", "!", "matroskamux", "!", "filesink",
         "location=" + out});
    return double(clock.nsecsElapsed()) / 1e6;
}

struct Road {
    double merged = 0, saved = 0, listed = 0;
    bool ok = false;
};

// One recording from its hand-over to its line in the gallery's listing.
Road runRoad(const QString& webm, const QString& wav) {
    const QString documents = platform::Folders::documents();
    QDir().mkpath(documents);
    const QString page = QDir(documents).filePath(QStringLiteral("camera-kit-web-recording.mp4"));
    Road road;
    CameraVM vm(std::make_unique<GalleryService>());
    const QString sound = QDir(documents).filePath(vm.audioFileName());
    QFile::remove(page);
    QFile::remove(sound);
    QFile::copy(webm, page);
    QFile::copy(wav, sound);

    vm.outputSoundURL = QUrl::fromLocalFile(sound);
    QElapsedTimer clock;
    bool finished = false;
    QObject::connect(&vm, &CameraVM::mergeFinished, [&](bool) { road.merged = clock.nsecsElapsed() / 1e6; });
    QObject::connect(&vm, &CameraVM::finished, [&](bool saved, const QString&) {
        road.saved = clock.nsecsElapsed() / 1e6;
        road.ok = saved;
        finished = true;
    });
    vm.awaitRecording(600000);
    clock.start();
    vm.finishWritingVideo(QUrl::fromLocalFile(page), std::nullopt);
    test::waitFor([&] { return finished; }, 600000);
    const QString name = vm.outputMovieURL ? vm.outputMovieURL->fileName() : QString();
    test::waitFor(
        [&] {
            const auto listed = GalleryService().getFilesUrls();
            return listed && std::any_of(listed->begin(), listed->end(),
                                         [&](const QUrl& url) { return url.fileName() == name; });
        },
        60000);
    road.listed = clock.nsecsElapsed() / 1e6;
    return road;
}

void BM_StopToListed(benchmark::State& state) {
    const int seconds = int(state.range(0));
    const int rounds = 5;
    const QString tmp = QDir::tempPath();
    const QString webm = tmp + QStringLiteral("/velmora-capture-bench-%1.webm").arg(seconds);
    const QString wav = tmp + QStringLiteral("/velmora-capture-bench-%1.wav").arg(seconds);
    const QString remuxed = tmp + QStringLiteral("/velmora-capture-bench-remux.webm");
    if (!makeRecording(seconds, webm, wav)) {
        state.SkipWithError("GStreamer could not make the recording");
        return;
    }
    CaptureHooks::shared().showAlert = [](const QString&) {};
    std::vector<double> merged, saved, listed, bare;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const Road road = runRoad(webm, wav);
            if (!road.ok) {
                state.SkipWithError("a video was not saved");
                return;
            }
            merged.push_back(road.merged);
            saved.push_back(road.saved - road.merged);
            listed.push_back(road.listed);
            bare.push_back(bareRemux(webm, remuxed));
        }
    }
    const bench::Spread bareSpread = bench::spreadOf(bare);
    std::printf("%d s recording, arrived -> listed, %d rounds:\n", seconds, rounds);
    bench::printBeside("arrived -> merged", bench::spreadOf(merged), bareSpread);
    bench::printBeside("merged -> saved", bench::spreadOf(saved), bareSpread);
    bench::printBeside("arrived -> listed", bench::spreadOf(listed), bareSpread);
    std::fflush(stdout);
    QFile::remove(webm);
    QFile::remove(wav);
    QFile::remove(remuxed);
}

// Bursts of three pictures at 30 a second, one every 2.6 s (pauses of over 2.5 s), for `seconds`.
std::vector<test::DrawnPicture> drawnWithPauses(int seconds) {
    std::vector<test::DrawnPicture> pictures;
    for (int i = 0;; ++i) {
        const int ms = i / 3 * 2600 + i % 3 * 1000 / 30;
        if (ms >= seconds * 1000)
            return pictures;
        pictures.push_back({ms, 16 + i * 7 % 220});
    }
}

double bareTranscode(const QString& webm, const QString& out) {
    QElapsedTimer clock;
    clock.start();
    gst({"filesrc",
         "location=" + webm,
         "!",
         "matroskademux",
         "!",
         "vp8dec",
         "!",
         "videoconvert",
         "!",
         "videorate",
         "!",
         "video/x-raw,format=I420,framerate=30/1",
         "!",
         "x264enc",
         "speed-preset=veryfast",
         "pass=qual",
         "quantizer=20",
         "key-int-max=60",
         "threads=2",
         "bframes=0",
         "!",
         "h264parse",
         "!",
         "mp4mux",
         "faststart=true",
         "!",
         "filesink",
         "location=" + out});
    return double(clock.nsecsElapsed()) / 1e6;
}

void BM_MergeWithPauses(benchmark::State& state) {
    const int seconds = int(state.range(0));
    const int rounds = 3;
    const QString tmp = QDir::tempPath();
    const QString webm = tmp + QStringLiteral("/velmora-capture-bench-pauses-%1.webm").arg(seconds);
    const QString merged = tmp + QStringLiteral("/velmora-capture-bench-pauses.mp4");
    const QString transcoded = tmp + QStringLiteral("/velmora-capture-bench-pauses-bare.mp4");
    if (!test::writeDrawnPageRecording(webm, drawnWithPauses(seconds), /*alpha=*/true, test::PageCodec::vp8,
                                       QSize(1280, 720))) {
        state.SkipWithError("the page-style recording could not be made");
        return;
    }
    std::vector<double> ours, bare;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer clock;
            clock.start();
            const platform::MediaMerger::Outcome outcome = platform::MediaMerger::merge(
                {webm, QString(), merged, false, double(seconds), platform::MediaMerger::defaultStallMs});
            if (!outcome.ok) {
                state.SkipWithError(qPrintable(QStringLiteral("the merge failed: ") + outcome.error));
                return;
            }
            ours.push_back(double(clock.nsecsElapsed()) / 1e6);
            bare.push_back(bareTranscode(webm, transcoded));
        }
    }
    std::printf("%d s page-style recording (VP8 with transparency, pauses of 2.5 s), %d rounds:\n", seconds,
                rounds);
    bench::printBeside("merge (bare: vp8dec transcode)", bench::spreadOf(ours), bench::spreadOf(bare));
    std::fflush(stdout);
    QFile::remove(webm);
    QFile::remove(merged);
    QFile::remove(transcoded);
}

// The web camera's neighbours stay quiet: no analytics, no session, no alerts.
void quietWebCameraHooks() {
    auto& h = WebCameraHooks::shared();
    h.extensionIsActive = [] { return true; };
    h.openInBrowser = [](const QString&) {};
    h.showAlert = [](const QString&) { return true; };
    h.setEffectIsOn = [](bool) {};
    h.trackEventWithTime = [](const QString&, double) {};
    h.trackEvent = [](const QString&) {};
    h.trackProductAnalyticsEvent = [](const QString&, const QVariantMap&) {};
    h.setLensId = [](const QString&) {};
    h.setCurrentProductId = [](qint64) {};
    h.setProductUsageStart = [](double) {};
    h.clearMiniCamIsVisible = [] {};
    h.takeSessionWebView = []() -> NoScrollWebView* { return nullptr; };
    // Only what went wrong, to tell why a run stopped.
    h.log = [](WebCameraHooks::LogStatus status, const QObject*, int, const char*, const QString& message) {
        if (status == WebCameraHooks::LogStatus::internalError || std::getenv("VELMORA_BENCH_VERBOSE"))
            std::fprintf(stderr, "web camera: %s\n", qPrintable(message));
    };
}

QVariant runJs(WebView* view, const QString& script) {
    std::optional<QVariant> result;
    view->pageView()->page()->runJavaScript(script, [&](const QVariant& v) { result = v; });
    test::waitFor([&] { return result.has_value(); }, 60000);
    return result.value_or(QVariant());
}

// The event loop runs on while the page records.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_StopToArrived(benchmark::State& state) {
    const int seconds = int(state.range(0));
    const int rounds = 5;
    test::StandinFixture standin;
    if (!standin.started()) {
        state.SkipWithError("the stand-in did not start");
        return;
    }
    standin.writeConfig();
    platform::AppConfig::shared().reload();
    platform::AppConfig::shared().setValue(platform::config::webcameraSonomaBehaviour,
                                           QStringLiteral("false"));
    platform::DistributedNotificationCenter::shared().setOwnProgram(
        platform::DistributedNotificationCenter::Program::Application);
    auto suite = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
    suite->set(QStringLiteral("webRtcClientId"), QStringLiteral("0b8e5a4c-3f2d-4e71-9a6b-5c1d2e3f4a5b"));
    suite->synchronize();
    quietWebCameraHooks();
    bool lensAsked = false;
    QObject context;
    platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("setFirstProductAsSelectedNotification"), &context,
        [&](const platform::Notification&) { lensAsked = true; });

    QWidget window;
    window.resize(960, 540);
    window.show(); // a hidden page's timers are throttled
    auto* view = new WebView(&window);
    view->setGeometry(0, 0, 960, 540);
    view->show();
    if (!test::waitFor([&] { return view->pageHasLoaded() && lensAsked; }, 120000)) {
        state.SkipWithError("the camera page did not load");
        return;
    }
    QElapsedTimer clock;
    std::optional<double> arrived;
    view->setVideoDownloadedHandler([&](const QUrl&) { arrived = clock.nsecsElapsed() / 1e6; });

    std::vector<double> ours, bare;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            arrived.reset();
            view->startRecordingVideo();
            if (!test::waitFor([&] { return runJs(view, "window.velmoraStandin.recording").toBool(); },
                               60000)) {
                state.SkipWithError("the page did not record");
                return;
            }
            runFor(seconds * 1000);
            clock.start();
            view->stopRecordingVideo();
            if (!test::waitFor([&] { return arrived.has_value(); }, 120000)) {
                state.SkipWithError("the page's recording did not arrive");
                return;
            }
            ours.push_back(*arrived);
            bare.push_back(runJs(view, "window.velmoraStandin.stopToBlobMs").toDouble());
        }
    }
    std::printf("%d s recording from the stand-in page, %d rounds:\n", seconds, rounds);
    bench::printBeside("stop -> page recording arrived (bare: the page's recorder, stop -> recording)",
                       bench::spreadOf(ours), bench::spreadOf(bare));
    std::fflush(stdout);
    platform::NotificationCenter::defaultCenter().removeObservers(&context);
    WebCameraHooks::reset();
}

BENCHMARK(BM_StopToArrived)->Arg(5)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopToListed)->Arg(5)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeWithPauses)->Arg(20)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    test::TestEnvironment::setUp();
    bench::setUpWebEngine();
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    test::TestEnvironment::tearDown();
    return 0;
}
