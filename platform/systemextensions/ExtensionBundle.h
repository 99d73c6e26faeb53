#pragma once

#include "platform/foundation/Bundle.h"

#include <QString>
#include <optional>

namespace velmora::platform {

// A camera extension as shipped beside the application: its program and an information file
// "<program>.info" (INI, group [Bundle]: CFBundleIdentifier, CFBundleShortVersionString, CFBundleVersion,
// CFBundleExecutable) that the build writes next to it.
struct ExtensionBundle {
    QString infoPath;
    QString identifier;
    QString shortVersion;
    QString version;
    QString executablePath;

    // The short version, with the build in parentheses when the two differ.
    QString versionWithBuild() const;
    Bundle toBundle() const;

    // A reverse-domain name (letters, digits, '-', '_' in dot-separated parts, none empty), at most 255
    // characters: folders, unit and entry names are built from it, so nothing else is taken.
    static bool isSafeIdentifier(const QString& identifier);
    // Reads one information file; nothing when it names no safe identifier or no executable beside it.
    static std::optional<ExtensionBundle> open(const QString& infoPath);
    // Writes this bundle's information file at `infoPath`, naming `executablePath`'s file.
    bool writeInfo(const QString& infoPath) const;
};

// Where the application looks for the extensions it ships: its own folder unless a test says otherwise.
class ExtensionBundles {
public:
    static QString folder();
    static void setFolder(const QString& folder); // empty: the application's folder

    struct Lookup {
        std::optional<ExtensionBundle> bundle;
        std::optional<QString> error; // the folder could not be read
    };
    // The first information file of the folder by name, hidden files skipped.
    static Lookup findBundled();
};

} // namespace velmora::platform
