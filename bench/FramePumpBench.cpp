// The camera's frame path: what one tick costs with a received 1280 x 720 frame in the latest-frame slot
// (take it, convert it when needed, hand it to PipeWire), and how evenly the frame timer ticks at 30 and
// 10 frames a second. Runs against a private PipeWire and WirePlumber of its own, with a camera client in
// another process reading the camera:
//   dbus-run-session -- build/bench/bench_FramePumpBench
#include "extension/CameraDeviceSource.h"
#include "extension/CameraProviderSource.h"
#include "extension/CameraStreamSource.h"
#include "extension/FrameTimer.h"
#include "platform/cameraextension/CameraExtensionProvider.h"
#include "platform/foundation/DistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace velmora;
using namespace velmora::platform::camera;
using Clock = std::chrono::steady_clock;

namespace {

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// A private media graph and one camera reader in its own process, so that only our side is measured.
struct MediaGraph {
    QProcess pipewire;
    QProcess wireplumber;
    QProcess reader;
    std::unique_ptr<platform::DistributedNotificationCenter> center;
    std::unique_ptr<extension::CameraProviderSource> provider;

    static QString nodes() {
        QProcess cli;
        cli.start(QStringLiteral("pw-cli"), {QStringLiteral("ls"), QStringLiteral("Node")});
        cli.waitForFinished(5000);
        return QString::fromUtf8(cli.readAllStandardOutput());
    }

