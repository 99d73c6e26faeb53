#include "platform/telemetry/CrashReporter.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFile>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace velmora::platform {

namespace {

// Everything the handler reads is prepared here before any signal can come: it may not allocate.
char notePathBuffer[4096];
char versionBuffer[128];
constexpr std::array<int, 5> fatalSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t alternateStackSize = 64 * 1024;
alignas(16) char alternateStack[alternateStackSize];

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// A small text builder over a fixed buffer.
struct NoteText {
    char text[512];
    size_t length = 0;

    void add(const char* part) {
        for (; part && *part && length < sizeof(text) - 1; ++part)
            text[length++] = *part;
    }
    void add(long long number) {
        char digits[24];
        size_t count = 0;
        const bool negative = number < 0;
        unsigned long long value = negative ? 0ULL - static_cast<unsigned long long>(number)
                                            : static_cast<unsigned long long>(number);
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value && count < sizeof(digits));
        if (negative)
            add("-");
        while (count && length < sizeof(text) - 1)
            text[length++] = digits[--count];
    }
};

void onFatalSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    NoteText note;
    note.add("crashed with ");
    note.add(signalName(signal));
    note.add(" (");
    note.add(static_cast<long long>(signal));
    note.add(") code ");
    note.add(static_cast<long long>(info ? info->si_code : 0));
    note.add(", process ");
    note.add(static_cast<long long>(getpid()));
    note.add(", version ");
    note.add(versionBuffer);
    note.add(", at ");
    note.add(static_cast<long long>(now.tv_sec));
    note.add(" seconds since 1970\n");
    const int fd = open(notePathBuffer, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        size_t written = 0;
        while (written < note.length) {
            const ssize_t n = write(fd, note.text + written, note.length - written);
            if (n <= 0)
                break;
            written += size_t(n);
        }
        close(fd);
    }
    errno = savedErrno;
    // The handler was reset on entry and the signal is not blocked: the process ends by it as it would
    // have without a note.
    raise(signal);
}

void copyInto(char* buffer, size_t size, const QByteArray& text) {
    const size_t length = std::min(size - 1, size_t(text.size()));
    std::memcpy(buffer, text.constData(), length);
    buffer[length] = '\0';
}

} // namespace

QString CrashReporter::notePath(const QString& logsFolder) {
    return QDir(logsFolder).filePath(QStringLiteral("crash-note.txt"));
}

std::optional<QString> CrashReporter::configure(const QString& logsFolder, const QString& versionText) {
    std::optional<QString> previous;
    const QString path = notePath(logsFolder);
    // The handler writes a few lines; anything else there (a FIFO would block this start, and the handler's
    // own write at the next crash) is refused and taken away.
    const BoundedFileRead note = readBoundedFile(path, maxNoteBytes);
    if (note.outcome == BoundedFileRead::Outcome::read)
        previous = QString::fromUtf8(note.bytes.left(4096)).trimmed();
    else if (note.outcome != BoundedFileRead::Outcome::absent)
        Log::warning("CrashReporter", "configure(_:)",
                     {QStringLiteral("the crash note %1 was refused:").arg(path), note.problem});
    if (note.outcome != BoundedFileRead::Outcome::absent)
        QFile::remove(path);
    QDir().mkpath(logsFolder);
    const QByteArray encodedPath = QFile::encodeName(path);
    if (size_t(encodedPath.size()) >= sizeof(notePathBuffer))
        return previous; // no room for the path: no notes rather than a cut one
    copyInto(notePathBuffer, sizeof(notePathBuffer), encodedPath);
    copyInto(versionBuffer, sizeof(versionBuffer), versionText.toUtf8());

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = alternateStackSize;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : fatalSignals)
        sigaction(signal, &action, nullptr);
    return previous;
}

} // namespace velmora::platform
