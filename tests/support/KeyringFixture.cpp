#include "tests/support/KeyringFixture.h"

#include "tests/support/EndWithTest.h"
#include "tests/support/Wait.h"

#include "platform/foundation/ProcessHandle.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <csignal>
#include <cstdlib>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::test {

namespace {
pid_t daemonPid = 0;
// Held from its start: the daemon may have ended long before the exit (the test's leftovers are ended first),
// and this process may not be the only one that reaps its children.
platform::ProcessHandle daemonProcess;

void stopDaemon() {
    if (daemonPid > 0) {
        daemonProcess.signal(SIGTERM);
        waitpid(daemonPid, nullptr, 0);
        daemonProcess = {};
        daemonPid = 0;
    }
}

bool secretsOnBus() {
    auto* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
}
} // namespace

bool KeyringFixture::start() {
    if (daemonPid > 0)
        return secretsOnBus();
    int input[2];
    if (pipe(input) != 0)
        return false;
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Ends with the test process however it ends: left behind, it would hold ctest's output open.
        endWithParent(parent);
        dup2(input[0], STDIN_FILENO);
        close(input[0]);
        close(input[1]);
        execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock",
               "--components=secrets", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    const char password[] = "velmora-test-password";
    (void)!write(input[1], password, sizeof password - 1);
    close(input[1]);
    daemonPid = pid;
    daemonProcess = platform::ProcessHandle::open(pid);
    std::atexit(stopDaemon);
    return waitFor(secretsOnBus, 30000);
}

} // namespace velmora::test
