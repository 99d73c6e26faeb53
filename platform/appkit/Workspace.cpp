#include "platform/appkit/Workspace.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace velmora::platform {

bool Workspace::openUrl(const QUrl& url) {
    if (!url.isValid() || url.isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

bool Workspace::openFolder(const QString& path) {
    return openUrl(QUrl::fromLocalFile(path));
}

bool Workspace::canComposeMail() {
    return !QStandardPaths::findExecutable("xdg-email").isEmpty();
}

bool Workspace::composeMail(const Mail& mail) {
    const QString program = QStandardPaths::findExecutable("xdg-email");
    if (program.isEmpty())
        return false;
    QStringList args{"--utf8"};
    if (!mail.subject.isEmpty())
        args << "--subject" << mail.subject;
    if (!mail.body.isEmpty())
        args << "--body" << mail.body;
    for (const QString& file : mail.attachments)
        args << "--attach" << file;
    // A recipient that begins with a dash would be read as an option of the composer.
    for (const QString& to : mail.recipients)
        if (!to.startsWith('-'))
            args << to;
    return QProcess::startDetached(program, args);
}

} // namespace velmora::platform
