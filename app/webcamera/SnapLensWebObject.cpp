/*
 * Turns the JSON text of one lens into a typed object, or into an error text that tells which key
 * failed and how. decode() parses the bytes, checks that the top level is an object and reads the
 * fields in a fixed order through small readers. A reader that meets a bad value throws, and
 * decode() catches that and returns its text, so the caller gets a complete object or the first
 * error. Keys that no reader asks for are ignored.
 */
#include "app/webcamera/SnapLensWebObject.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

// Thrown only inside decode() and caught there: the first failing key ends decoding.
struct DecodeError {
    QString text;
};

QString path(const QString& parent, const QString& key) {
    // Names nested keys with dots: "preview" and "imageUrl" give "preview.imageUrl", while an
    // empty parent and "id" give just "id".
    return parent.isEmpty() ? key : parent + QLatin1Char('.') + key;
}

QString requiredText(const QJsonObject& o, const QString& parent, const QString& key) {
    const QJsonValue v = o.value(key);
    // A missing key and an explicit null would both fail the string test below, so they are told
    // apart first. {} gives keyNotFound("id"), {"id": null} gives valueNotFound and {"id": 5}
    // gives typeMismatch. An empty string is accepted.
    if (v.isUndefined())
        throw DecodeError{QStringLiteral("keyNotFound(\"%1\")").arg(path(parent, key))};
    if (v.isNull())
        throw DecodeError{QStringLiteral("valueNotFound(String, \"%1\")").arg(path(parent, key))};
    if (!v.isString())
        throw DecodeError{QStringLiteral("typeMismatch(String, \"%1\")").arg(path(parent, key))};
    return v.toString();
}

QJsonObject requiredObject(const QJsonObject& o, const QString& parent, const QString& key) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        throw DecodeError{QStringLiteral("keyNotFound(\"%1\")").arg(path(parent, key))};
    if (v.isNull())
        throw DecodeError{QStringLiteral("valueNotFound(Object, \"%1\")").arg(path(parent, key))};
    // An empty object passes here and fails at its first required key: "preview": {} ends as
    // keyNotFound("preview.imageUrl").
    if (!v.isObject())
        throw DecodeError{QStringLiteral("typeMismatch(Object, \"%1\")").arg(path(parent, key))};
    return v.toObject();
}

std::optional<qint64> optionalInteger(const QJsonObject& o, const QString& parent, const QString& key) {
    const QJsonValue v = o.value(key);
    // Missing and null mean the same for an optional value. A value of the wrong type is still an
    // error and is not treated as absent.
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // JSON has one number type: only whole numbers that fit 64 bits count as integers.
    const double d = v.toDouble();
    if (!v.isDouble() || std::trunc(d) != d || std::abs(d) > double(std::numeric_limits<qint64>::max()))
        throw DecodeError{QStringLiteral("typeMismatch(Int64, \"%1\")").arg(path(parent, key))};
    return static_cast<qint64>(d);
}

std::optional<QString> optionalText(const QJsonObject& o, const QString& parent, const QString& key) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw DecodeError{QStringLiteral("typeMismatch(String, \"%1\")").arg(path(parent, key))};
    return v.toString();
}

} // namespace

SnapLensWebObject::DecodeResult SnapLensWebObject::decode(const QByteArray& utf8Json) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8Json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return QStringLiteral("dataCorrupted(%1)").arg(parseError.errorString());
    // A top-level array such as [] ends here; the path in the message is empty because there is no
    // key to name.
    if (!doc.isObject())
        return QStringLiteral("typeMismatch(Object, \"\")");
    const QJsonObject o = doc.object();
    try {
        SnapLensWebObject r;
        // The order of the reads decides which error is reported: when both id and preview are
        // bad, only id is named.
        r.id = requiredText(o, {}, QStringLiteral("id"));
        r.name = requiredText(o, {}, QStringLiteral("name"));
        r.iconUrl = requiredText(o, {}, QStringLiteral("iconUrl"));
        r.cameraFacingPreference = requiredText(o, {}, QStringLiteral("cameraFacingPreference"));
        const QJsonObject creator = requiredObject(o, {}, QStringLiteral("lensCreator"));
        r.lensCreator.displayName =
            requiredText(creator, QStringLiteral("lensCreator"), QStringLiteral("displayName"));
        const QJsonObject preview = requiredObject(o, {}, QStringLiteral("preview"));
        r.preview.imageUrl = requiredText(preview, QStringLiteral("preview"), QStringLiteral("imageUrl"));
        // The two image sequence fields may be absent, so a lens with only a still preview image
        // decodes too.
        r.preview.imageSequenceSize =
            optionalInteger(preview, QStringLiteral("preview"), QStringLiteral("imageSequenceSize"));
        r.preview.imageSequenceWebpUrlPattern =
            optionalText(preview, QStringLiteral("preview"), QStringLiteral("imageSequenceWebpUrlPattern"));
        const QJsonObject snapcode = requiredObject(o, {}, QStringLiteral("snapcode"));
        r.snapcode.imageUrl = requiredText(snapcode, QStringLiteral("snapcode"), QStringLiteral("imageUrl"));
        r.snapcode.deepLink = requiredText(snapcode, QStringLiteral("snapcode"), QStringLiteral("deepLink"));
        return r;
    } catch (const DecodeError& e) {
        // The partly filled object went away with the try block; only the text leaves.
        return e.text;
    }
}

} // namespace velmora
