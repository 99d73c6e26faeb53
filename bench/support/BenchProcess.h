#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <functional>

// Clocks, processor time and the programs a benchmark starts.
namespace velmora::bench {

// Wall clock in ms, the same in every process of a run (stamps taken in one are compared in another).
double wallMs();
// Runs the event loop for this long.
void pumpEvents(std::chrono::milliseconds duration);
// Processor time a process has used so far (user and system), from /proc; 0 when it is gone.
double processCpuSeconds(qint64 pid);
// The same for one thread of a process.
double threadCpuSeconds(qint64 pid, qint64 tid);
// A process's children, their children and so on (the web engine's helpers under a zygote).
QList<qint64> descendants(qint64 pid);
// Before the application object: the web engine's fake camera and what WebRTC needs on loopback.
void setUpWebEngine();

// Another program, or this one in another role, whose output is read line by line.
class ChildProgram {
public:
    explicit ChildProgram(std::function<void(const QByteArray& line)> onLine = {});
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool start(const QString& program, const QStringList& arguments);
    // This benchmark's own program, with the arguments that select its role.
    bool startSelf(const QStringList& arguments);
    // Asks it to end, and ends it after ten seconds.
    void stop();
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
    std::function<void(const QByteArray&)> onLine_;
};

} // namespace velmora::bench