    bool start() {
        for (QProcess* p : {&pipewire, &wireplumber, &reader}) {
            p->setStandardOutputFile(QProcess::nullDevice());
            p->setStandardErrorFile(QProcess::nullDevice());
        }
        pipewire.start(QStringLiteral("pipewire"), {});
        if (!waitUntil([] { return QFile::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/pipewire-0"); }))
            return false;
        wireplumber.start(QStringLiteral("wireplumber"), {});
        if (!waitUntil([] {
                QProcess ls;
                ls.start(QStringLiteral("pw-cli"), {QStringLiteral("ls"), QStringLiteral("Metadata")});
                ls.waitForFinished(5000);
                return ls.readAllStandardOutput().contains("\"default\"");
            }))
            return false;
        center = std::make_unique<platform::DistributedNotificationCenter>(QDBusConnection::sessionBus());
        provider = std::make_unique<extension::CameraProviderSource>(nullptr, *center);
        if (!CameraExtensionProvider::startService(provider->provider()))
            return false;
        if (!waitUntil([] { return nodes().contains(QLatin1String("\"velmora-camera\"")); }))
            return false;
        // The plainest reader that says it carries video, as a person would type it.
        reader.start(QStringLiteral("gst-launch-1.0"),
                     {QStringLiteral("pipewiresrc"), QStringLiteral("target-object=velmora-camera"),
                      QStringLiteral("!"), QStringLiteral("videoconvert"), QStringLiteral("!"),
                      QStringLiteral("fakesink"), QStringLiteral("sync=false")});
        auto& device = provider->deviceSource();
        return waitUntil([&] { return device.streamingCounter() > 0; });
    }

    ~MediaGraph() {
        provider.reset();
        for (QProcess* p : {&reader, &wireplumber, &pipewire}) {
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(5000);
        }
    }
};

MediaGraph* graph = nullptr;

PixelBufferRef receivedFrame(PixelFormat format, int width, int height) {
    auto buffer = PixelBuffer::create(format, width, height);
    for (size_t i = 0; i < buffer->dataSize(); ++i)
        buffer->baseAddress()[i] = static_cast<uint8_t>(i * 7);
    return buffer;
}

// One tick as the frame timer runs it, driven here directly, each waiting until PipeWire has taken its
// frame, as at the pump's pace. Processor time is counted for the whole process, so the PipeWire thread's
// copy into its buffer is in it; the pump's own ticks that run meanwhile are counted as ticks too.
void tickWithReceivedFrame(benchmark::State& state, PixelFormat format, int width, int height) {
    auto& device = graph->provider->deviceSource();
    auto* output = device.streamSource()->stream();
    const QImage placeholder = device.loadPlaceholder();
    device.setGlobalCVPixelBuffer(receivedFrame(format, width, height));
    const uint64_t sentBefore = output->sentSampleCount();
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        const uint64_t delivered = output->deliveredCount();
        device.renderNextFrame(placeholder);
        const auto deadline = Clock::now() + std::chrono::milliseconds(200);
        while (output->deliveredCount() == delivered && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const double cpu = processCpuSeconds() - cpuBefore;
    const uint64_t ticks = output->sentSampleCount() - sentBefore;
    state.counters["process_cpu_ms_per_tick"] = ticks ? cpu * 1000.0 / static_cast<double>(ticks) : 0.0;
    device.setGlobalCVPixelBuffer(nullptr);
}

void BM_TickBGRA720p(benchmark::State& state) {
    tickWithReceivedFrame(state, PixelFormat::BGRA, 1280, 720);
}
void BM_TickI420_720p(benchmark::State& state) {
    tickWithReceivedFrame(state, PixelFormat::I420, 1280, 720);
}
void BM_TickI420_360pScaled(benchmark::State& state) {
    tickWithReceivedFrame(state, PixelFormat::I420, 640, 360);
}

// The frame timer as the pump uses it, on its own serial queue, each tick doing the real work with a
// received frame in the slot. Lateness of each tick against start + n * period.
void tickJitter(benchmark::State& state, int rate) {
    auto& device = graph->provider->deviceSource();
    const QImage placeholder = device.loadPlaceholder();
    device.setGlobalCVPixelBuffer(receivedFrame(PixelFormat::BGRA, 1280, 720));
    const int ticks = static_cast<int>(state.range(0));
    const auto period = std::chrono::nanoseconds(1'000'000'000LL / rate);
    for (auto _ : state) {
        std::vector<Clock::time_point> times;
        std::vector<double> durations;
        times.reserve(static_cast<size_t>(ticks));
        durations.reserve(static_cast<size_t>(ticks));
        std::mutex mutex;
        std::condition_variable done;
        platform::DispatchQueue queue(QStringLiteral("timerQueue"));
        extension::FrameTimer timer(queue, period, [&] {
            const auto now = Clock::now();
            device.renderNextFrame(placeholder);
            const double took = std::chrono::duration<double, std::milli>(Clock::now() - now).count();
            std::lock_guard lock(mutex);
            if (static_cast<int>(times.size()) < ticks) {
                times.push_back(now);
                durations.push_back(took);
            }
            if (static_cast<int>(times.size()) == ticks)
                done.notify_one();
        });
        timer.resume();
        {
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return static_cast<int>(times.size()) == ticks; });
        }
        timer.cancel();
        // Lateness against the timer's grid (start + n * period); a tick that came too late for the next
        // deadline makes the timer skip one, which is counted apart.
        std::vector<double> lateness;
        const double p = std::chrono::duration<double, std::milli>(period).count();
        int64_t skipped = 0;
        int64_t lastSlot = 0;
        for (size_t i = 0; i < times.size(); ++i) {
            const double since = std::chrono::duration<double, std::milli>(times[i] - times.front()).count();
            const auto slot = static_cast<int64_t>(std::llround(since / p));
            if (i > 0)
                skipped += std::max<int64_t>(0, slot - lastSlot - 1);
            lastSlot = slot;
            lateness.push_back(std::abs(since - static_cast<double>(slot) * p));
        }
        std::sort(lateness.begin(), lateness.end());
        auto at = [&](double q) {
            return lateness[static_cast<size_t>(q * static_cast<double>(lateness.size() - 1))];
        };
        state.counters["jitter_p50_ms"] = at(0.50);
        state.counters["jitter_p99_ms"] = at(0.99);
        state.counters["jitter_max_ms"] = lateness.back();
        state.counters["skipped_ticks"] = static_cast<double>(skipped);
        std::sort(durations.begin(), durations.end());
        state.counters["tick_wall_p99_ms"] =
            durations[static_cast<size_t>(0.99 * static_cast<double>(durations.size() - 1))];
    }
    device.setGlobalCVPixelBuffer(nullptr);
}

void BM_TickJitter30fps(benchmark::State& state) {
    tickJitter(state, 30);
}
void BM_TickJitter10fps(benchmark::State& state) {
    tickJitter(state, 10);
}

BENCHMARK(BM_TickBGRA720p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_TickI420_720p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_TickI420_360pScaled)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_TickJitter30fps)->Arg(600)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TickJitter10fps)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        fprintf(stderr, "run under a session bus: dbus-run-session -- %s\n", argv[0]);
        return 1;
    }
    // A runtime folder of our own: the benchmark never joins the user's real media graph.
    QByteArray runtime = QDir::tempPath().toUtf8() + "/velmora-bench-XXXXXX";
    if (!mkdtemp(runtime.data()))
        return 1;
    qputenv("XDG_RUNTIME_DIR", runtime);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    int rc = 0;
    {
        MediaGraph media;
        graph = &media;
        if (!media.start()) {
            fprintf(stderr, "could not start the private media graph\n");
            rc = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
        }
        graph = nullptr;
    }
    benchmark::Shutdown();
    QDir(QString::fromUtf8(runtime)).removeRecursively();
    return rc;
}
