/*
 * Opens the app group's settings suite anew for each operation and creates, flips or reads the
 * values in it. Without a suite, registering does nothing, a toggle reports that nothing was
 * stored, and a read gives true.
 */
#include "app/core/rest/SharedUserDefaults.h"

#include <QUuid>

namespace velmora {

std::unique_ptr<platform::UserDefaults> SharedUserDefaults::suite() {
    return platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
}

void SharedUserDefaults::registerDefaults() {
    auto defaults = suite();
    if (!defaults)
        return;
    // Made once and then kept, because both programs find each other under this identifier; a new
    // one at each launch would part them.
    if (!defaults->contains(webRtcClientIdKey))
        defaults->set(webRtcClientIdKey, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!defaults->contains(startCameraOnLaunchKey))
        defaults->set(startCameraOnLaunchKey, true);
}

SharedUserDefaults::ToggleResult SharedUserDefaults::toggleStartCameraOnLaunch() {
    auto defaults = suite();
    if (!defaults)
        return {startCameraOnLaunch(), false};
    defaults->set(startCameraOnLaunchKey, !defaults->boolForKey(startCameraOnLaunchKey));
    if (!defaults->isUsable()) // the write did not reach the file
        return {startCameraOnLaunch(), false};
    return {defaults->boolForKey(startCameraOnLaunchKey), true};
}

bool SharedUserDefaults::startCameraOnLaunch() {
    auto defaults = suite();
    return defaults ? defaults->boolForKey(startCameraOnLaunchKey) : true;
}

} // namespace velmora
