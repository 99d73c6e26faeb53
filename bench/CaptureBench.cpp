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
//
// BM_CameraPageShownAndRecording: the main window as the application opens it on the stand-in, its camera
// page wearing the first look. Processor time per second of wall time (in % of one core) over a fixed
// window while the page is shown, then while it records through the capture bar's video button: this
// process's main thread, the whole process, and the web engine's helper processes under it. Then the
// page's own frames per second in each recording (its WebM's frames over its length), and the length of
// the MP4 the gallery kept of each video and of its sound beside the time between the taps that started
// and stopped it (five videos of a minute, without and with a microphone: each is kept whole). Beside
// them, this process's threads by name and the widgets that drew, to tell where the time goes. The bare
// reference, in the same process and run, after the window is gone: a plain QWebEngineView alone on screen
// at the same size, the same page address and look, recording through the same page event.
#include "app/core/rest/TokenConvertModel.h"
#include "app/core/rest/UserSessionManager.h"
#include "app/gallery/GalleryService.h"
#include "app/mainwindow/capture/CameraVM.h"
#include "app/mainwindow/capture/CaptureHooks.h"
#include "app/mainwindow/capture/HUDBottomView.h"
#include "app/mainwindow/window/MainInterfaceView.h"
#include "app/mainwindow/window/MainInterfaceViewController.h"
#include "app/shell/MainWindowController.h"
#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/WebCameraHooks.h"
#include "app/webcamera/WebView.h"
#include "bench/support/BenchFigures.h"
#include "bench/support/BenchProcess.h"
#include "platform/appkit/Window.h"
#include "platform/avfoundation/MediaMerger.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/capture/CaptureBarHost.h"
#include "tests/capture/RecordingFixtures.h"
#include "tests/standin/SignInSteps.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <unistd.h>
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

// Processor time, in % of one core, per second of wall time: one sample a second.
struct CpuShares {
    std::vector<double> mainThread, process, helpers;
    // This process's threads by name, in % of one core over the whole window.
    std::map<QString, double> threads;
    double seconds = 0;
};

// Processor seconds of this process's threads, summed by thread name (the web engine's pools share one).
std::map<QString, double> threadsByName() {
    std::map<QString, double> byName;
    const qint64 pid = getpid();
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        // The numbered workers of one pool count as one.
        static const QRegularExpression number(QStringLiteral("[-_:]?\\d+$"));
        QString name = QString::fromUtf8(comm.readAll().trimmed()).remove(number);
        if (tid.toLongLong() == pid)
            name = QStringLiteral("(main thread)");
        byName[name] += bench::threadCpuSeconds(pid, tid.toLongLong());
    }
    return byName;
}

struct CpuReading {
    double wallS = 0, mainThread = 0, process = 0;
    std::map<qint64, double> helpers;

    static CpuReading now(const QElapsedTimer& clock) {
        const qint64 pid = getpid();
        CpuReading r{
            clock.nsecsElapsed() / 1e9, bench::threadCpuSeconds(pid, pid), bench::processCpuSeconds(pid), {}};
        for (qint64 child : bench::descendants(pid))
            r.helpers[child] = bench::processCpuSeconds(child);
        return r;
    }
};

// The event loop runs on (sleeping between events, so the main thread's figure is its own work) while one
// reading is taken each second.
void sampleCpu(int seconds, CpuShares& into) {
    QElapsedTimer clock;
    clock.start();
    CpuReading before = CpuReading::now(clock);
    const std::map<QString, double> threadsBefore = threadsByName();
    const double start = before.wallS;
    for (int i = 0; i < seconds; ++i) {
        runFor(1000);
        const CpuReading after = CpuReading::now(clock);
        const double wall = after.wallS - before.wallS;
        double helpers = 0;
        for (const auto& [pid, cpu] : after.helpers) {
            const auto earlier = before.helpers.find(pid);
            helpers += cpu - (earlier == before.helpers.end() ? 0.0 : earlier->second);
        }
        into.mainThread.push_back(100 * (after.mainThread - before.mainThread) / wall);
        into.process.push_back(100 * (after.process - before.process) / wall);
        into.helpers.push_back(100 * helpers / wall);
        before = after;
    }
    const double wall = before.wallS - start;
    for (const auto& [name, cpu] : threadsByName()) {
        const auto earlier = threadsBefore.find(name);
        into.threads[name] =
            (into.threads[name] * into.seconds +
             100 * std::max(0.0, cpu - (earlier == threadsBefore.end() ? 0.0 : earlier->second))) /
            (into.seconds + wall);
    }
    into.seconds += wall;
}

