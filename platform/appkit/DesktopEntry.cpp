/*
 * Keeps a .desktop file and its PNG icon on disk, both located from one identifier, so installing,
 * removing and reading back must use the same one. The icon is saved first because the entry's
 * text depends on whether that worked. Reading back scans the file for its Exec line and splits it
 * into arguments again.
 */
#include "platform/appkit/DesktopEntry.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/DesktopExec.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace velmora::platform {

namespace {
// A value of a string key: one line, its backslashes escaped.
QString value(QString text) {
    // Backslashes go first: done second, this would double the one written for a line break.
    text.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return text;
}
} // namespace

QString DesktopEntry::entryPath(const QString& identifier) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/applications/") + identifier + QStringLiteral(".desktop");
}

QString DesktopEntry::iconPath(const QString& identifier) {
    return Folders::applicationSupport() + QStringLiteral("/") + identifier + QStringLiteral(".png");
}

bool DesktopEntry::install(const QString& identifier, const QString& name, const QString& program,
                           const QImage& icon) {
    const QString iconFile = iconPath(identifier);
    QDir().mkpath(QFileInfo(iconFile).absolutePath());
    const bool iconWritten = !icon.isNull() && icon.save(iconFile, "PNG");
    // The multi-argument arg() fills all places in one pass, so a name containing %2 stays as
    // text. Without a saved icon the Icon line is left out.
    const QString entry =
        QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n%3"
                       "Terminal=false\nCategories=AudioVideo;Video;\n")
            .arg(value(name), desktopExecQuoted(program),
                 iconWritten ? QStringLiteral("Icon=") + value(iconFile) + QLatin1Char('\n') : QString());
    const QString path = entryPath(identifier);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Moved into place only by commit(), so a failed write leaves an earlier entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry.toUtf8()) < 0 || !file.commit()) {
        Log::warning("DesktopEntry", "install(_:)", {QStringLiteral("cannot write ") + path});
        return false;
    }
    return iconWritten;
}

void DesktopEntry::remove(const QString& identifier) {
    QFile::remove(entryPath(identifier));
    QFile::remove(iconPath(identifier));
}

std::optional<QStringList> DesktopEntry::command(const QString& identifier) {
    return execOf(entryPath(identifier));
}

std::optional<QStringList> DesktopEntry::execOf(const QString& entryFile) {
    // An entry is a few lines; whatever else lies in its place is not read through.
    const BoundedFileRead read = readBoundedFile(entryFile, 64 * 1024);
    if (read.outcome != BoundedFileRead::Outcome::read)
        return std::nullopt;
    // Exec counts only between [Desktop Entry] and the next group header, so one in an action
    // group is passed over. "Exec = app" matches, "ExecX=app" does not; the first match decides.
    bool inMainGroup = false;
    for (const QByteArray& raw : read.bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        else if (inMainGroup && line.startsWith(QLatin1String("Exec")) &&
                 line.mid(4).trimmed().startsWith(QLatin1Char('=')))
            return desktopExecArguments(line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed());
    }
    return std::nullopt;
}

} // namespace velmora::platform
