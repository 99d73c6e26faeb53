/*
 * Keeps a list of scripted faults and hands them out to requests by path. add() checks a JSON
 * record and appends it, take() finds the first match and uses up one of its counts, and remove()
 * drops entries by their written path.
 */
#include "standin/FaultBook.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velmora::standin {

// Nothing is stored until all checks pass, so a refused record leaves the list as it was. error is
// written only on failure and must not be null.
bool FaultBook::add(const QJsonObject& record, QString* error) {
    Fault fault;
    fault.path = record.value(QStringLiteral("path")).toString();
    if (!fault.path.startsWith(QLatin1Char('/'))) {
        *error = QStringLiteral("\"path\" must be a path beginning with /");
        return false;
    }
    if (record.contains(QStringLiteral("status"))) {
        // A value that isn't a whole number becomes -1 and is refused, even the string "500".
        const int status = record.value(QStringLiteral("status")).toInt(-1);
        if (status < 100 || status > 599) {
            *error = QStringLiteral("\"status\" must be an HTTP status");
            return false;
        }
        fault.status = status;
    }
    const QJsonValue body = record.value(QStringLiteral("body"));
    if (body.isString())
        fault.body = body.toString().toUtf8();
    else if (body.isObject())
        fault.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        fault.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    fault.delayMs = std::max(0, record.value(QStringLiteral("delayMs")).toInt(0));
    fault.drop = record.value(QStringLiteral("drop")).toBool(false);
    fault.hold = record.value(QStringLiteral("hold")).toBool(false);
    fault.count = record.value(QStringLiteral("count")).toInt(1);
    if (fault.count < 1) {
        *error = QStringLiteral("\"count\" must be 1 or more");
        return false;
    }
    // A body needs a status to be sent with; an empty string counts as a body too.
    if (fault.body && !fault.status)
        fault.status = 200;
    faults_.append(fault);
    return true;
}

void FaultBook::remove(const QString& path) {
    faults_.removeIf([&path](const Fault& f) { return f.path == path; });
}

std::optional<Fault> FaultBook::take(const QString& path) {
    for (qsizetype i = 0; i < faults_.size(); ++i) {
        Fault& f = faults_[i];
        const bool matches =
            f.path.endsWith(QLatin1Char('*')) ? path.startsWith(f.path.chopped(1)) : path == f.path;
        if (!matches)
            continue;
        // Copied first, because removeAt() would leave f dangling.
        Fault taken = f;
        if (--f.count == 0)
            faults_.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

} // namespace velmora::standin
