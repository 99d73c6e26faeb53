#pragma once

#include <QString>

class QWebEngineProfile;
class QObject;

namespace velmora::platform {

// What the web engine needs on this platform before and after it starts.
class WebEngineSetup {
public:
    // Adds the engine's command-line switches that WebRTC needs on a machine whose only interface is
    // loopback (ICE on loopback, no mDNS host names), and keeps its start-up description off standard error.
    // Call before the QApplication is created.
    static void applyCommandLineFlags();
    static QString commandLineFlags();

    // A named profile that keeps its cookies and storage on disk below `storageFolder`, with the
    // settings the web camera page needs (autoplay without a gesture, WebRTC on every interface).
    static QWebEngineProfile* makePersistentProfile(const QString& name, const QString& storageFolder,
                                                    const QString& cacheFolder, QObject* parent);
};

} // namespace velmora::platform
