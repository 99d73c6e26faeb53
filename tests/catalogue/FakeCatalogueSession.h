#pragma once

#include "app/catalogue/service/CatalogueSession.h"

#include <QList>
#include <memory>

namespace velmora::test {

// The session as a view-model unit test sets it up: guest or signed in, refresh outcome, what was sent.
struct FakeCatalogueSession {
    bool realUser = false;
    bool refreshSucceeds = true;
    int refreshes = 0;
    int cacheClears = 0;
    QList<qint64> favorites;

    CatalogueSession hooks() {
        return CatalogueSession{
            [this] { return realUser; },
            [this](std::function<void(bool)> done) {
                ++refreshes;
                done(refreshSucceeds);
            },
            [this] { ++cacheClears; },
            [this](qint64 id) { favorites.append(id); },
        };
    }
};

} // namespace velmora::test