// The threads that cost the most in either, beside each other.
void printThreads(const char* label, const CpuShares& ours, const CpuShares& bare) {
    std::vector<std::pair<double, QString>> costliest;
    for (const auto& [name, share] : ours.threads) {
        const auto other = bare.threads.find(name);
        costliest.push_back({std::max(share, other == bare.threads.end() ? 0.0 : other->second), name});
    }
    for (const auto& [name, share] : bare.threads)
        if (!ours.threads.count(name))
            costliest.push_back({share, name});
    std::sort(costliest.rbegin(), costliest.rend());
    std::printf("  %s, this process's costliest threads (%% of one core, ours / bare):\n", label);
    for (size_t i = 0; i < std::min<size_t>(8, costliest.size()); ++i) {
        const QString& name = costliest[i].second;
        const auto mine = ours.threads.find(name);
        const auto theirs = bare.threads.find(name);
        std::printf("    %-28s %6.1f / %6.1f\n", qPrintable(name),
                    mine == ours.threads.end() ? 0.0 : mine->second,
                    theirs == bare.threads.end() ? 0.0 : theirs->second);
    }
}

// Which widgets draw, and how often: paint events by class (and object name), per second of the window.
class PaintCounter : public QObject {
public:
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (counting && event->type() == QEvent::Paint && receiver->isWidgetType()) {
            QString name = QString::fromLatin1(receiver->metaObject()->className());
            if (!receiver->objectName().isEmpty())
                name += QLatin1Char(' ') + receiver->objectName();
            ++paints[name];
        }
        return false;
    }
    bool counting = false;
    std::map<QString, double> paints;
};

void printPainters(const char* label, const std::map<QString, double>& paints, double seconds) {
    std::vector<std::pair<double, QString>> most;
    for (const auto& [name, count] : paints)
        most.push_back({count, name});
    std::sort(most.rbegin(), most.rend());
    std::printf("  %s, widgets drawn (paints a second):\n", label);
    for (size_t i = 0; i < std::min<size_t>(6, most.size()); ++i)
        std::printf("    %-40s %6.1f\n", qPrintable(most[i].second),
                    seconds > 0 ? most[i].first / seconds : 0.0);
}

struct PageFrames {
    int frames = 0;
    double firstS = 0, lastS = 0;
    double perSecond() const { return lastS > firstS ? (frames - 1) / (lastS - firstS) : 0; }
};

// The pictures of a page's recording, read from their timestamps without decoding (one packet a picture).
// An MP4 with sound is read through its picture track alone: parsebin would stop at the unlinked sound.
PageFrames framesIn(const QString& file) {
    QStringList pipeline{"-v", "filesrc", "location=" + file, "!"};
    if (file.endsWith(QStringLiteral(".mp4")))
        pipeline << "qtdemux"
                 << "name=d"
                 << "d.video_0";
    else
        pipeline << "parsebin";
    pipeline << "!"
             << "fakesink"
             << "silent=false";
    QProcess gst;
    gst.setProcessChannelMode(QProcess::MergedChannels);
    gst.start(QStringLiteral("gst-launch-1.0"), pipeline);
    gst.waitForFinished(120000);
    static const QRegularExpression pts(QStringLiteral(R"(chain .*pts: (\d+):(\d\d):(\d\d\.\d+))"));
    PageFrames found;
    auto lines = pts.globalMatch(QString::fromUtf8(gst.readAll()));
    while (lines.hasNext()) {
        const auto m = lines.next();
        const double at =
            m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toDouble();
        found.firstS = found.frames == 0 ? at : std::min(found.firstS, at);
        found.lastS = std::max(found.lastS, at);
        ++found.frames;
    }
    return found;
}

struct PageFigures {
    CpuShares shown, recording;
    PaintCounter shownPaints, recordingPaints;
    std::vector<double> framesPerSecond, fileLengthS;
    // The application's only: from the tap that started a video to the one that stopped it, and the MP4
    // the gallery kept of it.
    std::vector<double> recordedS, keptS, keptSoundS;
};

