#pragma once

#include <QString>

namespace velmora::platform {

// The application's folders, following the XDG base directories.
class Folders {
public:
    // $XDG_CONFIG_HOME/VELMORA: velmora.conf, the standard defaults and the shared app-group suite.
    static QString config();
    // $XDG_DATA_HOME/VELMORA: the Application Support folder.
    static QString applicationSupport();
    // The application's private Documents folder: $XDG_DATA_HOME/VELMORA/Documents (never the user's own).
    static QString documents();
    // The user's real Downloads folder.
    static QString downloads();
    // The user's real Pictures folder: where captures are exported as to a photo library.
    static QString pictures();
    // $XDG_CACHE_HOME/VELMORA.
    static QString caches();
};

} // namespace velmora::platform
