/*
 * Deletes stored records and logs the failures that the header's templates catch.
 */
#include "app/core/rest/Cacher.h"

#include "platform/foundation/Log.h"

namespace velmora {

Cacher& Cacher::shared() {
    static Cacher cacher(platform::UserDefaults::standard());
    return cacher;
}

void Cacher::removeItems(const QString& key) {
    // An absent value, or one that does not decode as a list, skips the loop, and only the key
    // itself goes.
    if (auto keys = getItem<QStringList>(key)) {
        for (const QString& listed : *keys)
            defaults_.removeObject(listed);
    }
    defaults_.removeObject(key);
}

void Cacher::clearAll() {
    defaults_.removeAll();
    defaults_.synchronize();
}

void Cacher::reportFailure(int line, const QString& function, const char* what) {
    Log::error(QStringLiteral("Cacher"), function, {QString::fromUtf8(what)}, Log::fixedLine(line));
}

} // namespace velmora
