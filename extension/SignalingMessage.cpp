#include "extension/SignalingMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>
#include <limits>

namespace velmora::extension {

namespace {

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Each reader gives back an error text, empty on success.
QString readString(const QJsonObject& object, const QString& key, QString& out) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return QStringLiteral("missing required key \"%1\"").arg(key);
    if (!value.isString())
        return QStringLiteral("\"%1\" is not a string").arg(key);
    out = value.toString();
    return {};
}

QString readInt32(const QJsonObject& object, const QString& key, int32_t& out) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return QStringLiteral("missing required key \"%1\"").arg(key);
    if (!value.isDouble())
        return QStringLiteral("\"%1\" is not a number").arg(key);
    const double number = value.toDouble();
    if (std::trunc(number) != number || number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<int32_t>::max())
        return QStringLiteral("\"%1\" is not a 32-bit integer").arg(key);
    out = static_cast<int32_t>(number);
    return {};
}

// Optional members: absent or null is fine, anything but an object is not.
QString readOptionalObject(const QJsonObject& object, const QString& key, std::optional<QJsonObject>& out) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isObject())
        return QStringLiteral("\"%1\" is not an object").arg(key);
    out = value.toObject();
    return {};
}

} // namespace

QByteArray SignalingMessageRegister::encode() const {
    return compact(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("type"), type}});
}

QByteArray SignalingMessage::encode() const {
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("type"), type}};
    if (sessionDescription)
        object.insert(QStringLiteral("sessionDescription"),
                      QJsonObject{{QStringLiteral("sdp"), sessionDescription->sdp}});
    if (candidate)
        object.insert(QStringLiteral("candidate"),
                      QJsonObject{{QStringLiteral("sdp"), candidate->sdp},
                                  {QStringLiteral("sdpMLineIndex"), candidate->sdpMLineIndex},
                                  {QStringLiteral("sdpMid"), candidate->sdpMid}});
    return compact(object);
}

SignalingMessage::Decoded SignalingMessage::decode(const QByteArray& json) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {std::nullopt, parseError.errorString()};
    if (!document.isObject())
        return {std::nullopt, QStringLiteral("not a JSON object")};
    const QJsonObject object = document.object();

    SignalingMessage message;
    QString error = readString(object, QStringLiteral("id"), message.id);
    if (error.isEmpty())
        error = readString(object, QStringLiteral("type"), message.type);

    std::optional<QJsonObject> sdpObject;
    if (error.isEmpty())
        error = readOptionalObject(object, QStringLiteral("sessionDescription"), sdpObject);
    if (error.isEmpty() && sdpObject) {
        SDP sdp;
        error = readString(*sdpObject, QStringLiteral("sdp"), sdp.sdp);
        message.sessionDescription = sdp;
    }

    std::optional<QJsonObject> candidateObject;
    if (error.isEmpty())
        error = readOptionalObject(object, QStringLiteral("candidate"), candidateObject);
    if (error.isEmpty() && candidateObject) {
        Candidate candidate;
        error = readString(*candidateObject, QStringLiteral("sdp"), candidate.sdp);
        if (error.isEmpty())
            error = readInt32(*candidateObject, QStringLiteral("sdpMLineIndex"), candidate.sdpMLineIndex);
        if (error.isEmpty())
            error = readString(*candidateObject, QStringLiteral("sdpMid"), candidate.sdpMid);
        message.candidate = candidate;
    }

    if (!error.isEmpty())
        return {std::nullopt, error};
    return {message, {}};
}

} // namespace velmora::extension
