// A stopped video on its way into the gallery, stage by stage, through the real capture object
// (`CameraVM` with the real gallery service): the page's recording handed over (arrived), merged with the
// microphone file into the MP4 (merged), stored under a free name with its preview (saved), and found in
// the gallery's listing (listed). The recordings are made like the page's: VP8 in WebM at 1280 x 720, with
// a WAV of the same length, 5 and 10 s long. The bare reference, in the same run and on the same file: a
// remux of the page's recording (matroskademux ! matroskamux), the least any merge has to do to read and
// write it again. How long the page takes to hand its recording over after the stop is printed by the
// capture tests ("stop -> saved"); it needs the web engine and is not part of this program.
#include "app/gallery/GalleryService.h"
#include "app/mainwindow/capture/CameraVM.h"
#include "app/mainwindow/capture/CaptureHooks.h"
#include "bench/support/BenchFigures.h"
#include "platform/foundation/Folders.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>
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
    const QString sound = QDir(documents).filePath(CameraVM::audioFileName);
    QFile::remove(page);
    QFile::remove(sound);
    QFile::copy(webm, page);
    QFile::copy(wav, sound);

    Road road;
    CameraVM vm(std::make_unique<GalleryService>());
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

BENCHMARK(BM_StopToListed)->Arg(5)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    test::TestEnvironment::setUp();
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    test::TestEnvironment::tearDown();
    return 0;
}