// The length of the newest MP4 in the gallery: its last picture's time plus one picture; and its sound's.
struct KeptVideo {
    double pictureS = 0, soundS = 0;
};
std::optional<KeptVideo> newestKeptVideo() {
    const QDir gallery(GalleryService::defaultFolder());
    const QStringList videos = gallery.entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Time);
    if (videos.isEmpty())
        return std::nullopt;
    const QString path = gallery.filePath(videos.first());
    const PageFrames frames = framesIn(path);
    if (frames.frames < 2)
        return std::nullopt;
    return KeptVideo{frames.lastS + (frames.lastS - frames.firstS) / (frames.frames - 1),
                     platform::MediaMerger::inspect(path).audioDuration};
}

void addRecording(PageFigures& figures, const QString& file) {
    const PageFrames frames = framesIn(file);
    figures.framesPerSecond.push_back(frames.perSecond());
    figures.fileLengthS.push_back(frames.lastS);
}

// The camera page's recording as the capture road hands it over: its file is renamed for the merge and
// removed after, so it is linked aside the moment it appears.
class RecordingCatcher {
public:
    explicit RecordingCatcher(QString aside) : aside_(std::move(aside)) {
        QObject::connect(&poll_, &QTimer::timeout, &poll_, [this] {
            const QDir documents(platform::Folders::documents());
            for (const QString& name : documents.entryList({QStringLiteral("temp_page-*")}, QDir::Files)) {
                if (caught_)
                    return;
                QFile::remove(aside_);
                caught_ = ::link(qPrintable(documents.filePath(name)), qPrintable(aside_)) == 0;
            }
        });
        poll_.start(10);
    }
    bool caught() const { return caught_; }
    void reset() { caught_ = false; }

private:
    QString aside_;
    QTimer poll_;
    bool caught_ = false;
};

bool firstLookIsOn(MainInterfaceView* area, const bool& lookWorn) {
    return test::waitFor(
        [&] {
            HUDBottomView* bar = area->captureBar();
            return lookWorn && area->webView && area->webView->pageHasLoaded() &&
                   !area->webView->curtainView() && bar && bar->allowsHitTesting();
        },
        180000);
}

// The main window on the stand-in: shown, then `rounds` recordings through the capture bar.
std::optional<QString> measureApplication(test::StandinFixture& standin, int seconds, int rounds,
                                          PageFigures& figures, QUrl& pageUrl, QString& lensId,
                                          QSize& pageSize) {
    platform::UserDefaults::standard().removeAll();
    test::useStandin(standin);
    UserSessionManager::shared().setTokens(
        TokenConvertModel{test::signInWithGoogle(standin), 36000, "Bearer", "read write", "refresh-0"});
    auto suite = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
    suite->set(QStringLiteral("webRtcClientId"), QStringLiteral("0b8e5a4c-3f2d-4e71-9a6b-5c1d2e3f4a5b"));
    suite->synchronize();
    CaptureHooks::shared().showAlert = [](const QString&) {};
    CaptureHooks::shared().showNotice = [](const QString&) {};
    bool lookWorn = false;
    QObject context;
    platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("enableVelmoraLook"), &context,
        [&](const platform::Notification&) { lookWorn = true; });

    auto controller = std::make_unique<MainWindowController>();
    MainInterfaceView* area = controller->mainInterfaceViewController()->mainInterfaceView();
    if (!QTest::qWaitForWindowExposed(controller->contentWindow()) || !firstLookIsOn(area, lookWorn))
        return QStringLiteral("the main window did not show the camera page with its first look");
    WebView* camera = area->webView;
    HUDBottomView* bar = area->captureBar();
    pageUrl = camera->pageView()->page()->url();
    lensId = runJs(camera, "String(window.velmoraStandin.worn)").toString();
    pageSize = camera->pageView()->size();

    figures.shownPaints.counting = true;
    sampleCpu(seconds, figures.shown);
    figures.shownPaints.counting = false;
    const QString aside = QDir::temp().filePath(QStringLiteral("velmora-capture-bench-window-page.webm"));
    RecordingCatcher catcher(aside);
    for (int i = 0; i < rounds; ++i) {
        catcher.reset();
        if (!test::waitFor([&] { return test::barItem(bar, QStringLiteral("videoButton")) != nullptr; }) ||
            !test::clickBarItem(bar, QStringLiteral("videoButton")) ||
            !test::waitFor([&] { return runJs(camera, "window.velmoraStandin.recording").toBool(); }, 60000))
            return QStringLiteral("the window's page did not record");
        QElapsedTimer recorded;
        recorded.start();
        figures.recordingPaints.counting = true;
        sampleCpu(seconds, figures.recording);
        figures.recordingPaints.counting = false;
        if (!test::clickBarItem(bar, QStringLiteral("videoButton")))
            return QStringLiteral("the window's video did not stop");
        figures.recordedS.push_back(double(recorded.nsecsElapsed()) / 1e9);
        if (!test::waitFor([&] { return catcher.caught(); }, 120000))
            return QStringLiteral("the window's page recording did not arrive");
        addRecording(figures, aside);
        // The next recording starts once this one is saved and its scratch files are gone.
        if (!test::waitFor(
                [&] {
                    return bar->hudState() == HUDBottomView::HUDState::normal &&
                           QDir(platform::Folders::documents())
                               .entryList({QStringLiteral("temp_page-*")}, QDir::Files)
                               .isEmpty();
                },
                300000))
            return QStringLiteral("the window's video was not saved");
        const std::optional<KeptVideo> kept = newestKeptVideo();
        if (!kept)
            return QStringLiteral("the gallery kept no MP4 of the window's video");
        figures.keptS.push_back(kept->pictureS);
        figures.keptSoundS.push_back(kept->soundS);
        std::printf("  video %d: recorded %.2f s, kept as an MP4 of %.2f s (sound %.2f s), the page's "
                    "recording %.1f frames/s\n",
                    i + 1, figures.recordedS.back(), kept->pictureS, kept->soundS,
                    figures.framesPerSecond.back());
        std::fflush(stdout);
    }
    QFile::remove(aside);
    platform::NotificationCenter::defaultCenter().removeObservers(&context);
    return std::nullopt;
}

