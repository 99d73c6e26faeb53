/*
 * Takes batches of events as JSON over POST, checks them and keeps the accepted ones in memory.
 * The checks run in a fixed order, and the first that fails decides the answer. A batch is taken
 * whole or not at all: events are stored only after every one of them has passed.
 */
#include "standin/AnalyticsSink.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmora::standin {

namespace {
// Puts the HTTP status into the body as "code" too, so the two cannot differ.
HttpResponse answer(int status, QJsonObject body) {
    body.insert(QStringLiteral("code"), status);
    return HttpResponse::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}
} // namespace

HttpResponse AnalyticsSink::handle(const HttpRequest& request) {
    if (request.method != "POST")
        return answer(405, {{QStringLiteral("error"), QStringLiteral("POST a batch")}});
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    if (!doc.isObject())
        return answer(400, {{QStringLiteral("error"), QStringLiteral("Invalid JSON request body")}});
    const QJsonObject batch = doc.object();
    if (batch.value(QStringLiteral("api_key")).toString() != config_.analyticsApiKey)
        return answer(400,
                      {{QStringLiteral("error"), QStringLiteral("Invalid API key: ") +
                                                     batch.value(QStringLiteral("api_key")).toString()}});
    const QJsonValue events = batch.value(QStringLiteral("events"));
    if (!events.isArray())
        return answer(400, {{QStringLiteral("error"), QStringLiteral("Request missing required field")},
                            {QStringLiteral("missing_field"), QStringLiteral("events")}});
    // Collects the positions of all faulty events instead of stopping at the first, so one answer
    // names them all.
    QJsonArray missingType, missingIdentity;
    const QJsonArray list = events.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // An entry that is not an object becomes an empty one here and ends up in both lists.
        const QJsonObject e = list[i].toObject();
        if (e.value(QStringLiteral("event_type")).toString().isEmpty())
            missingType.append(int(i));
        // An event belongs to someone: a user id or a device id of five characters or more.
        if (e.value(QStringLiteral("user_id")).toString().size() < 5 &&
            e.value(QStringLiteral("device_id")).toString().size() < 5)
            missingIdentity.append(int(i));
    }
    if (!missingType.isEmpty() || !missingIdentity.isEmpty())
        return answer(400, {{QStringLiteral("error"), QStringLiteral("Invalid field values on some events")},
                            {QStringLiteral("events_with_missing_fields"),
                             QJsonObject{{QStringLiteral("event_type"), missingType},
                                         {QStringLiteral("user_id_or_device_id"), missingIdentity}}}});
    // An empty events array also gets this far and is answered with 200 and a count of 0.
    for (const QJsonValue& e : list)
        events_.append(e);
    return answer(200, {{QStringLiteral("events_ingested"), int(list.size())},
                        {QStringLiteral("payload_size_bytes"), int(request.body.size())},
                        {QStringLiteral("server_upload_time"), QDateTime::currentMSecsSinceEpoch()}});
}

} // namespace velmora::standin
