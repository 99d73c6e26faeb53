/*
 * Prints a log line to a C stream as two quoted strings, a pair of tabs and then the line, with
 * control characters escaped so that each record stays on one output line.
 */
#include "app/core/logging/ConsoleLogger.h"

namespace velmora {

void ConsoleLogger::write(LogStatus, FileReportType, const QString& line) {
    // Tested again although log has done so: printing may have been switched off while the line
    // waited in the queue.
    if (outputSuppressed_ || !shouldPrintToConsole_)
        return;
    const QByteArray text =
        (quoted(QStringLiteral("\t\t")) + QLatin1Char(' ') + quoted(line)).toUtf8() + '\n';
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), out_);
    std::fflush(out_);
}

QString ConsoleLogger::quoted(const QString& text) {
    QString out = QStringLiteral("\"");
    for (QChar ch : text) {
        switch (ch.unicode()) {
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        default:
            if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
                out +=
                    QStringLiteral("\\u{") + QString::number(ch.unicode(), 16).toUpper() + QLatin1Char('}');
            else
                out += ch;
        }
    }
    out += QLatin1Char('"');
    return out;
}

} // namespace velmora
