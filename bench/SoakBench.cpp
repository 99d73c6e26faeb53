// The extension serving for a long time: the shipped extension program on a private PipeWire and
// WirePlumber, fed by the stand-in page in the web engine, read by three camera clients, while the look
// changes at a steady pace the way the application changes it (the page is told "changeLens", the
// extension gets "VELMORA.CAMERA.STOP-WEBRTC" and, once the page reported the lens,
// "VELMORA.CAMERA.RESTART-WEBRTC"). Prints the extension's resident size, open files and threads at the
// start and after every minute, each with its ratio to the first minute's (the reference: by then every
// pool, thread and cache of a session exists), so a trend shows apart from the first session's setup.
// The resident size before any reader came is printed first, the reference for what the readers cost.
//   xvfb-run -a dbus-run-session -- build/bench/bench_SoakBench [seconds=600] [look-seconds=20] [readers=3]
#include "bench/support/BenchProcess.h"
#include "extension/ExtensionNotifications.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace velmora;

namespace {

struct Usage {
    long rssKb = 0;
    int fds = 0;
    int threads = 0;
};

Usage usageOf(qint64 pid) {
    Usage usage;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                usage.rssKb = line.mid(6).trimmed().split(' ').value(0).toLong();
            if (line.startsWith("Threads:"))
                usage.threads = line.mid(8).trimmed().toInt();
        }
    }
    usage.fds = static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                                     .size());
    return usage;
}

// A camera client in its own process; counts the frames it gets and keeps none of its output.
class Reader {
public:
    Reader() {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process_, &QProcess::readyRead, &process_, [this] {
            const QByteArray more = process_.readAll();
            frames_ += more.count("chain   ");
        });
        process_.start(QStringLiteral("gst-launch-1.0"),
                       QStringLiteral("-v pipewiresrc target-object=velmora-camera ! videoconvert ! identity "
                                      "silent=false ! fakesink")
                           .split(QLatin1Char(' ')));
    }
    ~Reader() {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    int frames() const { return frames_; }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
    int frames_ = 0;
};

