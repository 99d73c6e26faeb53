#include "platform/appkit/DesktopEntry.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "tests/core_relaunch/ProgramProcess.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTcpServer>
#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

struct QuitCase {
    const char* name;
    bool miniCameraOpen; // the main window was closed (the mini-camera window took the page) and reopened
    bool byShortcut;     // Ctrl+Q instead of the menu item
};

void PrintTo(const QuitCase& c, std::ostream* os) {
    *os << c.name;
}

class QuitProgram : public ::testing::TestWithParam<QuitCase> {};

// The objects (inodes) behind a process's descriptors above standard error; the anonymous ones (event
// and timer descriptors, epoll) all share one inode and tell nothing.
std::set<ino_t> heldObjects(qint64 pid) {
    std::set<ino_t> held;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& name :
         QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        const QByteArray path = QFile::encodeName(folder + '/' + name);
        char target[256] = {};
        if (name.toInt() <= 2 || ::readlink(path.constData(), target, sizeof target - 1) < 0 ||
            QByteArray(target).startsWith("anon_inode:"))
            continue;
        struct stat st {};
        if (::stat(path.constData(), &st) == 0)
            held.insert(st.st_ino);
    }
    return held;
}

// The inode of the socket listening on the loopback port, 0 when none listens.
ino_t listeningOn(quint16 port) {
    QFile table("/proc/net/tcp");
    if (!table.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray local =
        QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // sl local remote st tx:rx tr:when retrnsmt uid timeout inode
        if (fields.size() > 9 && fields[1] == local && fields[3] == "0A")
            return ino_t(fields[9].toULongLong());
    }
    return 0;
}

// A listening socket of the test's that the program it starts inherits (no close-on-exec): the program
// holds a descriptor of its own that none of its children may get.
class InheritedListener {
public:
    InheritedListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        struct stat st {};
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd_, 1) == 0 && ::fstat(fd_, &st) == 0)
            inode_ = st.st_ino;
    }
    ~InheritedListener() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ino_t inode() const { return inode_; }

private:
    int fd_ = -1;
    ino_t inode_ = 0;
};

quint16 freeLoopbackPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

