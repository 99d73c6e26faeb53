#include "platform/foundation/ChildProcess.h"
#include "platform/appkit/Workspace.h"
#include "tests/support/FakeOpener.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace velmora::platform;

namespace {

// A listening socket on the loopback that any child would inherit (no close-on-exec), as the web engine's
// debugging port was.
class InheritableListener {
public:
    InheritableListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 1) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0)
            inode_ = st.st_ino;
    }
    ~InheritableListener() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    ino_t inode() const { return inode_; }

private:
    int fd_ = -1;
    ino_t inode_ = 0;
};

// The descriptors a process holds, by number, with the object each one is.
std::map<int, ino_t> descriptorsOf(qint64 pid) {
    std::map<int, ino_t> found;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& name :
         QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        struct stat st {};
        if (::stat(QFile::encodeName(folder + '/' + name).constData(), &st) == 0)
            found[name.toInt()] = st.st_ino;
    }
    return found;
}

// Whether the process has executed its program (its descriptors before that are still the parent's).
bool runs(qint64 pid, const QString& program) {
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() ==
           QFileInfo(program).canonicalFilePath();
}

// Whether the process is asleep in its program: executed, and past the loader, which opens the program's
// libraries one at a time (so a look just after the exec can find one of them open as descriptor 3).
bool asleep(qint64 pid, const QString& program) {
    if (!runs(pid, program))
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    if (end < 0 || end + 2 >= line.size() || line.at(end + 2) != 'S')
        return false;
    // Where it can be read, the call it waits in is the sleep itself.
    QFile call(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!call.open(QIODevice::ReadOnly))
        return true;
    const int number = call.readAll().split(' ').value(0).trimmed().toInt();
#ifdef SYS_nanosleep
    if (number == SYS_nanosleep)
        return true;
#endif
    return number == SYS_clock_nanosleep;
}

struct StartCase {
    const char* name;
    bool keepsOnlyStandardStreams; // false: a plain QProcess, to show what a child inherits otherwise
    bool detached;
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

// Starts `sleep 120` the case's way; its id, 0 when it did not start.
qint64 start(const StartCase& c, const QString& sleeper, QProcess& attached) {
    qint64 pid = 0;
    if (c.detached) {
        const bool started = c.keepsOnlyStandardStreams ? ChildProcess::startDetached(sleeper, {"120"}, &pid)
                                                        : QProcess::startDetached(sleeper, {"120"}, {}, &pid);
        return started ? pid : 0;
    }
    attached.setProgram(sleeper);
    attached.setArguments({"120"});
    if (c.keepsOnlyStandardStreams)
        ChildProcess::keepOnlyStandardStreams(attached);
    attached.start();
    return attached.waitForStarted() ? attached.processId() : 0;
}

// A mask field of /proc/<pid>/status (SigIgn, SigBlk, ...) as a number; -1 when not there.
long long statusMask(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().toLongLong(nullptr, 16);
    return -1;
}

class ChildProcessStart : public ::testing::TestWithParam<StartCase> {};

// A started program holds standard input, output and error and none of the parent's other descriptors.
TEST_P(ChildProcessStart, PassesOnlyTheStandardStreams) {
    const StartCase c = GetParam();
    InheritableListener listener;
    ASSERT_TRUE(listener.ok());
    const QString sleeper = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleeper.isEmpty());

    QProcess attached;
    const qint64 pid = start(c, sleeper, attached);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(velmora::test::waitFor([&] { return asleep(pid, sleeper); }));

    const std::map<int, ino_t> held = descriptorsOf(pid);
    ::kill(pid_t(pid), SIGKILL);
    if (!c.detached)
        attached.waitForFinished();

    bool holdsTheListener = false;
    for (const auto& [fd, inode] : held)
        holdsTheListener = holdsTheListener || inode == listener.inode();
    EXPECT_EQ(holdsTheListener, !c.keepsOnlyStandardStreams);
    if (c.keepsOnlyStandardStreams) {
        std::vector<int> numbers;
        for (const auto& [fd, inode] : held)
            numbers.push_back(fd);
        EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2}));
    }
}

