#pragma once

#include <QString>

namespace velmora::platform {

// One argument of a desktop entry's Exec key (the application's entry and the extension's autostart entry):
// quoted, with the characters the key reserves escaped, and each backslash doubled once more because the
// entry file reads backslashes as escapes itself.
inline QString desktopExecQuoted(const QString& path) {
    QString out;
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out.replace(QLatin1String("%"), QLatin1String("%%"));
    out.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

} // namespace velmora::platform
