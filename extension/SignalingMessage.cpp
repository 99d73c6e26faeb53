/*
 * Turns signaling messages into compact JSON and back. Encoding builds a JSON object from the
 * struct and dumps it on one line. Decoding parses without exceptions, then pulls members through
 * small readers that return an error text, empty on success. The first error stops the later reads
 * and becomes the result, so a caller gets either a whole message or a reason, not a half-filled
 * message.
 */
#include "extension/SignalingMessage.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace velmora::extension {

namespace {

using Json = nlohmann::json;

QByteArray compact(const Json& object) {
    // Texts come from QString and are valid UTF-8; replace rather than throw should one not be.
    return QByteArray::fromStdString(object.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

// Absent and null both come back as nullptr, which is why the readers treat them alike. The
// pointer refers into the given object and is valid only while that object lives unchanged.
const Json* member(const Json& object, const QString& key) {
    const auto it = object.find(utf8(key));
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Each reader gives back an error text, empty on success.
QString readString(const Json& object, const QString& key, QString& out) {
    const Json* value = member(object, key);
    if (!value)
        return QStringLiteral("missing required key \"%1\"").arg(key);
    if (!value->is_string())
        return QStringLiteral("\"%1\" is not a string").arg(key);
    out = QString::fromStdString(value->get<std::string>());
    return {};
}

QString readInt32(const Json& object, const QString& key, int32_t& out) {
    const Json* value = member(object, key);
    if (!value)
        return QStringLiteral("missing required key \"%1\"").arg(key);
    if (!value->is_number())
        return QStringLiteral("\"%1\" is not a number").arg(key);
    // Any JSON number with a whole value in range counts, "3" and "3.0" alike.
    const double number = value->get<double>();
    // The range is tested before the cast because converting an out-of-range double to int32_t is
    // undefined. 3.0 passes and gives 3; 3.5 fails the trunc test; 2147483648 is whole but one
    // above the maximum and fails the range test.
    if (std::trunc(number) != number || number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<int32_t>::max())
        return QStringLiteral("\"%1\" is not a 32-bit integer").arg(key);
    out = static_cast<int32_t>(number);
    return {};
}

// Optional members: absent or null is fine, anything but an object is not.
QString readOptionalObject(const Json& object, const QString& key, const Json*& out) {
    // When the member is absent, out is left untouched, so the caller has to initialize it to
    // nullptr to tell absent from present.
    const Json* value = member(object, key);
    if (!value)
        return {};
    if (!value->is_object())
        return QStringLiteral("\"%1\" is not an object").arg(key);
    out = value;
    return {};
}

} // namespace

QByteArray SignalingMessageRegister::encode() const {
    return compact(Json{{"id", utf8(id)}, {"type", utf8(type)}});
}

QByteArray SignalingMessage::encode() const {
    Json object{{"id", utf8(id)}, {"type", utf8(type)}};
    // Absent optionals are left out of the object instead of being written as null.
    if (sessionDescription)
        object["sessionDescription"] = Json{{"sdp", utf8(sessionDescription->sdp)}};
    if (candidate)
        object["candidate"] = Json{{"sdp", utf8(candidate->sdp)},
                                   {"sdpMLineIndex", candidate->sdpMLineIndex},
                                   {"sdpMid", utf8(candidate->sdpMid)}};
    return compact(object);
}

SignalingMessage::Decoded SignalingMessage::decode(const QByteArray& json) {
    // The last argument turns exceptions off: bad input yields a discarded value, tested next. The
    // bytes are passed as a range, so no terminating zero is needed.
    const Json object = Json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    if (object.is_discarded())
        return {std::nullopt, QStringLiteral("not valid JSON")};
    if (!object.is_object())
        return {std::nullopt, QStringLiteral("not a JSON object")};

    SignalingMessage message;
    QString error = readString(object, QStringLiteral("id"), message.id);
    if (error.isEmpty())
        error = readString(object, QStringLiteral("type"), message.type);

    const Json* sdpObject = nullptr;
    if (error.isEmpty())
        error = readOptionalObject(object, QStringLiteral("sessionDescription"), sdpObject);
    if (error.isEmpty() && sdpObject) {
        SDP sdp;
        error = readString(*sdpObject, QStringLiteral("sdp"), sdp.sdp);
        // Stored even if reading failed; the error check at the end then drops the whole message.
        message.sessionDescription = sdp;
    }

    const Json* candidateObject = nullptr;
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
