/*
 * Maps each log status to its fixed text and back, and derives from that one table the status
 * lists, the JSON form and the hash. The table and lists are built on first use inside functions,
 * so they may be called during static initialisation of other files. Everything depends on the
 * table following the enumeration's declaration order and on no two texts being equal.
 */
#include "app/core/logging/LogStatus.h"

#include <QHash>
#include <QJsonValue>
#include <array>
#include <initializer_list>

namespace velmora {

namespace {

// The leading symbols are built from their code points, so the exact bytes (variation selectors and
// zero-width joiners included) never depend on how an editor treats them.
QString make(std::initializer_list<char32_t> symbol, const char* words, bool tabs) {
    // The symbol may span several code points, and fromUcs4 turns those above 0xFFFF into
    // surrogate pairs. With tabs the result is symbol, blank, words and two tabs; the tabs are
    // part of the raw text and count when texts are compared.
    QString text = QString::fromUcs4(symbol.begin(), static_cast<qsizetype>(symbol.size()));
    text += QLatin1Char(' ');
    text += QString::fromUtf8(words);
    if (tabs)
        text += QStringLiteral("\t\t");
    return text;
}

// Placed after a symbol, this asks for its emoji form instead of the plain text form.
constexpr char32_t vs16 = 0xFE0F;
// Joins the symbols on both sides into a single emoji where the font supports it.
constexpr char32_t zwj = 0x200D;

// Entry i belongs to the status with value i. A new status needs its text at the same position and
// a higher logStatusCount: with too few entries std::array fills the end with empty strings
// without any compile error, and a swapped pair would silently mislabel lines.
const std::array<QString, logStatusCount>& rawTexts() {
    static const std::array<QString, logStatusCount> texts = {
        make({0x1F479}, "internal error...", false),
        make({0x26A0, vs16}, "internal warning...", false),
        make({0x1F9E1}, "reporting...", false),
        make({0x1F7EA}, "decoded response...", false),
        make({0x274C}, "request failed...", false),
        make({0x1F4E5}, "Response", true),
        make({0x1F4E4}, "Request", true),
        make({0x1F5C2}, "Idle", true),
        make({0x1F194}, "starting backup with id:", true),
        make({0x1F194}, "finishing backup with id:", true),
        make({0x26AA, vs16}, "Initializing...", true),
        make({0x1F504}, "Preparing files...", true),
        make({0x1F504}, "Evaluating cached files...", true),
        make({0x1F536}, "Backup started", true),
        make({0x1F7E0}, "Protecting by hash...", true),
        make({0x1F7E1}, "Encrypting...", true),
        make({0x1F7E4}, "Unarchiving pack on cloud...", true),
        make({0x26AA, vs16}, "Deleting leftover cache...", true),
        make({0x26AA, vs16}, "Archiving...", true),
        make({0x1F7E4}, "Encrypting file...", true),
        make({0x1F535}, "Protecting on cloud...", true),
        make({0x1F7E4}, "Unchanged, skipping...", true),
        make({0x1F7E3}, "Uploading...", true),
        make({0x1F534}, "Failed", true),
        make({0x26A0, vs16}, "Skipped", true),
        make({0x1F6AB}, "File not found", true),
        make({0x274C}, "Backup failed", true),
        make({0x1F534}, "Backup cancelled", true),
        make({0x1F469, zwj, 0x1F9B0}, "Finalizing backup...", true),
        make({0x1F194}, "starting recovery with id:", true),
        make({0x1F194}, "finishing recovery with id:", true),
        make({0x1F536}, "Recovery started", true),
        make({0x1F5C2}, "Requesting file versions...", true),
        make({0x1F535}, "Requesting url...", true),
        make({0x1F7E2}, "Url fetched...", true),
        make({0x1F535}, "Requesting subfolder...", true),
        make({0x1F7E3}, "Reqesting destination...", true),
        make({0x1F7E0}, "Preparing for download...", true),
        make({0x1F7E1}, "Downloading file...", true),
        make({0x1F7E4}, "Decrypting file...", true),
        make({0x26AA, vs16}, "Unarchiving file...", true),
        make({0x274C}, "Recovery failed", true),
        make({0x1F534}, "Recovery cancelled", true),
        make({0x1F7E2}, "Finished download", true),
        make({0x1F469, zwj, 0x1F9B0}, "Finalizing recovery...", true),
        make({0x2705}, "Finished", true),
        make({0x26A0, vs16}, "Partially finished", true),
        make({0x26A0, vs16}, "Files were renamed or deleted", true),
        make({0x1F534}, "Process cancelled", true),
        make({0x274C}, "Process failed", true),
        make({0x2705}, "Event was successfully logged to cloud", true),
    };
    return texts;
}

} // namespace

// The index is not checked, so the status must be one of the declared values; a number cast from
// outside has to be checked against logStatusCount first.
const QString& rawValue(LogStatus status) {
    return rawTexts()[static_cast<std::size_t>(status)];
}

// Looks the text up in a reverse map built once from the table. The match is exact, so "Failed"
// with its symbol but without the two trailing tabs gives none. If two statuses shared a text, the
// later one would replace the earlier in the map and the earlier could not be read back.
std::optional<LogStatus> logStatusFromRawValue(QStringView text) {
    static const QHash<QString, LogStatus> byText = [] {
        QHash<QString, LogStatus> map;
        for (LogStatus status : allLogStatuses())
            map.insert(rawValue(status), status);
        return map;
    }();
    auto it = byText.constFind(text.toString());
    if (it == byText.constEnd())
        return std::nullopt;
    return *it;
}

const QList<LogStatus>& allLogStatuses() {
    static const QList<LogStatus> all = [] {
        QList<LogStatus> list;
        // Casting the numbers 0 to 50 works because the enumeration gives no explicit values and
        // so runs without gaps from 0.
        for (int i = 0; i < logStatusCount; ++i)
            list.append(static_cast<LogStatus>(i));
        return list;
    }();
    return all;
}

const QList<LogStatus>& fileLoggerExcludedStatuses() {
    // Adding a status here also removes it from fileLoggerEnabledStatuses(), which is computed
    // from this list.
    static const QList<LogStatus> excluded = {LogStatus::request, LogStatus::response};
    return excluded;
}

const QList<LogStatus>& fileLoggerEnabledStatuses() {
    // Filtering the full list keeps declaration order; 51 statuses less the 2 excluded leave 49.
    static const QList<LogStatus> enabled = [] {
        QList<LogStatus> list;
        for (LogStatus status : allLogStatuses())
            if (!fileLoggerExcludedStatuses().contains(status))
                list.append(status);
        return list;
    }();
    return enabled;
}

// Since the text itself is written, rewording a table entry means that JSON written with the old
// wording no longer reads back as a status.
QJsonValue toJson(LogStatus status) {
    return QJsonValue(rawValue(status));
}

std::optional<LogStatus> logStatusFromJson(const QJsonValue& value) {
    // Numbers, null and a missing member give none, just like a string that matches no status.
    if (!value.isString())
        return std::nullopt;
    return logStatusFromRawValue(value.toString());
}

size_t qHash(LogStatus status, size_t seed) noexcept {
    return ::qHash(rawValue(status), seed);
}

} // namespace velmora
