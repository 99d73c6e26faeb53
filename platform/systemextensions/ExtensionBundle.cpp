/*
 * Finds, reads and writes the information file that describes an extension. findBundled() takes
 * the first such file in the lookup folder and hands it to open(), which gives a bundle only when
 * both the identifier and the executable pass its checks. writeInfo() writes the same group and
 * keys that open() reads. The folder override is shared by the whole process without a lock, so it
 * must be set before other threads look anything up.
 */
#include "platform/systemextensions/ExtensionBundle.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

namespace velmora::platform {

namespace {
QString& folderOverride() {
    static QString folder;
    return folder;
}
} // namespace

// Short version 2.1 with version 45 gives "2.1 (45)"; with version empty or also 2.1 it gives
// "2.1".
QString ExtensionBundle::versionWithBuild() const {
    if (version.isEmpty() || version == shortVersion)
        return shortVersion;
    return shortVersion + QStringLiteral(" (") + version + QStringLiteral(")");
}

Bundle ExtensionBundle::toBundle() const {
    return Bundle(QVariantMap{{QStringLiteral("CFBundleShortVersionString"), shortVersion},
                              {QStringLiteral("CFBundleVersion"), version},
                              {QStringLiteral("CFBundleExecutable"), QFileInfo(executablePath).fileName()}},
                  identifier);
}

bool ExtensionBundle::isSafeIdentifier(const QString& identifier) {
    if (identifier.isEmpty() || identifier.size() > 255)
        return false;
    // split() keeps empty parts, so a leading, trailing or doubled dot yields an empty part and is
    // refused. That also rules out "." and "..".
    for (const QString& part : identifier.split(QLatin1Char('.'))) {
        if (part.isEmpty())
            return false;
        for (QChar c : part) {
            // The ranges are spelled out because QChar::isLetter() would also accept letters
            // outside ASCII.
            const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                                 (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                                 (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                                 c == QLatin1Char('_');
            if (!allowed)
                return false;
        }
    }
    return true;
}

std::optional<ExtensionBundle> ExtensionBundle::open(const QString& infoPath) {
    QFileInfo info(infoPath);
    if (!info.isFile() || !info.isReadable())
        return std::nullopt;
    QSettings settings(infoPath, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Bundle"));
    ExtensionBundle bundle;
    bundle.infoPath = info.absoluteFilePath();
    bundle.identifier = settings.value(QStringLiteral("CFBundleIdentifier")).toString();
    bundle.shortVersion = settings.value(QStringLiteral("CFBundleShortVersionString")).toString();
    bundle.version = settings.value(QStringLiteral("CFBundleVersion")).toString();
    const QString executable = settings.value(QStringLiteral("CFBundleExecutable")).toString();
    // Only a plain file name beside the information file: the file must not point elsewhere.
    if (!isSafeIdentifier(bundle.identifier)) {
        // Uninstall removes a folder named after it: a name that could point elsewhere is refused.
        Log::warning("ExtensionBundle", "open(_:)",
                     {QStringLiteral("refused the extension identifier in ") + bundle.infoPath});
        return std::nullopt;
    }
    // Without a slash the name stays in the information file's folder. A name of ".." gets past
    // this test but is a folder, so isFile() below refuses it.
    if (executable.isEmpty() || executable.contains(QLatin1Char('/')))
        return std::nullopt;
    QFileInfo program(info.absoluteDir().filePath(executable));
    if (!program.isFile() || !program.isExecutable())
        return std::nullopt;
    bundle.executablePath = program.absoluteFilePath();
    return bundle;
}

bool ExtensionBundle::writeInfo(const QString& infoPath) const {
    // The text goes to a temporary file that commit() renames into place, so a reader never sees
    // half of it. A failed write makes commit() return false, which is why write() is not checked
    // separately.
    QSaveFile file(infoPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The four values are filled in by one arg() call, so a "%2" inside a value is not taken for a
    // placeholder.
    const QString text = QStringLiteral("[Bundle]\nCFBundleIdentifier=%1\nCFBundleShortVersionString=%2\n"
                                        "CFBundleVersion=%3\nCFBundleExecutable=%4\n")
                             .arg(identifier, shortVersion, version, QFileInfo(executablePath).fileName());
    file.write(text.toUtf8());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.commit();
}

QString ExtensionBundles::folder() {
    return folderOverride().isEmpty() ? QCoreApplication::applicationDirPath() : folderOverride();
}

void ExtensionBundles::setFolder(const QString& folder) {
    folderOverride() = folder;
}

ExtensionBundles::Lookup ExtensionBundles::findBundled() {
    QDir dir(folder());
    if (!dir.exists() || !QFileInfo(dir.absolutePath()).isReadable())
        return {std::nullopt, QStringLiteral("The folder %1 cannot be read.").arg(dir.absolutePath())};
    const QStringList entries =
        dir.entryList({QStringLiteral("*.info")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    // Neither a bundle nor an error means that the folder was readable but held no information
    // file.
    if (entries.isEmpty())
        return {};
    // Only the first name is tried: when open() refuses it, the result is again empty, even if
    // later files would pass.
    return {ExtensionBundle::open(dir.filePath(entries.first())), std::nullopt};
}

} // namespace velmora::platform
