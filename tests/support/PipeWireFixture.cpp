/*
 * Runs a private PipeWire daemon, its session manager and, when asked, the Pulse service as child
 * processes of the test, and learns their state by polling the text that pw-cli prints. start()
 * comes first: it brings up the daemon, waits until it answers, then starts the session manager
 * that links clients; the microphone methods build on that graph. When a start or microphone
 * method fails it returns false and leaves the reason in error_. Teardown runs the other way
 * round, the daemon last.
 */
#include "tests/support/PipeWireFixture.h"

#include "tests/support/EndWithTest.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>

namespace velmora::test {

namespace {
// Their logs are noise in a passing run; VELMORA_PIPEWIRE_LOG=1 shows them when a test needs looking into.
void quiet(QProcess& process) {
    // Only whether the variable is set counts, so an empty value or 0 shows the logs too.
    if (qEnvironmentVariableIsSet("VELMORA_PIPEWIRE_LOG"))
        process.setProcessChannelMode(QProcess::ForwardedChannels);
    else {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
}

// SIGTERM first, then SIGKILL after ten seconds, with up to ten more for the end to be seen. A
// null pointer or a process that is not running counts as stopped, so callers need not check.
bool stopProcess(QProcess* process) {
    if (!process || process->state() == QProcess::NotRunning)
        return true;
    process->terminate();
    if (process->waitForFinished(10000))
        return true;
    process->kill();
    return process->waitForFinished(10000);
}
} // namespace

PipeWireFixture::PipeWireFixture() = default;

PipeWireFixture::~PipeWireFixture() {
    stop();
}

// Gives an empty string when pw-cli does not finish within ten seconds, so a caller polling for
// some text just asks again.
QString PipeWireFixture::list(const QString& type) {
    QProcess cli;
    cli.start(QStringLiteral("pw-cli"), {QStringLiteral("ls"), type});
    if (!cli.waitForFinished(10000)) {
        cli.kill();
        cli.waitForFinished();
        return {};
    }
    return QString::fromUtf8(cli.readAllStandardOutput());
}

bool PipeWireFixture::waitForNode(const QString& nodeName, int timeoutMs) {
    // The closing quote makes the match exact: a wait for velmora-camera is not met by
    // velmora-camera-sink.
    const QString needle = QStringLiteral("node.name = \"%1\"").arg(nodeName);
    return waitFor([&] { return list(QStringLiteral("Node")).contains(needle); }, timeoutMs);
}

bool PipeWireFixture::start(int timeoutMs) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !runtime.startsWith(QStringLiteral("/tmp/"))) {
        // Never start a second PipeWire in the user's real runtime folder.
        error_ = QStringLiteral("no private XDG_RUNTIME_DIR");
        return false;
    }
    pipewire_ = std::make_unique<QProcess>();
    quiet(*pipewire_);
    // Has to come before start(): the modifier runs in the child between fork and exec.
    endWithTest(*pipewire_);
    pipewire_->start(QStringLiteral("pipewire"), {});
    if (!pipewire_->waitForStarted(10000)) {
        error_ = QStringLiteral("pipewire did not start");
        return false;
    }
    const QString socket = runtime + QStringLiteral("/pipewire-0");
    if (!waitFor(
            [&] {
                // The socket file can exist before the daemon answers, so the core object, id 0,
                // must be listed as well. Checking the file first spares a pw-cli run while there
                // is nothing to connect to.
                return QFile::exists(socket) && list(QStringLiteral("Core")).contains(QLatin1String("id 0"));
            },
            timeoutMs)) {
        error_ = QStringLiteral("pipewire did not come up");
        return false;
    }
    // timeoutMs is given afresh to this second wait: it limits each wait, not the whole start.
    return startSessionManager(timeoutMs);
}

// wireplumber_ keeps pointing at the ended process, so a later addMicrophone() finds it not
// running and starts a new one.
void PipeWireFixture::stopSessionManager() {
    if (!wireplumber_)
        return;
    wireplumber_->terminate();
    if (!wireplumber_->waitForFinished(10000))
        wireplumber_->kill();
    wireplumber_->waitForFinished();
    // Its objects go with it: a start afterwards then waits for the new one's.
    waitFor([] { return !list(QStringLiteral("Metadata")).contains(QLatin1String("\"default\"")); });
}

