#include "platform/appkit/Workspace.h"

#include "platform/foundation/ChildProcess.h"
#include "platform/foundation/Folders.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <sys/stat.h>

namespace velmora::platform {

namespace {
// A program started for the person (the opener, then the browser, the file manager or the mail composer it
// starts) writes the person's files as their session does, not as we do.
bool startForThePerson(const QString& program, const QStringList& arguments) {
    return ChildProcess::startDetached(program, arguments, nullptr, ChildProcess::Streams::inherited,
                                       Folders::sessionUmask());
}
} // namespace

bool Workspace::openUrl(const QUrl& url) {
    if (!url.isValid() || url.isEmpty())
        return false;
    // Started as every program of ours is: the opener and the browser or file manager it starts keep none
    // of our descriptors and begin with default signals (ours ignores SIGPIPE, which Qt's own start would
    // pass on). An address with a scheme never reads as an option of the opener.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty() && !url.scheme().isEmpty())
        return startForThePerson(opener, {QString::fromLatin1(url.toEncoded())});
    // Qt starts the opener itself, out of our reach between its fork and exec: our descriptors are marked
    // here instead, so the opener and the browser or file manager it may start keep none of them.
    ChildProcess::markDescriptorsCloseOnExec();
    return QDesktopServices::openUrl(url);
}

namespace {
// Runs the desktop's opener on the argument; `done` hears whether it ended well.
void runOpener(const QString& opener, const QString& argument, std::function<void(bool opened)> done) {
    auto* process = new QProcess();
    QObject::connect(process, &QProcess::finished, process,
                     [process, done](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         done(status == QProcess::NormalExit && code == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, done](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         done(false);
                     });
    // The browser may start here, as from startForThePerson.
    if (const std::optional<unsigned> mask = Folders::sessionUmask())
        process->setChildProcessModifier([mask = *mask] { ::umask(mode_t(mask)); });
    ChildProcess::keepOnlyStandardStreams(*process);
    process->start(opener, {argument});
}
} // namespace

void Workspace::openUrl(const QUrl& url, std::function<void(bool opened)> done) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!url.isValid() || url.isEmpty() || opener.isEmpty()) {
        QTimer::singleShot(0, [done] { done(false); });
        return;
    }
    runOpener(opener, QString::fromLatin1(url.toEncoded()), std::move(done));
}

QString Workspace::openUrlPrivately(const QUrl& url, std::function<void(bool opened)> done) {
    auto fail = [&done] {
        QTimer::singleShot(0, [done] { done(false); });
        return QString();
    };
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // The runtime folder belongs to the user alone (0700); Qt refuses one that does not.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!url.isValid() || opener.isEmpty() || folder.isEmpty())
        return fail();
    const QString path = QDir(folder).filePath(
        QStringLiteral("velmora-signin-%1.html").arg(QRandomGenerator::system()->generate64(), 0, 36));
    QFile page(path);
    if (!page.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail();
    const QByteArray address = QString::fromLatin1(url.toEncoded()).toHtmlEscaped().toUtf8();
    const QByteArray jsAddress = QByteArray(url.toEncoded()).replace('\\', "\\\\").replace('\'', "\\'");
    page.write(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
        "<meta http-equiv=\"refresh\" content=\"0; url=" +
        address + "\"><title>Sign-in</title></head><body><script>location.replace('" + jsAddress +
        "');</script><p><a href=\"" + address + "\">Continue to sign in</a></p></body></html>");
    page.close();
    runOpener(opener, path, std::move(done));
    return path;
}

void Workspace::removePrivatePage(const QString& path) {
    // The browser reads the page once it starts; a page removed before that would show nothing.
    QTimer::singleShot(30000, [path] { QFile::remove(path); });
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
    return startForThePerson(program, args);
}

} // namespace velmora::platform
