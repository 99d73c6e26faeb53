#pragma once

#include <QString>
#include <memory>

class QProcess;

namespace velmora::test {

// A private PipeWire with WirePlumber for one test process: both run in the process's own
// XDG_RUNTIME_DIR and session bus (TestEnvironment), so nothing reaches the user's real media graph.
class PipeWireFixture {
public:
    PipeWireFixture();
    ~PipeWireFixture();
    PipeWireFixture(const PipeWireFixture&) = delete;
    PipeWireFixture& operator=(const PipeWireFixture&) = delete;

    // Starts both and waits until the session manager is ready to link clients. False on failure, with
    // the reason in lastError().
    bool start(int timeoutMs = 30000);
    void stop();

    // The PulseAudio service on this PipeWire (Qt Multimedia's sound goes through it) and a virtual
    // microphone, the default input of the session. Call after start().
    bool startMicrophone(int timeoutMs = 30000);
    // The virtual microphone alone, taken away and made again (the PulseAudio service stays).
    bool removeMicrophone(int timeoutMs = 30000);
    bool addMicrophone(int timeoutMs = 30000);
    // The session manager alone, ended and started again: without it no new stream is linked.
    void stopSessionManager();
    bool startSessionManager(int timeoutMs = 30000);
    // The PulseAudio service stopped (SIGSTOP) and let go on again: a server too busy to answer.
    void holdSoundService(bool held);
    // Ends both at once with SIGKILL, as a crash would; start() brings them back.
    void kill();
    QString lastError() const { return error_; }

    // `pw-cli ls <type>` against this PipeWire.
    static QString list(const QString& type);
    // Waits until a node with this node.name is listed.
    static bool waitForNode(const QString& nodeName, int timeoutMs = 30000);

private:
    std::unique_ptr<QProcess> pipewire_;
    std::unique_ptr<QProcess> wireplumber_;
    std::unique_ptr<QProcess> pulse_;
    QString error_;
};

} // namespace velmora::test
