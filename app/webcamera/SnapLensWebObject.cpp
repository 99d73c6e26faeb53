#include "app/webcamera/SnapLensWebObject.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QVariant>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

// Thrown only inside decode() and caught there: the first failing key ends decoding.
struct DecodeError {
    QString text;
};

QString path(const QString& parent, const QString& key) {
    return parent.isEmpty() ? key : parent + QLatin1Char('.') + key;
}

QString requiredText(const QJsonObject& o, const QString& parent, const QString& key) {
    const QJsonValue v = o.value(key);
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
    if (!v.isObject())
        throw DecodeError{QStringLiteral("typeMismatch(Object, \"%1\")").arg(path(parent, key))};
    return v.toObject();
}

std::optional<qint64> optionalInteger(const QJsonObject& o, const QString& parent, const QString& key) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    const auto mismatch = [&] {
        return DecodeError{QStringLiteral("typeMismatch(Int64, \"%1\")").arg(path(parent, key))};
    };
    if (!v.isDouble())
        throw mismatch();
    // The parser keeps a whole number that fits 64 bits exactly; read it as such, never through a double.
    const QVariant exact = v.toVariant();
    if (exact.typeId() == QMetaType::LongLong)
        return exact.toLongLong();
    // Anything else arrived as a floating-point number (a fraction, an exponent, or beyond 64 bits): it
    // counts only while whole and within the range a double holds without losing digits.
    constexpr double exactLimit = 9007199254740992.0; // 2^53
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || std::abs(d) > exactLimit)
        throw mismatch();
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
    if (!doc.isObject())
        return QStringLiteral("typeMismatch(Object, \"\")");
    const QJsonObject o = doc.object();
    try {
        SnapLensWebObject r;
        r.id = requiredText(o, {}, QStringLiteral("id"));
        r.name = requiredText(o, {}, QStringLiteral("name"));
        r.iconUrl = requiredText(o, {}, QStringLiteral("iconUrl"));
        r.cameraFacingPreference = requiredText(o, {}, QStringLiteral("cameraFacingPreference"));
        const QJsonObject creator = requiredObject(o, {}, QStringLiteral("lensCreator"));
        r.lensCreator.displayName =
            requiredText(creator, QStringLiteral("lensCreator"), QStringLiteral("displayName"));
        const QJsonObject preview = requiredObject(o, {}, QStringLiteral("preview"));
        r.preview.imageUrl = requiredText(preview, QStringLiteral("preview"), QStringLiteral("imageUrl"));
        r.preview.imageSequenceSize =
            optionalInteger(preview, QStringLiteral("preview"), QStringLiteral("imageSequenceSize"));
        r.preview.imageSequenceWebpUrlPattern =
            optionalText(preview, QStringLiteral("preview"), QStringLiteral("imageSequenceWebpUrlPattern"));
        const QJsonObject snapcode = requiredObject(o, {}, QStringLiteral("snapcode"));
        r.snapcode.imageUrl = requiredText(snapcode, QStringLiteral("snapcode"), QStringLiteral("imageUrl"));
        r.snapcode.deepLink = requiredText(snapcode, QStringLiteral("snapcode"), QStringLiteral("deepLink"));
        return r;
    } catch (const DecodeError& e) {
        return e.text;
    }
}

} // namespace velmora
