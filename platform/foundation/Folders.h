#pragma once

#include <QString>
#include <optional>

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

    // Everything the program writes from here on is its user's alone (folders 0700, files 0600) whatever
    // umask the session gave it, also what libraries write for it (the web engine, GStreamer, QSettings);
    // the program's own folders made before are closed too. First thing in main(), before any thread.
    static void keepPrivate();
    // The umask the session gave the program, once keepPrivate() replaced it: what the program starts for
    // the person (a browser) gets it back.
    static std::optional<unsigned> sessionUmask();
};

} // namespace velmora::platform
