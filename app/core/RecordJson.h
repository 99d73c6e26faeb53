/*
 * Converts records between JSON and C++ types, checking each value's JSON type before reading it.
 * Records take part by offering a static fromJson and a toJson, which the templates call for
 * nested objects. Reading errors are thrown with the dotted path of the field, extended at each
 * level on the way down.
 */
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

// Strict reading and writing of the core's JSON records: a required key must be there with a value of
// its type; an optional one may be absent or null; anything else fails the whole record.
namespace velmora::recordjson {

using Json = nlohmann::json;

// With path "user" and key "name" this gives "user.name"; at the top level, where the path is
// empty, it gives just "name".
inline std::string at(const std::string& path, const char* key) {
    return path.empty() ? std::string(key) : path + "." + key;
}

template <typename T> T value(const Json& v, const std::string& path) {
    if constexpr (std::is_same_v<T, QString>) {
        if (!v.is_string())
            throw std::runtime_error(path + ": expected a text");
        return QString::fromStdString(v.get<std::string>());
    } else if constexpr (std::is_same_v<T, qint64>) {
        // The check is needed because the library's own conversion would quietly cut 1.5 down to
        // 1. A number written as 2.0 is refused as well.
        if (!v.is_number_integer())
            throw std::runtime_error(path + ": expected an integer");
        return v.get<qint64>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean())
            throw std::runtime_error(path + ": expected a truth value");
        return v.get<bool>();
    } else {
        // Any type not named above is treated as a record, so a new plain type needs its own
        // branch here and in toJsonValue.
        if (!v.is_object())
            throw std::runtime_error(path + ": expected an object");
        return T::fromJson(v, path);
    }
}

template <typename T> T required(const Json& object, const char* key, const std::string& path) {
    if (!object.is_object())
        throw std::runtime_error(path + ": expected an object");
    auto it = object.find(key);
    // Null counts as missing, and the error names the full path of the key.
    if (it == object.end() || it->is_null())
        throw std::runtime_error(at(path, key) + ": missing");
    return value<T>(*it, at(path, key));
}

template <typename T>
std::optional<T> optional(const Json& object, const char* key, const std::string& path) {
    // Only absence and null give an empty result; a present value of the wrong type still throws.
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return value<T>(*it, at(path, key));
}

template <typename T> Json toJsonValue(const T& v) {
    if constexpr (std::is_same_v<T, QString>)
        return Json(v.toStdString());
    else if constexpr (std::is_same_v<T, qint64> || std::is_same_v<T, bool>)
        return Json(v);
    else
        return v.toJson();
}

template <typename T> void put(Json& object, const char* key, const T& v) {
    object[key] = toJsonValue(v);
}

// An empty optional writes no key at all, which the optional reader takes as none. This overload
// is more specialised, so it is chosen over the one above for optionals.
template <typename T> void put(Json& object, const char* key, const std::optional<T>& v) {
    if (v)
        object[key] = toJsonValue(*v);
}

} // namespace velmora::recordjson
