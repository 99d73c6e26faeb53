/*
 * Turns an accepted record into the message part of its log line, passing each present item
 * through the escaping step so that one record stays on one line.
 */
#include "app/core/logging/LogEntry.h"

namespace velmora {

namespace {
bool isControl(char16_t c) {
    // C0, DEL, C1, and the Unicode line and paragraph separators that some viewers break lines at.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}
} // namespace

QString escapeControlCharacters(const QString& text) {
    qsizetype first = 0;
    while (first < text.size() && !isControl(text.at(first).unicode()))
        ++first;
    if (first == text.size())
        return text;
    QString out = text.left(first);
    out.reserve(text.size() + 8);
    for (qsizetype i = first; i < text.size(); ++i) {
        char16_t c = text.at(i).unicode();
        if (!isControl(c)) {
            out += QChar(c);
            continue;
        }
        switch (c) {
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            out += QStringLiteral("\\u{") + QString::number(c, 16).toUpper() + QLatin1Char('}');
        }
    }
    return out;
}

QString LogEntry::description() const {
    QString text = QStringLiteral("\t\t ");
    // The status text skips the escaping, since its own trailing tabs must stay real tabs.
    text += rawValue(event);
    for (const LogItem& item : payload) {
        if (item.isAbsent())
            continue;
        text += QLatin1Char(' ');
        text += escapeControlCharacters(item.text());
    }
    return text;
}

} // namespace velmora
