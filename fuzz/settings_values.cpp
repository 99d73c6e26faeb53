#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

using velmora::platform::UserDefaults;

// A settings file as another program, an older version or a damaged disk may have left it: every key
// reads through every typed reader, and writing a value back keeps the file readable.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("fuzz.conf"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    UserDefaults defaults(path);
    const QStringList keys = defaults.allKeys();
    for (const QString& key : keys) {
        const QVariant value = defaults.object(key);
        (void)defaults.boolForKey(key);
        (void)defaults.integerForKey(key);
        (void)defaults.doubleForKey(key);
        (void)defaults.stringForKey(key);
        (void)defaults.dataForKey(key);
        (void)defaults.stringArrayForKey(key);
        if (value.isValid())
            defaults.set(key, value);
    }
    if (!keys.isEmpty())
        (void)UserDefaults(path).object(keys.first());
    return 0;
}
