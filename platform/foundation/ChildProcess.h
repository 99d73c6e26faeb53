#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmora::platform {

// Every program this process starts gets standard input, output and error and nothing else of ours: a
// long-lived child that inherited a socket (the web engine's debugging port, a bus connection) would hold it
// past our own end. It also starts as a program started afresh does, with every signal at its default and
// none blocked: ours ignores SIGPIPE, and a program that inherited that would not end when its reader left.
class ChildProcess {
public:
    // The process's child closes every descriptor above 2 and takes the default signal state when it
    // executes its program. A modifier already set on the process still runs first.
    static void keepOnlyStandardStreams(QProcess& process);
    // What a detached program's standard streams are.
    enum class Streams { inherited, discarded };
    // Starts the program on its own (its own session, not our child), with only the standard streams passed
    // on: QProcess::startDetached passes every descriptor that is not close-on-exec and runs no modifier.
    // A program without a slash is looked up in PATH. `pid`, when given, hears the started program's id;
    // `umask`, when given, is the program's own (ours keeps every file private). False when it could not be
    // started.
    static bool startDetached(const QString& program, const QStringList& arguments, qint64* pid = nullptr,
                              Streams streams = Streams::inherited,
                              std::optional<unsigned> umask = std::nullopt);
    // Marks every descriptor above 2 of the calling process close-on-exec. Async-signal-safe: it runs in
    // the child between fork and exec, where our descriptors must not reach the program. Also right for a
    // parent about to have a library start a program we cannot reach between fork and exec.
    static void markDescriptorsCloseOnExec();
    // Sets every signal's disposition to its default and blocks none. Async-signal-safe, for the child
    // between fork and exec.
    static void resetSignals();
};

} // namespace velmora::platform
