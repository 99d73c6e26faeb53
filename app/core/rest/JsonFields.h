#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

// Strict JSON reading and writing of the API records: a required key must be present with a
// non-null value of its type, an optional key may be absent or null, and anything else fails the whole
// record (and with it the whole answer). Writing leaves absent optionals out instead of writing null.
namespace velmora::json {

using Json = nlohmann::json;

// Carries the path of the first key that failed, e.g. "items[3].product.image.width".
class DecodeError : public std::runtime_error {
public:
    explicit DecodeError(const std::string& what) : std::runtime_error(what) {}
};

template <typename T> struct IsList : std::false_type {};
template <typename T> struct IsList<QList<T>> : std::true_type {};

template <typename T> T decodeValue(const Json& value, const std::string& path);

template <typename T> T decodeValue(const Json& value, const std::string& path) {
    if constexpr (std::is_same_v<T, qint64>) {
        // Integers only: a fraction or a text is not an Int, and an unsigned value beyond 64-bit signed
        // would wrap silently.
        if (value.is_number_integer() &&
            !(value.is_number_unsigned() && value.get<quint64>() > quint64(INT64_MAX)))
            return value.get<qint64>();
        throw DecodeError(path + ": expected an integer");
    } else if constexpr (std::is_same_v<T, float>) {
        // Beyond a float's range the value would become infinite (the cast itself is undefined), and a
        // record holding it could not be written and read back.
        if (value.is_number() && std::fabs(value.get<double>()) <= double(std::numeric_limits<float>::max()))
            return static_cast<float>(value.get<double>());
        throw DecodeError(path + ": expected a number within a 32-bit float");
    } else if constexpr (std::is_same_v<T, bool>) {
        if (value.is_boolean())
            return value.get<bool>();
        throw DecodeError(path + ": expected a truth value");
    } else if constexpr (std::is_same_v<T, QString>) {
        if (value.is_string())
            return QString::fromStdString(value.get_ref<const std::string&>());
        throw DecodeError(path + ": expected a text");
    } else if constexpr (IsList<T>::value) {
        if (!value.is_array())
            throw DecodeError(path + ": expected a list");
        T list;
        list.reserve(qsizetype(value.size()));
        for (std::size_t i = 0; i < value.size(); ++i)
            list.append(decodeValue<typename T::value_type>(value[i], path + "[" + std::to_string(i) + "]"));
        return list;
    } else {
        if (!value.is_object())
            throw DecodeError(path + ": expected an object");
        return T::fromJson(value, path);
    }
}

inline std::string keyPath(const std::string& path, const char* key) {
    return path.empty() || path == "body" ? std::string(key) : path + "." + key;
}

template <typename T> T required(const Json& object, const char* key, const std::string& path) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        throw DecodeError(keyPath(path, key) + ": missing");
    return decodeValue<T>(*it, keyPath(path, key));
}

template <typename T>
std::optional<T> optional(const Json& object, const char* key, const std::string& path) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return decodeValue<T>(*it, keyPath(path, key));
}

template <typename T> Json encodeValue(const T& value) {
    if constexpr (std::is_same_v<T, QString>) {
        return value.toStdString();
    } else if constexpr (IsList<T>::value) {
        Json list = Json::array();
        for (const auto& item : value)
            list.push_back(encodeValue(item));
        return list;
    } else if constexpr (std::is_arithmetic_v<T>) {
        return value;
    } else {
        return value.toJson();
    }
}

template <typename T> void put(Json& object, const char* key, const T& value) {
    object[key] = encodeValue(value);
}

template <typename T> void put(Json& object, const char* key, const std::optional<T>& value) {
    if (value)
        object[key] = encodeValue(*value);
}

// Decodes a whole body as one record; failures come back as a value with the decoder's text.
template <typename T> std::optional<T> decode(const QByteArray& body, QString* error = nullptr) {
    try {
        Json parsed = Json::parse(body.constBegin(), body.constEnd());
        return decodeValue<T>(parsed, "body");
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

template <typename T> QByteArray encode(const T& value) {
    return QByteArray::fromStdString(encodeValue(value).dump());
}

} // namespace velmora::json

// Lets nlohmann's own get<T>() and assignment work on a record as well (declare in the record's namespace).
#define VELMORA_JSON_RECORD(T)                                                                               \
    inline void from_json(const nlohmann::json& j, T& v) {                                                   \
        v = T::fromJson(j, {});                                                                              \
    }                                                                                                        \
    inline void to_json(nlohmann::json& j, const T& v) {                                                     \
        j = v.toJson();                                                                                      \
    }
