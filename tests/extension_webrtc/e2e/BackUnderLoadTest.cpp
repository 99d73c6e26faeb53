#include "tests/extension_webrtc/PageAndExtension.h"
#include "tests/support/CameraClients.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sched.h>
#include <thread>
#include <vector>

using namespace velmora;
using test::waitFor;

namespace {

// Busy loops on the cores this process and the programs it starts may run on (four, or one a core where
// there are fewer), as other work on a shared machine keeps them; each loop ends at its bound, or when this
// goes.
class BusyCores {
public:
    explicit BusyCores(std::chrono::seconds bound) {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        const int count =
            std::min(4, sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 4);
        const auto end = std::chrono::steady_clock::now() + bound;
        for (int i = 0; i < count; ++i)
            loops_.emplace_back([this, end] {
                volatile std::uint64_t sum = 0;
                while (!stop_.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < end)
                    for (int k = 0; k < 100000; ++k)
                        sum = sum + std::uint64_t(k);
            });
    }
    ~BusyCores() {
        stop_ = true;
        for (std::thread& loop : loops_)
            loop.join();
    }
    int count() const { return int(loops_.size()); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> loops_;
};

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 0)
                                          : QString();
}

// A step of a session's road, or a watchdog's cut.
bool isStep(const QString& status) {
    for (const char* step :
         {"🟡 WEBRTC was launched", "✅ websocket is connected", "ℹ️ websocket received OFFER",
          "ℹ️ did sendSDP", "✅ WebRTC is connected", "❌", "⚠️"})
        if (status.startsWith(QString::fromUtf8(step)))
            return true;
    return false;
}

// The extension program crashes (SIGKILL) and starts again, as its service does, while every core it may
// use is kept busy: the new copy serves its reader with a session of its own, and its watchdogs give an
// answer or a first stretch of frames that a loaded machine makes slowly the time to come, instead of cutting
// every retry the same way. The look is back within 20 s of each crash.
class BackUnderLoad : public test::PageAndExtension {
protected:
    BackUnderLoad() : PageAndExtension(QStringLiteral("5B1F0E4C-0000-4000-8000-00000000E2E2")) {}
};

TEST_F(BackUnderLoad, TheLookIsBackWithinTwentySecondsOfEachCrash) {
    const QString lensId = QStringLiteral("lens-meadow");
    const QColor look = lensColour(lensId);
    ASSERT_TRUE(look.isValid());
    // The application's default: the session is its to ask for, so after a crash the new copy's own reader
    // watch brings it.
    suite->set(QStringLiteral("startCameraOnLaunch"), true);
    openPageWearing(lensId);
    ASSERT_NO_FATAL_FAILURE(startExtension());
    {
        test::CameraReader reader;
        ASSERT_TRUE(reader.start());
        app.post(QStringLiteral("VELMORA.CAMERA.FORCE-START-WEBRTC"));
        ASSERT_TRUE(reader.waitForCentre(look, 40, 90000)) << app.statusTexts().join('\n').toStdString();
    }

    constexpr int crashes = 5;
    constexpr int backWithinMs = 20000;
    const BusyCores busy(std::chrono::seconds(crashes * 60));
    for (int crash = 1; crash <= crashes; ++crash) {
        const qsizetype statusesBefore = app.statusTexts().size();
        QElapsedTimer sinceTheCrash;
        sinceTheCrash.start();
        ::kill(pid_t(program.processId()), SIGKILL);
        ASSERT_TRUE(program.waitForFinished(test::scaledTimeout(30000)));
        ASSERT_TRUE(waitFor([] {
            return !test::PipeWireFixture::list(QStringLiteral("Node"))
                        .contains(QStringLiteral("node.name = \"velmora-camera\""));
        }));
        ASSERT_NO_FATAL_FAILURE(startExtension()) << "crash " << crash;
        const double nodeAt = double(sinceTheCrash.elapsed()) / 1000;
        // A reader of the crashed camera gets nothing from the new one; a call program opens it again.
        test::CameraReader reader;
        ASSERT_TRUE(reader.start()) << "crash " << crash;
        // The session's steps, each stamped as it arrives, to show where the time went.
        QStringList timeline;
        auto stampNewSteps = [&, seen = statusesBefore]() mutable {
            const QStringList all = app.statusTexts();
            for (; seen < all.size(); ++seen)
                if (isStep(all[seen]))
                    timeline << QStringLiteral("%1 s %2")
                                    .arg(double(sinceTheCrash.elapsed()) / 1000, 0, 'f', 1)
                                    .arg(all[seen]);
        };
        const int left = std::max(0, test::scaledTimeout(backWithinMs) - int(sinceTheCrash.elapsed()));
        const bool back = waitFor(
            [&] {
                stampNewSteps();
                return reader.width() > 0 &&
                       test::closeTo(reader.pixel(reader.width() / 2, reader.height() / 2), look, 40);
            },
            left / test::timeScale());
        std::printf("crash %d: the look back %.1f s after it (%d busy loops, load %s): %.1f s the new camera "
                    "node; %s\n",
                    crash, double(sinceTheCrash.elapsed()) / 1000, busy.count(), qPrintable(loadAverage()),
                    nodeAt, qPrintable(timeline.join(QStringLiteral("; "))));
        std::fflush(stdout);
        ASSERT_TRUE(back) << "crash " << crash << ": not back within " << backWithinMs / 1000 << " s; centre "
                          << reader.pixel(640, 360).name().toStdString() << "\n"
                          << app.statusTexts().mid(statusesBefore).join('\n').toStdString();
    }
}

} // namespace