bool PipeWireFixture::startSessionManager(int timeoutMs) {
    wireplumber_ = std::make_unique<QProcess>();
    quiet(*wireplumber_);
    endWithTest(*wireplumber_);
    wireplumber_->start(QStringLiteral("wireplumber"), {});
    if (!wireplumber_->waitForStarted(10000)) {
        error_ = QStringLiteral("wireplumber did not start");
        return false;
    }
    // The default metadata is made by the session manager once its policy runs: then it links clients.
    if (!waitFor([] { return list(QStringLiteral("Metadata")).contains(QLatin1String("\"default\"")); },
                 timeoutMs)) {
        error_ = QStringLiteral("wireplumber did not become ready");
        return false;
    }
    return true;
}

// SIGSTOP leaves the process and its socket in place but answering nothing; SIGCONT lets it go on.
// The id is checked because kill() with 0 would signal the test's own process group. Let it go on
// before stop(), or SIGTERM stays pending and the full ten seconds pass before SIGKILL.
void PipeWireFixture::holdSoundService(bool held) {
    if (pulse_ && pulse_->processId() > 0)
        ::kill(pid_t(pulse_->processId()), held ? SIGSTOP : SIGCONT);
}

bool PipeWireFixture::startMicrophone(int timeoutMs) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    pulse_ = std::make_unique<QProcess>();
    quiet(*pulse_);
    endWithTest(*pulse_);
    pulse_->start(QStringLiteral("pipewire-pulse"), {});
    if (!pulse_->waitForStarted(10000)) {
        error_ = QStringLiteral("pipewire-pulse did not start");
        return false;
    }
    if (!waitFor([&] { return QFile::exists(runtime + QStringLiteral("/pulse/native")); }, timeoutMs)) {
        error_ = QStringLiteral("pipewire-pulse did not come up");
        return false;
    }
    return addMicrophone(timeoutMs);
}

bool PipeWireFixture::addMicrophone(int timeoutMs) {
    // The session manager here (0.4) may crash when a source that was recorded from goes away; without
    // it no stream is linked again, so it is started afresh as a login session would.
    if (wireplumber_ && wireplumber_->state() == QProcess::NotRunning && !startSessionManager(timeoutMs))
        return false;
    // A source that gives silence at the graph's clock: enough for a sound track of known length.
    QProcess cli;
    // object.linger keeps the node after pw-cli, the client that made it, has disconnected.
    cli.start(QStringLiteral("pw-cli"),
              {QStringLiteral("create-node"), QStringLiteral("adapter"),
               QStringLiteral("{ factory.name=support.null-audio-sink node.name=velmora-test-mic "
                              "node.description=\"Test microphone\" media.class=Audio/Source/Virtual "
                              "audio.position=[FL FR] object.linger=true }")});
    if (!cli.waitForFinished(10000) || cli.exitCode() != 0) {
        error_ = QStringLiteral("the test microphone could not be made");
        return false;
    }
    if (!waitForNode(QStringLiteral("velmora-test-mic"), timeoutMs)) {
        error_ = QStringLiteral("the test microphone did not appear");
        return false;
    }
    return true;
}

bool PipeWireFixture::removeMicrophone(int timeoutMs) {
    // "id N, type PipeWire:Interface:Node/3" opens each object of `pw-cli ls`; its properties follow.
    const QStringList objects = list(QStringLiteral("Node")).split(QStringLiteral("\tid "));
    for (const QString& object : objects) {
        if (!object.contains(QStringLiteral("node.name = \"velmora-test-mic\"")))
            continue;
        // After the split a piece begins like "57, type PipeWire:Interface:Node/3", so the text
        // before the first comma is the id, 57.
        const QString id = object.section(QLatin1Char(','), 0, 0).trimmed();
        QProcess cli;
        cli.start(QStringLiteral("pw-cli"), {QStringLiteral("destroy"), id});
        // The outcome is not read here; the wait below decides. The loop goes on, so several nodes
        // of this name all go.
        cli.waitForFinished(10000);
    }
    const bool gone = waitFor(
        [] {
            return !list(QStringLiteral("Node")).contains(QStringLiteral("node.name = \"velmora-test-mic\""));
        },
        timeoutMs);
    if (!gone)
        error_ = QStringLiteral("the test microphone did not go");
    return gone;
}

// Ends everything with SIGKILL, as a crash would, leaving the processes no chance to tidy up. The
// pointers are null afterwards, so the destructor's stop() has nothing left to do.
void PipeWireFixture::kill() {
    for (QProcess* process : {pulse_.get(), wireplumber_.get(), pipewire_.get()}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(10000);
        }
    }
    pulse_.reset();
    wireplumber_.reset();
    pipewire_.reset();
}

void PipeWireFixture::stop() {
    stopProcess(pulse_.get());
    pulse_.reset();
    stopProcess(wireplumber_.get());
    stopProcess(pipewire_.get());
    wireplumber_.reset();
    pipewire_.reset();
}

} // namespace velmora::test
