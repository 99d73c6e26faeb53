#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace velmora::platform {

// Opening links and composing mail through the desktop. Every external program gets its arguments as a
// list: no text handed in here ever reaches a shell.
class Workspace {
public:
    // Opens the address in the user's default handler (browser for web links). False when it is not a
    // valid address or nothing could open it.
    static bool openUrl(const QUrl& url);
    // Opens the address in the default browser and tells, on the main thread, whether a browser took it:
    // false when there is no opener, or it found no program for the address.
    static void openUrl(const QUrl& url, std::function<void(bool opened)> done);
    // Opens an address that must stay private to this user (it carries a secret) in the default browser:
    // the address goes into a page in the user's runtime folder, readable by the user only, and the
    // browser gets the page's path. `done` runs on the main thread with whether a browser took it.
    // Gives the page's path, for removePrivatePage once the address has served; empty when no page
    // could be written (`done` then hears false).
    static QString openUrlPrivately(const QUrl& url, std::function<void(bool opened)> done);
    static void removePrivatePage(const QString& path);
    // Shows a folder in the file manager.
    static bool openFolder(const QString& path);

    struct Mail {
        QStringList recipients;
        QString subject;
        QString body;
        QStringList attachments; // local file paths
    };
    // True when the desktop offers a mail composer (xdg-email).
    static bool canComposeMail();
    // Opens the user's mail composer with the message; false when there is no composer.
    static bool composeMail(const Mail& mail);
};

} // namespace velmora::platform
