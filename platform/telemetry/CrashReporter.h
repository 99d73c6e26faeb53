#pragma once

#include <QString>
#include <optional>

namespace velmora::platform {

// Crash notes. A fatal signal (segmentation fault, bus error, illegal instruction, arithmetic error,
// abort) writes one short note into the logs folder and lets the signal end the process as it would
// have. The handler uses async-signal-safe calls only; on the thread that configured it, it runs on a
// stack of its own, so that a stack overflow there is noted too. The next start reads the note, gives
// its text to the caller and removes it.
class CrashReporter {
public:
    // Reads and removes the previous run's note, then installs the handlers for notes in `logsFolder`.
    // Gives back the previous note's text, if a run left one.
    static std::optional<QString> configure(const QString& logsFolder, const QString& versionText);
    // Where the note of a crash goes.
    static QString notePath(const QString& logsFolder);
    // A larger note is none of ours: it is refused (and logged), like anything that is not a regular file.
    static constexpr qint64 maxNoteBytes = 64 * 1024;
};

} // namespace velmora::platform
