#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace velmora::platform {

// Opening links and composing mail through the desktop. Every external program gets its arguments as a
// list: no text handed in here ever reaches a shell.
class Workspace {
public:
    // Opens the address in the user's default handler (browser for web links). False when it is not a
    // valid address or nothing could open it.
    static bool openUrl(const QUrl& url);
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