QVariant runBareJs(QWebEnginePage* page, const QString& script) {
    std::optional<QVariant> result;
    page->runJavaScript(script, [&](const QVariant& v) { result = v; });
    test::waitFor([&] { return result.has_value(); }, 60000);
    return result.value_or(QVariant());
}

// The same page in a plain web view alone on screen, recording through the same page event.
std::optional<QString> measureBare(const QUrl& pageUrl, const QString& lensId, QSize pageSize, int seconds,
                                   int rounds, PageFigures& figures) {
    QWebEngineProfile profile; // off the record: nothing of the application's profile
    const QString aside = QDir::temp().filePath(QStringLiteral("velmora-capture-bench-bare-page.webm"));
    bool arrived = false;
    QObject::connect(&profile, &QWebEngineProfile::downloadRequested, &profile,
                     [&](QWebEngineDownloadRequest* download) {
                         QFile::remove(aside);
                         download->setDownloadDirectory(QFileInfo(aside).absolutePath());
                         download->setDownloadFileName(QFileInfo(aside).fileName());
                         QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, download,
                                          [&arrived, download] { arrived = download->isFinished(); });
                         download->accept();
                     });
    QWebEngineView view;
    auto* page = new QWebEnginePage(&profile, &view);
    view.setPage(page);
    view.resize(pageSize);
    view.show();
    bool loaded = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, &view, [&](bool ok) { loaded = ok; });
    page->load(pageUrl);
    if (!QTest::qWaitForWindowExposed(&view) || !test::waitFor([&] { return loaded; }, 120000))
        return QStringLiteral("the bare view did not load the page");
    // Asked again until it is on: the page knows its looks only once its configuration has come.
    if (!test::waitFor(
            [&] {
                runBareJs(page, WebView::eventScript(QStringLiteral("changeLens"), lensId));
                return runBareJs(page, "String(window.velmoraStandin && window.velmoraStandin.worn)")
                           .toString() == lensId;
            },
            60000))
        return QStringLiteral("the bare view's page did not wear the look");

    figures.shownPaints.counting = true;
    sampleCpu(seconds, figures.shown);
    figures.shownPaints.counting = false;
    for (int i = 0; i < rounds; ++i) {
        arrived = false;
        runBareJs(page, WebView::eventScript(QStringLiteral("startRecordingVideo")));
        if (!test::waitFor([&] { return runBareJs(page, "window.velmoraStandin.recording").toBool(); },
                           60000))
            return QStringLiteral("the bare view's page did not record");
        figures.recordingPaints.counting = true;
        sampleCpu(seconds, figures.recording);
        figures.recordingPaints.counting = false;
        runBareJs(page, WebView::eventScript(QStringLiteral("stopRecordingVideo")));
        if (!test::waitFor([&] { return arrived; }, 120000))
            return QStringLiteral("the bare view's recording did not arrive");
        addRecording(figures, aside);
    }
    QFile::remove(aside);
    return std::nullopt;
}

