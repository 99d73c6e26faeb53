#include "platform/foundation/ChildProcess.h"

#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace velmora::platform {

void ChildProcess::markDescriptorsCloseOnExec() {
    // Marked, not closed: QProcess's own pipe to the child (already close-on-exec) must stay open until the
    // exec, which is how it learns that the program started.
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // A kernel older than 5.11: each possible descriptor in turn.
    rlimit limit{};
    int highest = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < 1048576)
        highest = int(limit.rlim_cur);
    for (int fd = 3; fd < highest; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

void ChildProcess::resetSignals() {
    // An exec keeps what is ignored and what is blocked (handlers fall back to the default by themselves).
    // glibc's own signals refuse the change, which leaves them as the exec leaves them anyway.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &fallback, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void ChildProcess::keepOnlyStandardStreams(QProcess& process) {
    std::function<void()> before = process.childProcessModifier();
    process.setChildProcessModifier([before = std::move(before)] {
        if (before)
            before();
        markDescriptorsCloseOnExec();
        resetSignals();
    });
}

namespace {
// What the started side tells the caller through the report pipe: the program's id, or a failure.
struct Report {
    pid_t pid;
    int error;
};

void tell(int fd, Report report) {
    while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {
    }
}
} // namespace

bool ChildProcess::startDetached(const QString& program, const QStringList& arguments, qint64* pid,
                                 Streams streams, std::optional<unsigned> umask) {
    const QString path =
        program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return false;
    // Everything the child needs is made before the fork: between fork and exec only async-signal-safe calls.
    const QByteArray file = QFile::encodeName(path);
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int discard = streams == Streams::discarded ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
    int report[2];
    if ((streams == Streams::discarded && discard < 0) || ::pipe2(report, O_CLOEXEC) != 0) {
        if (discard >= 0)
            ::close(discard);
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Twice forked, so the program is nobody's child of ours to reap; its own session, so it outlives
        // our terminal.
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            tell(report[1], grandchild > 0 ? Report{grandchild, 0} : Report{-1, errno});
            ::_exit(0);
        }
        if (discard >= 0) {
            ::dup2(discard, STDIN_FILENO);
            ::dup2(discard, STDOUT_FILENO);
            ::dup2(discard, STDERR_FILENO);
        }
        markDescriptorsCloseOnExec();
        resetSignals();
        if (umask)
            ::umask(mode_t(*umask));
        ::execv(file.constData(), argv.data());
        tell(report[1], Report{-1, errno});
        ::_exit(127);
    }
    ::close(report[1]);
    if (discard >= 0)
        ::close(discard);
    if (child < 0) {
        ::close(report[0]);
        return false;
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The pipe ends when the program executed (close-on-exec) or gave up.
    pid_t started = -1;
    bool failed = false;
    Report told{};
    for (;;) {
        const ssize_t n = ::read(report[0], &told, sizeof told);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != ssize_t(sizeof told))
            break;
        if (told.pid > 0)
            started = told.pid;
        else
            failed = true;
    }
    ::close(report[0]);
    if (failed || started <= 0)
        return false;
    if (pid)
        *pid = started;
    return true;
}

} // namespace velmora::platform
