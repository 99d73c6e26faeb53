#include "platform/telemetry/AnalyticsTransport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

using velmora::platform::AnalyticsTransport;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    return 0;
}

// The queue file of unsent analytics events as a crash, a full disk or another program may have left it:
// it is read at start, and a new event is queued and written after whatever it held.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("analytics-queue.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // Nothing is sent: the endpoint is never reached within one input.
    AnalyticsTransport transport(QUrl(QStringLiteral("http://127.0.0.1:9/")), QStringLiteral("key"), path);
    (void)transport.pendingCount();
    transport.send(QJsonObject{{QStringLiteral("event_type"), QStringLiteral("desktop_fuzz")}});
    AnalyticsTransport again(QUrl(QStringLiteral("http://127.0.0.1:9/")), QStringLiteral("key"), path);
    (void)again.pendingCount();
    return 0;
}