void BM_CameraPageShownAndRecording(benchmark::State& state) {
    const int seconds = int(state.range(0));
    const int rounds = int(state.range(1));
    const bool microphone = state.range(2) != 0;
    test::StandinFixture standin;
    if (!standin.started()) {
        state.SkipWithError("the stand-in did not start");
        return;
    }
    // Without it there is no sound server at all: the videos are kept without sound.
    std::optional<test::PipeWireFixture> pipewire;
    if (microphone) {
        pipewire.emplace();
        if (!pipewire->start() || !pipewire->startMicrophone()) {
            state.SkipWithError(qPrintable(pipewire->lastError()));
            return;
        }
    }
    PageFigures ours, bare;
    for (auto _ : state) {
        QUrl pageUrl;
        QString lensId;
        QSize pageSize;
        std::optional<QString> failed =
            measureApplication(standin, seconds, rounds, ours, pageUrl, lensId, pageSize);
        if (!failed)
            failed = measureBare(pageUrl, lensId, pageSize, seconds, rounds, bare);
        if (failed) {
            state.SkipWithError(qPrintable(*failed));
            return;
        }
    }
    // The sound devices are looked for once per process: a row before this one, with no sound server,
    // leaves the application without a microphone here.
    if (microphone &&
        std::any_of(ours.keptSoundS.begin(), ours.keptSoundS.end(), [](double s) { return s < 1; })) {
        state.SkipWithError("videos were kept without sound: run this row in a process of its own "
                            "(--benchmark_filter=BM_CameraPageShownAndRecording/60/5/1)");
        return;
    }
    std::printf("camera page %d s shown, then %d recordings of %d s, %s; bare: a plain web view on the same "
                "page:\n",
                seconds, rounds, seconds, microphone ? "with a microphone" : "no microphone");
    bench::printBeside("shown: main thread", bench::spreadOf(ours.shown.mainThread),
                       bench::spreadOf(bare.shown.mainThread), "%");
    bench::printBeside("shown: process", bench::spreadOf(ours.shown.process),
                       bench::spreadOf(bare.shown.process), "%");
    bench::printBeside("shown: web engine helpers", bench::spreadOf(ours.shown.helpers),
                       bench::spreadOf(bare.shown.helpers), "%");
    bench::printBeside("recording: main thread", bench::spreadOf(ours.recording.mainThread),
                       bench::spreadOf(bare.recording.mainThread), "%");
    bench::printBeside("recording: process", bench::spreadOf(ours.recording.process),
                       bench::spreadOf(bare.recording.process), "%");
    bench::printBeside("recording: web engine helpers", bench::spreadOf(ours.recording.helpers),
                       bench::spreadOf(bare.recording.helpers), "%");
    printThreads("shown", ours.shown, bare.shown);
    printThreads("recording", ours.recording, bare.recording);
    printPainters("shown, ours", ours.shownPaints.paints, ours.shown.seconds);
    printPainters("shown, bare", bare.shownPaints.paints, bare.shown.seconds);
    printPainters("recording, ours", ours.recordingPaints.paints, ours.recording.seconds);
    printPainters("recording, bare", bare.recordingPaints.paints, bare.recording.seconds);
    bench::printBeside("page's recording frames/s", bench::spreadOf(ours.framesPerSecond),
                       bench::spreadOf(bare.framesPerSecond), "fps");
    bench::printBeside("page's recording length", bench::spreadOf(ours.fileLengthS),
                       bench::spreadOf(bare.fileLengthS), "s");
    bench::printBeside("kept MP4's length", bench::spreadOf(ours.keptS), bench::spreadOf(ours.recordedS),
                       "s");
    bench::printBeside("kept MP4's sound", bench::spreadOf(ours.keptSoundS), bench::spreadOf(ours.recordedS),
                       "s");
    std::printf(
        "  (beside the kept MP4: the time from the tap that started each video to the one that stopped "
        "it)\n");
    std::fflush(stdout);
    CaptureHooks::reset();
}

BENCHMARK(BM_StopToArrived)->Arg(5)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopToListed)->Arg(5)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeWithPauses)->Arg(20)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);
// Seconds shown and of each video, the number of videos, and whether a microphone is there: three short
// ones, and five of a minute without and with a microphone.
BENCHMARK(BM_CameraPageShownAndRecording)
    ->Args({10, 3, 0})
    ->Args({60, 5, 0})
    ->Args({60, 5, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
