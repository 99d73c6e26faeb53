/*
 * Gives a benchmark its clocks, processor-time readings from /proc and control of child programs.
 * The processor times are running totals, so a load figure is the difference of two readings over
 * the wall time between them. descendants() finds the further processes whose readings belong to
 * the same work. ChildProgram hands on output from a Qt signal, so lines arrive only while Qt
 * handles events, as in pumpEvents(), or waits on the process, as in stop().
 */
#include "bench/support/BenchProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdlib>
#include <unistd.h>

namespace velmora::bench {

double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void pumpEvents(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

namespace {

double statCpuSeconds(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The command name may hold spaces and parentheses, so splitting starts after the last ')'.
    // The state, field 3 of the line, lands at index 0, which puts field 14 at index 11 and field
    // 15 at index 12.
    const QByteArray text = file.readAll();
    // Fields after the command name in parentheses; utime and stime are the 14th and 15th of the line.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    // Both counts are in clock ticks: at 100 ticks a second, 250 user and 50 system ticks give 3.0
    // seconds.
    return static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

double processCpuSeconds(qint64 pid) {
    return pid > 0 ? statCpuSeconds(QStringLiteral("/proc/%1/stat").arg(pid)) : 0;
}

double threadCpuSeconds(qint64 pid, qint64 tid) {
    return pid > 0 && tid > 0 ? statCpuSeconds(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid)) : 0;
}

QList<qint64> descendants(qint64 pid) {
    QList<qint64> found;
    // The kernel lists a child under the thread that created it, so every thread has to be asked.
    const QStringList tasks =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& tid : tasks) {
        QFile children(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(tid));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : children.readAll().split(' ')) {
            // The list ends with a space; the empty last piece converts to 0 and is skipped.
            const qint64 childPid = child.trimmed().toLongLong();
            if (childPid > 0 && !found.contains(childPid))
                found << childPid << descendants(childPid);
        }
    }
    return found;
}

void setUpWebEngine() {
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           "--use-fake-device-for-media-stream --use-fake-ui-for-media-stream --disable-gpu "
           "--allow-loopback-in-peer-connection --disable-features=WebRtcHideLocalIpsWithMdns",
           1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

ChildProgram::ChildProgram(std::function<void(const QByteArray& line)> onLine) : onLine_(std::move(onLine)) {
    if (!onLine_) {
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        return;
    }
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_, [this] {
        // One signal can bring several lines or half of one; an unfinished line stays buffered
        // until its end arrives.
        while (process_.canReadLine())
            onLine_(process_.readLine());
    });
}

ChildProgram::~ChildProgram() {
    // onLine_ is declared after process_ and destroyed before it, so the program has to be stopped
    // while the callback still exists.
    stop();
}

bool ChildProgram::start(const QString& program, const QStringList& arguments) {
    process_.start(program, arguments);
    return process_.waitForStarted();
}

bool ChildProgram::startSelf(const QStringList& arguments) {
    return start(QCoreApplication::applicationFilePath(), arguments);
}

void ChildProgram::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(10000))
        process_.kill();
    // Collects the process after a kill; if it has already ended, this returns at once.
    process_.waitForFinished();
}

} // namespace velmora::bench