// Quit ends the process whatever windows are open: the menu item and Ctrl+Q.
TEST_P(QuitProgram, EndsTheProcess) {
    const QuitCase c = GetParam();
    ASSERT_TRUE(KeyringFixture::start());
    program::passOnboarding();
    program::CameraInstalled camera;
    ASSERT_TRUE(camera.start()) << camera.lastError().toStdString();
    auto* bus = QDBusConnection::sessionBus().interface();
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(program::path(), {});
    ASSERT_TRUE(app.waitForStarted());
    const qint64 pid = app.processId();
    ASSERT_TRUE(program::waitUntil("bus->isServiceRegistered(program::appName).value()",
                                   [&] { return bus->isServiceRegistered(program::appName).value(); }));
    ASSERT_TRUE(program::waitUntil("program::mappedWindow(pid, \"VELMORA CAMERA\").has_value()",
                                   [&] { return program::mappedWindow(pid, "VELMORA CAMERA").has_value(); }));
    ASSERT_TRUE(program::waitUntil("program::atspi(\"atspi_tree.py\", {QString::number(pid)}) "
                                   ".second.contains(\"\\\"Quit VELMORA CAMERA\\\"\")",
                                   [&] {
                                       return program::atspi("atspi_tree.py", {QString::number(pid)})
                                           .second.contains("\"Quit VELMORA CAMERA\"");
                                   }));

    if (c.miniCameraOpen) {
        program::sendClose(program::mappedWindow(pid, "VELMORA CAMERA")->id);
        ASSERT_TRUE(program::waitUntil("!program::mappedWindow(pid, \"VELMORA CAMERA\")",
                                       [&] { return !program::mappedWindow(pid, "VELMORA CAMERA"); }));
        ASSERT_TRUE(program::waitUntil("program::mappedWindow(pid, \"Mini camera\").has_value()", [&] {
            return program::mappedWindow(pid, "Mini camera").has_value();
        }));
        // Opened again from the desktop: the running copy comes back to the front.
        QProcess again;
        again.start(program::path(), {});
        ASSERT_TRUE(program::waitUntilEnded(again, "again"));
        ASSERT_TRUE(program::waitUntil("program::mappedWindow(pid, \"VELMORA CAMERA\").has_value()", [&] {
            return program::mappedWindow(pid, "VELMORA CAMERA").has_value();
        }));
    }

    if (c.byShortcut) {
        const auto window = program::mappedWindow(pid, "VELMORA CAMERA");
        ASSERT_TRUE(window);
        ASSERT_EQ(program::atspi("x_keys.py", {"Control_L+q", QString::number(window->id)}).first, 0);
    } else {
        ASSERT_EQ(program::atspi("atspi_press.py", {QString::number(pid), "menu item", "Quit VELMORA CAMERA"})
                      .first,
                  0);
    }
    EXPECT_TRUE(program::waitUntilEnded(app, "app")) << program::describeCopies().toStdString();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(program::waitUntil("program::copiesOnThisBus().isEmpty()", [&] {
        return program::copiesOnThisBus().isEmpty();
    })) << program::describeCopies().toStdString();
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        app.waitForFinished(30000);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitProgram,
                         ::testing::Values(QuitCase{"MenuItem", false, false}, QuitCase{"CtrlQ", false, true},
                                           QuitCase{"MenuItemAfterTheMiniCameraWindow", true, false},
                                           QuitCase{"CtrlQAfterTheMiniCameraWindow", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl+Q on the welcome window (no menu bar, no main window yet) ends the program as the menu's Quit does.
TEST(QuitProgramFromOnboarding, CtrlQOnTheWelcomeWindowEndsTheProcess) {
    ASSERT_TRUE(KeyringFixture::start());
    program::firstStart();
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(program::path(), {});
    ASSERT_TRUE(app.waitForStarted());
    const qint64 pid = app.processId();
    ASSERT_TRUE(program::waitUntil(
        "program::mappedWindow(pid, \"VELMORA CAMERA\").has_value() && "
        "the welcome window's Continue is shown",
        [&] {
            return program::mappedWindow(pid, "VELMORA CAMERA").has_value() &&
                   program::atspi("atspi_tree.py", {QString::number(pid)}).second.contains("\"Continue\"");
        }));
    const auto window = program::mappedWindow(pid, "VELMORA CAMERA");
    ASSERT_TRUE(window);
    ASSERT_EQ(program::atspi("x_keys.py", {"Control_L+q", QString::number(window->id)}).first, 0);
    EXPECT_TRUE(program::waitUntilEnded(app, "app")) << program::describeCopies().toStdString();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        app.waitForFinished(30000);
    }
}

// "Install Camera" installs the extension and relaunches the program: the old copy ends for good and
// exactly one copy runs afterwards, which Quit ends in turn. The extension and the new copy the old one
// started hold none of its descriptors: neither one it inherited nor the web engine's debugging port.
TEST(ApplicationRelaunch, AfterAnInstallExactlyOneCopyRuns) {
    ASSERT_TRUE(KeyringFixture::start());
    program::passOnboarding();
    auto* bus = QDBusConnection::sessionBus().interface();
    const InheritedListener inherited;
    ASSERT_NE(inherited.inode(), ino_t(0));
    const quint16 debugPort = freeLoopbackPort();
    ASSERT_NE(debugPort, 0);
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QTWEBENGINE_REMOTE_DEBUGGING", QStringLiteral("127.0.0.1:%1").arg(debugPort));
    first.setProcessEnvironment(env);
    first.start(program::path(), {});
    ASSERT_TRUE(first.waitForStarted());
    const qint64 oldPid = first.processId();
    ASSERT_TRUE(program::waitUntil("bus->isServiceRegistered(program::appName).value()",
                                   [&] { return bus->isServiceRegistered(program::appName).value(); }));
    ASSERT_TRUE(program::waitUntil("listeningOn(debugPort) != 0 && the old copy holds it", [&] {
        return listeningOn(debugPort) != 0 && heldObjects(oldPid).count(listeningOn(debugPort));
    }));
    const ino_t debugSocket = listeningOn(debugPort);
    ASSERT_TRUE(heldObjects(oldPid).count(inherited.inode()));
    // The main window's own install check (some seconds after it shows) may start the same install first.
    ASSERT_TRUE(program::waitUntil(
        "first.state() == QProcess::NotRunning || program::atspi(\"atspi_press.py\", "
        "{QString::number(oldPid), \"menu item\", \"Install Camera\"}) .first == 0",
        [&] {
            return first.state() == QProcess::NotRunning ||
                   program::atspi("atspi_press.py", {QString::number(oldPid), "menu item", "Install Camera"})
                           .first == 0;
        }));
    ASSERT_TRUE(program::waitUntilEnded(first, "first")) << program::describeCopies().toStdString();
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    ASSERT_TRUE(program::waitUntil("program::copiesOnThisBus().size() == 1", [&] {
        return program::copiesOnThisBus().size() == 1;
    })) << program::describeCopies().toStdString();
    const qint64 pid = program::copiesOnThisBus().first();
    EXPECT_TRUE(program::commandLine(pid).contains("--relaunched"));
    // The install put the program into the desktop's list; the relaunch started the copy that entry names.
    EXPECT_EQ(platform::DesktopEntry::command(program::appName), QStringList{program::path()});
    ASSERT_TRUE(program::waitUntil("uint(pid) == bus->servicePid(program::appName).value()",
                                   [&] { return uint(pid) == bus->servicePid(program::appName).value(); }));
    ASSERT_TRUE(program::waitUntil("program::mappedWindow(pid, \"VELMORA CAMERA\").has_value()",
                                   [&] { return program::mappedWindow(pid, "VELMORA CAMERA").has_value(); }));
    EXPECT_EQ(program::copiesOnThisBus(), QList<qint64>{pid}) << program::describeCopies().toStdString();

    const QString extensionName = platform::DistributedNotificationCenter::busName(
        platform::DistributedNotificationCenter::Program::Extension);
    ASSERT_TRUE(program::waitUntil("bus->isServiceRegistered(extensionName).value()",
                                   [&] { return bus->isServiceRegistered(extensionName).value(); }));
    const qint64 extensionPid = bus->servicePid(extensionName).value();
    ASSERT_GT(extensionPid, 0);
    const std::set<ino_t> extensionHolds = heldObjects(extensionPid);
    EXPECT_FALSE(extensionHolds.count(inherited.inode()));
    EXPECT_FALSE(extensionHolds.count(debugSocket));
    EXPECT_FALSE(heldObjects(pid).count(inherited.inode()));
    // The old copy's listener went with it: no child kept it open. (Whether the new copy's web engine takes
    // the port again depends on which came first, its start or the old copy's end: the relaunch starts it
    // before the old copy quits.)
    EXPECT_TRUE(program::waitUntil("the old copy's debugging listener is closed",
                                   [&] { return listeningOn(debugPort) != debugSocket; }));

    ASSERT_TRUE(program::waitUntil("program::atspi(\"atspi_press.py\", {QString::number(pid), \"menu item\", "
                                   "\"Quit VELMORA CAMERA\"}) .first == 0",
                                   [&] {
                                       return program::atspi(
                                                  "atspi_press.py",
                                                  {QString::number(pid), "menu item", "Quit VELMORA CAMERA"})
                                                  .first == 0;
                                   }));
    EXPECT_TRUE(program::waitUntil("program::copiesOnThisBus().isEmpty()", [&] {
        return program::copiesOnThisBus().isEmpty();
    })) << program::describeCopies().toStdString();
    // The installed extension started as the user's service; it is not under test here.
    const QString installed = qEnvironmentVariable("XDG_DATA_HOME");
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString exe = QFileInfo("/proc/" + entry + "/exe").canonicalFilePath();
        if (!installed.isEmpty() && exe.startsWith(installed))
            ::kill(pid_t(entry.toLongLong()), SIGTERM);
    }
    if (!program::ended(pid))
        ::kill(pid_t(pid), SIGKILL);
    // The other tests of this program start without an installed extension.
    QDir(installed + "/VELMORA/SystemExtensions").removeRecursively();
    QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/com.velmoracamera.Extension.desktop");
    platform::DesktopEntry::remove(program::appName);
}
