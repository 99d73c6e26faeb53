// The camera's frame path: what one tick costs with a received 1280 x 720 frame in the latest-frame slot
// (take it, convert it when needed, hand it to PipeWire), and how evenly the frame timer ticks at 30 and
// 10 frames a second, and what the process uses serving 30 frames a second and idle. Each figure has a bare
// reference measured in the same run beside it (one plain frame copy; a clock_nanosleep loop doing that
// copy) and the ratio. The tick figures are the counters (medians of short blocks with the reference
// measured between them); the Time column is the wall time of a tick including the wait for PipeWire's
// thread, which follows the machine's load. Runs against a private PipeWire and WirePlumber of its own,
// with a camera client in another process reading the camera:
//   dbus-run-session -- build/bench/bench_FramePumpBench
#include "extension/CameraDeviceSource.h"
#include "extension/CameraProviderSource.h"
#include "extension/CameraStreamSource.h"
#include "extension/FrameTimer.h"
#include "platform/cameraextension/CameraExtensionProvider.h"
#include "platform/foundation/DistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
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

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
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
        // VELMORA_BENCH_READER_LOG=<file> keeps what the camera reader says, for looking into a stall.
        if (qEnvironmentVariableIsSet("VELMORA_BENCH_READER_LOG")) {
            reader.setProcessChannelMode(QProcess::MergedChannels);
            reader.setStandardOutputFile(qEnvironmentVariable("VELMORA_BENCH_READER_LOG"));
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
        // The plainest reader, as a person would type it: it names no format.
        reader.start(QStringLiteral("gst-launch-1.0"),
                     {QStringLiteral("pipewiresrc"), QStringLiteral("target-object=velmora-camera"),
                      QStringLiteral("!"), QStringLiteral("fakesink"), QStringLiteral("sync=false")});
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

// CPU time of one plain copy of a 1280 x 720 BGRA frame between two buffers, as a median of several.
double bareFrameCopyMs(int samples = 200) {
    std::vector<uint8_t> from(1280 * 720 * 4, 7), to(1280 * 720 * 4);
    std::vector<double> times;
    for (int i = 0; i < samples; ++i) {
        const double before = processCpuSeconds();
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        times.push_back((processCpuSeconds() - before) * 1000.0);
        from[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A bare clock_nanosleep loop on the same period: the machine's own wake-up lateness, the floor of any
// timer. Lateness of each wake-up against start + n * period, sorted.
std::vector<double> bareSleepLateness(std::chrono::nanoseconds period, int ticks, double* cpuPercent) {
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const int64_t startNs = static_cast<int64_t>(next.tv_sec) * 1'000'000'000 + next.tv_nsec;
    std::vector<double> lateness;
    std::vector<uint8_t> from(1280 * 720 * 4, 7), to(1280 * 720 * 4);
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = Clock::now();
    for (int i = 1; i <= ticks; ++i) {
        const int64_t due = startNs + i * period.count();
        next.tv_sec = static_cast<time_t>(due / 1'000'000'000);
        next.tv_nsec = static_cast<long>(due % 1'000'000'000);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
        lateness.push_back(static_cast<double>(nowNs - due) / 1e6);
        // The least work of a tick: one frame copied.
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    if (cpuPercent)
        *cpuPercent = 100.0 * (processCpuSeconds() - cpuBefore) /
                      std::chrono::duration<double>(Clock::now() - wallBefore).count();
    std::sort(lateness.begin(), lateness.end());
    return lateness;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// (p90 - p10) / p50 in per cent: how much a figure moved within the run.
double spreadPercent(std::vector<double> values) {
    if (values.size() < 3)
        return 0.0;
    std::sort(values.begin(), values.end());
    auto at = [&](double q) {
        return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1))];
    };
    const double mid = at(0.5);
    return mid > 0 ? 100.0 * (at(0.9) - at(0.1)) / mid : 0.0;
}

// The bare reference of the wait for PipeWire: one 50 us sleep of the waiting loop, on the wall clock.
double bareSleepMs() {
    const auto before = Clock::now();
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    return std::chrono::duration<double, std::milli>(Clock::now() - before).count();
}

// One tick as the frame timer runs it, driven here directly, each waiting until PipeWire has taken its
// frame, as at the pump's pace. Processor time is counted for the whole process, so the PipeWire thread's
// copy into its buffer is in it; the pump's own ticks that run meanwhile are counted as ticks too.
// On a shared machine one long sample moves with the machine's load, so the figures are medians of many
// short blocks, and the bare reference is measured between the blocks, under the same load: the ratio of
// the two is what compares between runs. The spreads say how much each moved within the run.
void tickWithReceivedFrame(benchmark::State& state, PixelFormat format, int width, int height) {
    constexpr int kBlockTicks = 32;
    constexpr int kArrivals = 15;
    auto& device = graph->provider->deviceSource();
    auto* output = device.streamSource()->stream();
    const QImage placeholder = device.loadPlaceholder();
    // A frame of another size or format is converted once, as it arrives: timed apart from the ticks,
    // several arrivals, each beside a bare copy.
    const PixelBufferRef received = receivedFrame(format, width, height);
    std::vector<double> arrivals, arrivalBare;
    for (int i = 0; i < kArrivals; ++i) {
        const double before = processCpuSeconds();
        device.setGlobalCVPixelBuffer(received);
        arrivals.push_back((processCpuSeconds() - before) * 1000.0);
        arrivalBare.push_back(bareFrameCopyMs(5));
    }

    std::vector<double> blockPath, blockTick, blockPipeWire, blockBare, waits, waitBare;
    const uint64_t deliveredBefore = output->deliveredCount();
    int64_t timedOut = 0;
    int inBlock = 0;
    double tickCpu = 0;
    double cpuBefore = processCpuSeconds();
    double mainBefore = threadCpuSeconds();
    uint64_t sentBefore = output->sentSampleCount();
    for (auto _ : state) {
        const uint64_t delivered = output->deliveredCount();
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        device.renderNextFrame(placeholder);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        tickCpu +=
            static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e6;
        const auto sent = Clock::now();
        const auto deadline = sent + std::chrono::milliseconds(200);
        while (output->deliveredCount() == delivered && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        timedOut += output->deliveredCount() == delivered;
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        if (++inBlock < kBlockTicks)
            continue;
        // This thread's waiting between ticks is not the path's cost: the path is the tick itself plus
        // what every other thread of the process did meanwhile (the PipeWire thread's copy into its
        // buffer).
        const double mainCpu = threadCpuSeconds() - mainBefore;
        const double others = processCpuSeconds() - cpuBefore - mainCpu;
        const uint64_t ticks = output->sentSampleCount() - sentBefore;
        if (ticks > 0) {
            blockPath.push_back((others * 1000.0 + tickCpu) / static_cast<double>(ticks));
            blockPipeWire.push_back(others * 1000.0 / static_cast<double>(ticks));
            blockTick.push_back(tickCpu / static_cast<double>(inBlock));
        }
        state.PauseTiming();
        blockBare.push_back(bareFrameCopyMs(5));
        waitBare.push_back(bareSleepMs());
        state.ResumeTiming();
        inBlock = 0;
        tickCpu = 0;
        cpuBefore = processCpuSeconds();
        mainBefore = threadCpuSeconds();
        sentBefore = output->sentSampleCount();
    }
    device.setGlobalCVPixelBuffer(nullptr);
    // Stages: the conversion on arrival, the tick on its thread, the PipeWire side (the copy into its
    // buffer, on the other threads), the whole path; the wait until PipeWire took the frame on the wall.
    const double arrival = median(arrivals), arrivalRef = median(arrivalBare);
    const double path = median(blockPath), bare = median(blockBare);
    const double wait = median(waits), sleepRef = median(waitBare);
    state.counters["on_arrival_ms"] = arrival;
    state.counters["on_arrival_bare_copy_ms"] = arrivalRef;
    state.counters["on_arrival_ratio"] = arrivalRef > 0 ? arrival / arrivalRef : 0.0;
    state.counters["tick_thread_cpu_ms"] = median(blockTick);
    state.counters["pipewire_side_cpu_ms"] = median(blockPipeWire);
    state.counters["path_cpu_ms_per_tick"] = path;
    state.counters["bare_copy_ms"] = bare;
    state.counters["ratio"] = bare > 0 ? path / bare : 0.0;
    state.counters["path_spread_pct"] = spreadPercent(blockPath);
    state.counters["bare_spread_pct"] = spreadPercent(blockBare);
    state.counters["wait_for_pipewire_ms"] = wait;
    state.counters["bare_sleep_50us_ms"] = sleepRef;
    state.counters["wait_ratio"] = sleepRef > 0 ? wait / sleepRef : 0.0;
    state.counters["blocks"] = static_cast<double>(blockPath.size());
    state.counters["delivered_per_tick"] = static_cast<double>(output->deliveredCount() - deliveredBefore) /
                                           static_cast<double>(state.iterations());
    state.counters["not_taken_in_200ms"] = static_cast<double>(timedOut);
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
        auto* output = device.streamSource()->stream();
        const uint64_t deliveredBefore = output->deliveredCount();
        const double cpuBefore = processCpuSeconds();
        const auto wallBefore = Clock::now();
        timer.resume();
        {
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return static_cast<int>(times.size()) == ticks; });
        }
        timer.cancel();
        // The whole process (the pump's tick, the PipeWire thread, the device's own pump) while serving.
        const double cpuPercent = 100.0 * (processCpuSeconds() - cpuBefore) /
                                  std::chrono::duration<double>(Clock::now() - wallBefore).count();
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
        double bareCpuPercent = 0;
        const std::vector<double> bare = bareSleepLateness(period, ticks, &bareCpuPercent);
        const double bareP99 = bare[static_cast<size_t>(0.99 * static_cast<double>(bare.size() - 1))];
        state.counters["jitter_p50_ms"] = at(0.50);
        state.counters["jitter_p99_ms"] = at(0.99);
        state.counters["bare_sleep_p50_ms"] = bare[bare.size() / 2];
        state.counters["bare_sleep_p99_ms"] = bareP99;
        state.counters["jitter_p99_ratio"] = bareP99 > 0 ? at(0.99) / bareP99 : 0.0;
        state.counters["process_cpu_pct"] = cpuPercent;
        state.counters["bare_loop_cpu_pct"] = bareCpuPercent;
        state.counters["cpu_ratio"] = bareCpuPercent > 0 ? cpuPercent / bareCpuPercent : 0.0;
        state.counters["jitter_max_ms"] = lateness.back();
        state.counters["skipped_ticks"] = static_cast<double>(skipped);
        // Frames PipeWire took per tick of this timer (the device's own pump adds its share).
        state.counters["delivered_per_tick"] =
            static_cast<double>(output->deliveredCount() - deliveredBefore) / static_cast<double>(ticks);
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

// The extension with no reader: the pump stopped, the placeholder not drawn. Processor use over a few
// seconds, beside a bare process doing nothing but sleeping for as long.
void BM_IdleNoReader(benchmark::State& state) {
    auto& device = graph->provider->deviceSource();
    graph->reader.terminate();
    graph->reader.waitForFinished(5000);
    waitUntil([&] { return device.streamingCounter() == 0; });
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        const auto wallBefore = Clock::now();
        // Asleep in the event loop, as the program is: a polling wait here would be counted as the
        // extension's.
        QEventLoop idle;
        QTimer::singleShot(std::chrono::seconds(state.range(0)), &idle, &QEventLoop::quit);
        idle.exec();
        const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        state.counters["process_cpu_pct"] = 100.0 * (processCpuSeconds() - cpuBefore) / wall;
        double bareCpu = 0;
        bareSleepLateness(std::chrono::milliseconds(100), static_cast<int>(state.range(0)) * 10, &bareCpu);
        state.counters["bare_10hz_loop_cpu_pct"] = bareCpu;
    }
}

BENCHMARK(BM_TickBGRA720p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_TickI420_720p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_TickI420_360pScaled)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_TickJitter30fps)->Arg(600)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TickJitter10fps)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleNoReader)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
