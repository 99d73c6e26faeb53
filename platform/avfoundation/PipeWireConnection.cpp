/*
 * Works out the server's socket path from the environment and opens a blocking Unix stream
 * connection to it, giving up with -1 at the first step that fails.
 */
#include "platform/avfoundation/PipeWireConnection.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::platform {

int openPipeWireConnection() {
    QString path = qEnvironmentVariable("PIPEWIRE_REMOTE", QStringLiteral("pipewire-0"));
    // An absolute path is taken as it is; the name pipewire-0 with the runtime folder
    // /run/user/1000 gives /run/user/1000/pipewire-0.
    if (!path.startsWith(QLatin1Char('/'))) {
        QString runtime = qEnvironmentVariable("PIPEWIRE_RUNTIME_DIR");
        if (runtime.isEmpty())
            runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return -1;
        path = runtime + QLatin1Char('/') + path;
    }
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    // An equal length is refused too: the zeroed address must keep one byte to end the path.
    if (encoded.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
    // Programs this process executes do not inherit the descriptor.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace velmora::platform
