#pragma once

#include <QByteArray>
#include <QString>

namespace velmora::platform {

// What start-up reads from the user's folders (the crash note, the analytics queue, settings) must be a
// regular file of bounded size: a FIFO, a device or a huge file someone put in its place must not block
// or stall the start.
struct BoundedFileRead {
    enum class Outcome { absent, read, refused, failed };
    Outcome outcome = Outcome::absent;
    QByteArray bytes;
    // Why it was refused or failed, for the log.
    QString problem;
    // Only the last maxBytes were read (keepTail).
    bool cut = false;
};

// Reads the file without ever blocking on it. A file that is not a regular one is refused. A larger file
// than maxBytes is refused, or with keepTail its last maxBytes are read.
BoundedFileRead readBoundedFile(const QString& path, qint64 maxBytes, bool keepTail = false);

// Whether the path names something that is not a regular file (a FIFO, a device, a socket, a folder).
bool isPresentButNotRegular(const QString& path);

} // namespace velmora::platform
