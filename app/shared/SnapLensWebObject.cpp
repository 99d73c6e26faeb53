/*
 * Turns the JSON text a page sends about a lens into a typed record, or into a text naming the
 * first key that failed. decode() parses the bytes, then walks the keys in a fixed order through
 * small helpers that look a key up, check its type and return the value. A helper that fails
 * throws a DecodeError, which decode() catches and returns as plain text, so the caller deals with
 * one variant and not with that exception.
 */
#include "app/shared/SnapLensWebObject.h"

#include "app/core/rest/JsonFields.h"

#include <cmath>
#include <limits>

namespace velmora {

namespace {

using Json = json::Json;

// Thrown only inside decode() and caught there: the first failing key ends decoding.
struct DecodeError {
    QString text;
};

// Builds the dotted name used in error texts: parent "preview" and key "imageUrl" give
// "preview.imageUrl", while an empty parent gives the key alone.
QString path(const QString& parent, const QString& key) {
    return parent.isEmpty() ? key : parent + QLatin1Char('.') + key;
}

// The pointer leads into the given object and is valid only as long as that object lives
// unchanged. Null means the key is absent; a JSON null is returned as a value, so callers can tell
// the two apart.
const Json* member(const Json& o, const QString& key) {
    const auto it = o.find(key.toStdString());
    return it == o.end() ? nullptr : &*it;
}

// Absent, null and wrongly typed values are tested in this order, each with its own error text. An
// empty string passes.
QString requiredText(const Json& o, const QString& parent, const QString& key) {
    const Json* v = member(o, key);
    if (!v)
        throw DecodeError{QStringLiteral("keyNotFound(\"%1\")").arg(path(parent, key))};
    if (v->is_null())
        throw DecodeError{QStringLiteral("valueNotFound(String, \"%1\")").arg(path(parent, key))};
    if (!v->is_string())
        throw DecodeError{QStringLiteral("typeMismatch(String, \"%1\")").arg(path(parent, key))};
    return QString::fromStdString(v->get<std::string>());
}

// Returns a reference into the parent object, not a copy, so the parsed document must outlive its
// use.
const Json& requiredObject(const Json& o, const QString& parent, const QString& key) {
    const Json* v = member(o, key);
    if (!v)
        throw DecodeError{QStringLiteral("keyNotFound(\"%1\")").arg(path(parent, key))};
    if (v->is_null())
        throw DecodeError{QStringLiteral("valueNotFound(Object, \"%1\")").arg(path(parent, key))};
    if (!v->is_object())
        throw DecodeError{QStringLiteral("typeMismatch(Object, \"%1\")").arg(path(parent, key))};
    return *v;
}

// Absent and null both mean no value, but a value of another type still fails the whole decoding.
std::optional<qint64> optionalInteger(const Json& o, const QString& parent, const QString& key) {
    const Json* v = member(o, key);
    if (!v || v->is_null())
        return std::nullopt;
    const auto mismatch = [&] {
        return DecodeError{QStringLiteral("typeMismatch(Int64, \"%1\")").arg(path(parent, key))};
    };
    // A whole number written as such is read exactly; one beyond signed 64 bits is no Int64.
    if (v->is_number_integer()) {
        // Without this test 9223372036854775808, one above the signed maximum, would turn negative
        // in the conversion below.
        if (v->is_number_unsigned() && v->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            throw mismatch();
        return v->get<qint64>();
    }
    if (!v->is_number_float())
        throw mismatch();
    // A fraction or an exponent counts only while whole and within the range a double holds without losing
    // digits.
    constexpr double exactLimit = 9007199254740992.0; // 2^53
    const double d = v->get<double>();
    // 3e2 passes as 300; 2.5 fails because truncation gives 2, and 1e16 fails the limit although
    // it is whole.
    if (!std::isfinite(d) || std::trunc(d) != d || std::abs(d) > exactLimit)
        throw mismatch();
    return static_cast<qint64>(d);
}

std::optional<QString> optionalText(const Json& o, const QString& parent, const QString& key) {
    const Json* v = member(o, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        throw DecodeError{QStringLiteral("typeMismatch(String, \"%1\")").arg(path(parent, key))};
    return QString::fromStdString(v->get<std::string>());
}

} // namespace

SnapLensWebObject::DecodeResult SnapLensWebObject::decode(const QByteArray& utf8Json) {
    // The last argument turns parse exceptions off; bad text gives a discarded value instead,
    // which has to be tested before anything else.
    const Json o = Json::parse(utf8Json.constData(), utf8Json.constData() + utf8Json.size(), nullptr, false);
    if (o.is_discarded())
        return QStringLiteral("dataCorrupted(the data is not valid JSON)");
    // Without this test an array such as [] would be reported as a missing "id".
    if (!o.is_object())
        return QStringLiteral("typeMismatch(Object, \"\")");
    try {
        SnapLensWebObject r;
        r.id = requiredText(o, {}, QStringLiteral("id"));
        r.name = requiredText(o, {}, QStringLiteral("name"));
        r.iconUrl = requiredText(o, {}, QStringLiteral("iconUrl"));
        r.cameraFacingPreference = requiredText(o, {}, QStringLiteral("cameraFacingPreference"));
        const Json& creator = requiredObject(o, {}, QStringLiteral("lensCreator"));
        r.lensCreator.displayName =
            requiredText(creator, QStringLiteral("lensCreator"), QStringLiteral("displayName"));
        const Json& preview = requiredObject(o, {}, QStringLiteral("preview"));
        r.preview.imageUrl = requiredText(preview, QStringLiteral("preview"), QStringLiteral("imageUrl"));
        r.preview.imageSequenceSize =
            optionalInteger(preview, QStringLiteral("preview"), QStringLiteral("imageSequenceSize"));
        r.preview.imageSequenceWebpUrlPattern =
            optionalText(preview, QStringLiteral("preview"), QStringLiteral("imageSequenceWebpUrlPattern"));
        const Json& snapcode = requiredObject(o, {}, QStringLiteral("snapcode"));
        r.snapcode.imageUrl = requiredText(snapcode, QStringLiteral("snapcode"), QStringLiteral("imageUrl"));
        r.snapcode.deepLink = requiredText(snapcode, QStringLiteral("snapcode"), QStringLiteral("deepLink"));
        return r;
    } catch (const DecodeError& e) {
        return e.text;
    }
}

} // namespace velmora
