#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmora::platform {

// The application's entry in the desktop's application list (~/.local/share/applications), with its icon
// beside the application's data. Made when the camera is installed and removed with it, so the program
// can be found and started without knowing where it was unpacked.
class DesktopEntry {
public:
    // "<identifier>.desktop" in the user's applications folder.
    static QString entryPath(const QString& identifier);
    static QString iconPath(const QString& identifier);

    // Writes (or rewrites) the entry for `program` and the icon; false when either could not be written.
    static bool install(const QString& identifier, const QString& name, const QString& program,
                        const QImage& icon);
    static void remove(const QString& identifier);

    // The program and arguments the installed entry starts (its Exec line); nothing when no entry is
    // installed or its Exec cannot be read.
    static std::optional<QStringList> command(const QString& identifier);
    // The Exec line of the [Desktop Entry] group of any entry file (an autostart entry too), as arguments.
    static std::optional<QStringList> execOf(const QString& entryFile);
};

} // namespace velmora::platform
