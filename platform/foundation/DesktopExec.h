#pragma once

#include <QString>
#include <QStringList>
#include <optional>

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

// The arguments of an Exec value as the entry file holds it (the reverse of desktopExecQuoted): the file's
// own escapes first, then the key's quoting; field codes stand for nothing we pass and are dropped, "%%" is
// a "%". Nothing for an empty value or an open quote.
inline std::optional<QStringList> desktopExecArguments(const QString& value) {
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const QChar next = value[++i];
        if (next == QLatin1Char('s'))
            text += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            text += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            text += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            text += QLatin1Char('\r');
        else if (next == QLatin1Char('\\'))
            text += QLatin1Char('\\');
        else
            text += QLatin1Char('\\') + QString(next);
    }
    QStringList arguments;
    QString current;
    bool inArgument = false, quoted = false, onlyFieldCodes = true;
    auto finish = [&] {
        // An argument that was nothing but field codes (%U, %f...) goes away whole.
        if (inArgument && !(onlyFieldCodes && current.isEmpty()))
            arguments << current;
        current.clear();
        inArgument = false;
        onlyFieldCodes = true;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"'))
                quoted = false;
            else if (c == QLatin1Char('\\') && i + 1 < text.size())
                current += text[++i];
            else if (c == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] == QLatin1Char('%'))
                current += text[++i];
            else
                current += c;
            onlyFieldCodes = false;
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            finish();
        } else if (c == QLatin1Char('"')) {
            quoted = inArgument = true;
            onlyFieldCodes = false;
        } else if (c == QLatin1Char('%') && i + 1 < text.size()) {
            inArgument = true;
            if (text[++i] == QLatin1Char('%')) {
                current += QLatin1Char('%');
                onlyFieldCodes = false;
            }
        } else {
            current += c;
            inArgument = true;
            onlyFieldCodes = false;
        }
    }
    if (quoted)
        return std::nullopt;
    finish();
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return std::nullopt;
    return arguments;
}

} // namespace velmora::platform
