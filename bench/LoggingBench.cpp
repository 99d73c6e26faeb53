// Cost of one log call through the logging service with the console and file loggers registered as at
// launch, and how many lines per second reach the log file.
#include "app/core/logging/DefaultLoggerService.h"
#include "app/core/logging/FileLogger.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace velmora;

namespace {

class BenchCaller : public QObject {};

DefaultLoggerService& service() {
    static DefaultLoggerService& s = [&]() -> DefaultLoggerService& {
        DefaultLoggerService::shared().registerLoggers();
        return DefaultLoggerService::shared();
    }();
    return s;
}

// The caller's cost: the hop onto the logging queue, the status tests and the formatting of the lines.
// The writes happen afterwards on the file logger's queue.
void BM_LogCall(benchmark::State& state) {
    BenchCaller caller;
    DefaultLoggerService& s = service();
    qint64 i = 0;
    for (auto _ : state)
        s.logReport({&caller, __LINE__, "fetchUser(completion:)", "🟢 user fetched", ++i, true});
    state.SetItemsProcessed(state.iterations());
    s.flush();
}
BENCHMARK(BM_LogCall)->ThreadRange(1, 4)->UseRealTime();

// Lines written to the log file per second, end to end: a batch of calls and the wait until the file
// logger has appended them all.
void BM_LinesWritten(benchmark::State& state) {
    BenchCaller caller;
    DefaultLoggerService& s = service();
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            s.logReport({&caller, __LINE__, "fetchUser(completion:)", "🟢 user fetched", i, true});
        s.flush();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_LinesWritten)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Log files go to a folder of their own, removed afterwards.
    QTemporaryDir data;
    setenv("XDG_DATA_HOME", data.path().toLocal8Bit().constData(), 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
