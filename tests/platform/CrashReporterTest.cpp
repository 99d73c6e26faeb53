/*
 * Runs a separate probe program that crashes on request and checks what it leaves on disk. The
 * crash needs its own process, since the signal ends whichever one it hits. `runProbe` passes a
 * folder and a word for what to do, and returns how the probe ended and what it printed; the test
 * crashes it once, then runs it twice with "read", expecting the note and then "none".
 */
#include "platform/telemetry/CrashReporter.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using velmora::platform::CrashReporter;

namespace {

struct ProbeRun {
    QProcess::ExitStatus status;
    // After a CrashExit on Unix, QProcess gives the signal's number here, which the test compares
    // with the row's signal.
    int code;
    QString output;
};

ProbeRun runProbe(const QString& folder, const QString& how) {
    QProcess probe;
    // Under the sanitizers their own fatal-signal handlers would end the probe first; the program's
    // handler is what is tested.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Options already set are kept; ours follow after a colon, so that they win over an earlier
    // value of the same option.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) +
                   QStringLiteral("handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigill=0:"
                                  "handle_sigfpe=0:allow_user_segv_handler=1"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(VELMORA_CRASH_PROBE), {folder, how});
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(probe.waitForFinished(velmora::test::scaledTimeout(60000)));
    return {probe.exitStatus(), probe.exitCode(), QString::fromUtf8(probe.readAllStandardOutput()).trimmed()};
}

// A crash leaves a note in the logs folder and still ends the program by its signal; the next start
// reads the note once and removes it.
TEST(CrashReporterTest, ACrashLeavesANoteThatTheNextStartReadsOnce) {
    struct Row {
        const char* how;
        const char* signalName;
        int signal;
    };
    const Row rows[] = {
        {"segv", "SIGSEGV", SIGSEGV},
        {"abort", "SIGABRT", SIGABRT},
        {"overflow", "SIGSEGV", SIGSEGV},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        QTemporaryDir home;
        // Neither folder level exists yet, so the probe has to create both before the note can be
        // found.
        const QString folder = home.filePath("logs/VELMORA Camera");
        const ProbeRun crashed = runProbe(folder, row.how);
        EXPECT_EQ(crashed.status, QProcess::CrashExit);
        EXPECT_EQ(crashed.code, row.signal) << "the signal still ends the program";
        QFile note(CrashReporter::notePath(folder));
        ASSERT_TRUE(note.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(note.readAll());
        EXPECT_TRUE(
            text.startsWith(QStringLiteral("crashed with %1 (%2)").arg(row.signalName).arg(row.signal)))
            << text.toStdString();
        EXPECT_TRUE(text.contains("version 9.8.7 (65)")) << text.toStdString();
        note.close();

        const ProbeRun next = runProbe(folder, "read");
        EXPECT_EQ(next.status, QProcess::NormalExit);
        EXPECT_EQ(next.output, text.trimmed());
        EXPECT_FALSE(QFile::exists(CrashReporter::notePath(folder)));
        EXPECT_EQ(runProbe(folder, "read").output, "none");
    }
}

} // namespace
