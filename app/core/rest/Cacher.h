#pragma once

#include "platform/foundation/UserDefaults.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>

namespace velmora {

// Small records kept across launches in the standard defaults, each stored as its JSON text under the
// caller's key and decoded back into its record type. Nothing read back is ever taken as an object
// graph: a value that no longer decodes reads as absent.
class Cacher {
public:
    static Cacher& shared();
    explicit Cacher(platform::UserDefaults& defaults) : defaults_(defaults) {}

    // Nothing to save keeps what the key held.
    template <typename T> void saveItem(const std::optional<T>& value, const QString& key) {
        if (!value)
            return;
        try {
            nlohmann::json json = encode(*value);
            defaults_.set(key, QByteArray::fromStdString(json.dump()));
        } catch (const std::exception& e) {
            reportFailure(27, QStringLiteral("saveItem(_:_:)"), e.what());
        }
    }

    template <typename T> std::optional<T> getItem(const QString& key) const {
        QVariant stored = defaults_.object(key);
        if (!stored.isValid() || stored.typeId() != QMetaType::QByteArray)
            return std::nullopt;
        QByteArray bytes = stored.toByteArray();
        try {
            return decode<T>(nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size()));
        } catch (const std::exception& e) {
            reportFailure(38, QStringLiteral("getItem(_:)"), e.what());
            return std::nullopt;
        }
    }

    // Removes every key listed under `key`, in list order, then `key` itself.
    void removeItems(const QString& key);
    // Forgets everything the application stored in its standard defaults.
    void clearAll();

private:
    template <typename T> struct IsList : std::false_type {};
    template <typename T> struct IsList<QList<T>> : std::true_type {};

    template <typename T> static nlohmann::json encode(const T& value) {
        if constexpr (std::is_same_v<T, QString>) {
            return value.toStdString();
        } else if constexpr (std::is_same_v<T, QStringList>) {
            nlohmann::json a = nlohmann::json::array();
            for (const QString& s : value)
                a.push_back(s.toStdString());
            return a;
        } else if constexpr (IsList<T>::value) {
            nlohmann::json a = nlohmann::json::array();
            for (const auto& item : value)
                a.push_back(encode(item));
            return a;
        } else if constexpr (std::is_arithmetic_v<T>) {
            return value;
        } else {
            return value.toJson();
        }
    }

    template <typename T> static T decode(const nlohmann::json& json) {
        if constexpr (std::is_same_v<T, QString>) {
            return QString::fromStdString(json.get<std::string>());
        } else if constexpr (std::is_same_v<T, QStringList>) {
            if (!json.is_array())
                throw std::runtime_error("expected a list");
            QStringList list;
            for (const auto& item : json)
                list << QString::fromStdString(item.get<std::string>());
            return list;
        } else if constexpr (IsList<T>::value) {
            if (!json.is_array())
                throw std::runtime_error("expected a list");
            T list;
            for (const auto& item : json)
                list.append(decode<typename T::value_type>(item));
            return list;
        } else if constexpr (std::is_arithmetic_v<T>) {
            return json.get<T>();
        } else {
            return T::fromJson(json, "cache");
        }
    }

    static void reportFailure(int line, const QString& function, const char* what);

    platform::UserDefaults& defaults_;
};

} // namespace velmora