void print(const char* when, double atSeconds, const Usage& u, const Usage& reference) {
    std::printf("%-12s t=%6.0f s  rss %7ld kB (x%.3f)  fds %4d (x%.3f)  threads %3d (x%.3f)\n", when,
                atSeconds, u.rssKb, reference.rssKb ? double(u.rssKb) / double(reference.rssKb) : 0.0, u.fds,
                reference.fds ? double(u.fds) / reference.fds : 0.0, u.threads,
                reference.threads ? double(u.threads) / reference.threads : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const int lookSeconds = argc > 2 ? std::atoi(argv[2]) : 20;
    const int readerCount = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    test::TestEnvironment::setUp();
    bench::setUpWebEngine();
    int rc = 0;
    {
        QApplication app(argc, argv);
        test::PipeWireFixture pipewire;
        if (!pipewire.start()) {
            std::fprintf(stderr, "no PipeWire: %s\n", qPrintable(pipewire.lastError()));
            return 1;
        }
        test::StandinFixture standin;
        standin.writeConfig();
        const QString clientId = QStringLiteral("bench-soak");
        auto suite = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
        suite->set(QStringLiteral("webRtcClientId"), clientId);
        suite->set(QStringLiteral("startCameraOnLaunch"), true); // restarts act, as after a look change

        QStringList lensIds;
        const auto config = standin.get(QUrl(standin.page()).resolved(QUrl(QStringLiteral("config.json"))));
        for (const auto& lens : config.json().object().value(QStringLiteral("lenses")).toArray())
            lensIds.append(lens.toObject().value(QStringLiteral("id")).toString());
        if (lensIds.isEmpty()) {
            std::fprintf(stderr, "the stand-in page offers no lens\n");
            return 1;
        }

        // The application's side of the bus: the extension takes steering notifications from it only.
        auto& center = platform::DistributedNotificationCenter::shared();
        center.setOwnProgram(platform::DistributedNotificationCenter::Program::Application);

        QWebEngineProfile profile;
        QWebEngineView view;
        auto* page = new QWebEnginePage(&profile, &view);
        view.setPage(page);
        view.resize(1280, 720);
        view.show(); // a hidden page's timers are throttled
        page->load(QUrl(standin.page() + QStringLiteral("?len_id=%1&isArm=true").arg(clientId)));

        bench::ChildProgram extension;
        if (!extension.start(QStringLiteral(VELMORA_BINARY_DIR "/bin/VelmoraCameraExtension"), {}) ||
            !test::PipeWireFixture::waitForNode(QStringLiteral("velmora-camera"))) {
            std::fprintf(stderr, "the extension did not publish the camera\n");
            return 1;
        }
        const Usage unread = usageOf(extension.pid());
        std::vector<std::unique_ptr<Reader>> readers;
        for (int i = 0; i < readerCount; ++i)
            readers.push_back(std::make_unique<Reader>());
        if (!test::waitFor(
                [&] {
                    return std::all_of(readers.begin(), readers.end(),
                                       [](const auto& r) { return r->frames() > 10; });
                },
                60000)) {
            std::fprintf(stderr, "the readers got no frames\n");
            return 1;
        }
        center.post(extension::NotificationName::forceStartWebRTC);
        const auto offers = [&] {
            int n = 0;
            bool done = false;
            page->runJavaScript(QStringLiteral("window.velmoraStandin ? window.velmoraStandin.offers : 0"),
                                [&](const QVariant& v) {
                                    n = v.toInt();
                                    done = true;
                                });
            test::waitFor([&] { return done; }, 10000);
            return n;
        };
        test::waitFor([&] { return offers() > 0; }, 60000);

        std::printf("soak: %d s, a look change every %d s, %d readers, extension pid %lld\n", seconds,
                    lookSeconds, readerCount, static_cast<long long>(extension.pid()));
        QElapsedTimer clock;
        clock.start();
        const Usage start = usageOf(extension.pid());
        print("no reader", 0, unread, unread);
        std::printf("  with %d readers: rss %ld kB, x%.2f of none, %.1f MB a reader, the session included\n",
                    readerCount, start.rssKb, unread.rssKb ? double(start.rssKb) / double(unread.rssKb) : 0.0,
                    (start.rssKb - unread.rssKb) / 1024.0 / readerCount);
        std::printf("ratios are to the first minute's figures (goal: resident size within x1.10)\n");
        print("start", 0, start, start);
        Usage firstMinute;
        int minutesPrinted = 0;
        int changes = 0;
        std::vector<int> framesBefore;
        for (auto& r : readers)
            framesBefore.push_back(r->frames());
        while (clock.elapsed() < qint64(seconds) * 1000) {
            test::waitFor([&] { return clock.elapsed() >= qint64(changes + 1) * lookSeconds * 1000; },
                          lookSeconds * 1000 + 1000);
            if (clock.elapsed() >= qint64(seconds) * 1000)
                break;
            // A look change as the application makes it.
            const QString id = lensIds.at(changes % lensIds.size());
            center.post(extension::NotificationName::stopWebRTC);
            page->runJavaScript(
                QStringLiteral("window.dispatchEvent(new CustomEvent('changeLens', {detail: {data: '%1'}}))")
                    .arg(id));
            center.post(extension::NotificationName::restartWebRTC);
            ++changes;
            if (clock.elapsed() >= qint64(minutesPrinted + 1) * 60000) {
                const Usage now = usageOf(extension.pid());
                if (minutesPrinted == 0)
                    firstMinute = now;
                ++minutesPrinted;
                const QByteArray label = minutesPrinted == 1 ? QByteArray("first minute")
                                                             : "minute " + QByteArray::number(minutesPrinted);
                print(label.constData(), clock.elapsed() / 1000.0, now, firstMinute);
            }
        }
        const Usage end = usageOf(extension.pid());
        print("end", clock.elapsed() / 1000.0, end, minutesPrinted ? firstMinute : start);
        std::printf("look changes %d, offers the page made %d, extension running %s\n", changes, offers(),
                    extension.running() ? "yes" : "NO");
        for (size_t i = 0; i < readers.size(); ++i)
            std::printf("reader %zu: %d frames during the soak (%.1f a second), running %s\n", i + 1,
                        readers[i]->frames() - framesBefore[i],
                        (readers[i]->frames() - framesBefore[i]) / (clock.elapsed() / 1000.0),
                        readers[i]->running() ? "yes" : "NO");
        if (!extension.running())
            rc = 1;
        readers.clear();
        extension.stop();
    }
    test::TestEnvironment::tearDown();
    return rc;
}