// A started program begins with every signal at its default and none blocked, whatever this process
// ignores (the application ignores SIGPIPE) or blocks on the starting thread.
TEST_P(ChildProcessStart, StartsWithDefaultSignals) {
    const StartCase c = GetParam();
    const QString sleeper = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleeper.isEmpty());
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction pipeBefore {};
    struct sigaction hupBefore {};
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &pipeBefore), 0);
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &hupBefore), 0);
    sigset_t blocked;
    sigset_t maskBefore;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR2);
    ::sigaddset(&blocked, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &maskBefore), 0);
    QProcess attached;
    const qint64 pid = start(c, sleeper, attached);
    ::pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
    ::sigaction(SIGHUP, &hupBefore, nullptr);
    ::sigaction(SIGPIPE, &pipeBefore, nullptr);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(velmora::test::waitFor([&] { return asleep(pid, sleeper); }));

    const long long ignored = statusMask(pid, "SigIgn");
    const long long blockedInChild = statusMask(pid, "SigBlk");
    ::kill(pid_t(pid), SIGKILL);
    if (!c.detached)
        attached.waitForFinished();
    if (c.keepsOnlyStandardStreams) {
        EXPECT_EQ(ignored, 0) << std::hex << ignored;
        EXPECT_EQ(blockedInChild, 0) << std::hex << blockedInChild;
    } else {
        // What the child would otherwise have inherited.
        EXPECT_NE(blockedInChild, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ChildProcessStart,
                         ::testing::Values(StartCase{"Started", true, false},
                                           StartCase{"Detached", true, true},
                                           StartCase{"PlainQProcessInherits", false, false},
                                           StartCase{"PlainDetachedInherits", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A modifier the caller set still runs in the child.
TEST(ChildProcess, KeepsTheModifierAlreadySet) {
    QProcess process;
    process.setChildProcessModifier([] { ::umask(0077); });
    ChildProcess::keepOnlyStandardStreams(process);
    process.start(QStringLiteral("/bin/sh"), {"-c", "umask"});
    ASSERT_TRUE(process.waitForFinished());
    EXPECT_EQ(process.readAllStandardOutput().trimmed(), "0077");
}

// A detached start tells when the program could not be executed, not only when the fork failed.
TEST(ChildProcess, ADetachedStartOfWhatCannotRunFails) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile notAProgram(dir.filePath("not-a-program"));
    ASSERT_TRUE(notAProgram.open(QIODevice::WriteOnly));
    notAProgram.write("plain text");
    notAProgram.close();
    EXPECT_FALSE(ChildProcess::startDetached(notAProgram.fileName(), {}));
    EXPECT_FALSE(ChildProcess::startDetached(dir.filePath("missing"), {}));
    EXPECT_FALSE(ChildProcess::startDetached(QStringLiteral("velmora-no-such-program"), {}));
}

// A link goes to the desktop's opener, which begins with default signals as every program of ours does,
// whatever this process ignores: a browser it starts would otherwise inherit an ignored SIGPIPE.
TEST(ChildProcess, TheOpenerOfALinkStartsWithDefaultSignals) {
    velmora::test::FakeOpener opener;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction pipeBefore {};
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &pipeBefore), 0);
    const auto restore = qScopeGuard([&] { ::sigaction(SIGPIPE, &pipeBefore, nullptr); });

    ASSERT_TRUE(Workspace::openUrl(QUrl(QStringLiteral("https://example.invalid/faq?a=1"))));
    ASSERT_TRUE(opener.waitForCalls(1));
    const velmora::test::FakeOpener::Call call = opener.calls().first();
    EXPECT_EQ(call.ignoredSignals & (1ULL << (SIGPIPE - 1)), 0u) << std::hex << call.ignoredSignals;
    EXPECT_EQ(call.blockedSignals, 0u) << std::hex << call.blockedSignals;
    EXPECT_EQ(call.arguments, QStringList{"https://example.invalid/faq?a=1"});
}

} // namespace
