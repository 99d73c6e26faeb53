#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Reading small JSON answers with the project's one JSON library (nlohmann/json, which keeps 64-bit
// integers exact). The API records have their strict reader in app/core/JsonFields.h.
namespace velmora::platform::json {

using Json = nlohmann::json;

// The object a text holds; an empty object when the text is not JSON or holds another value.
inline Json objectOf(const QByteArray& text) {
    Json value = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    return value.is_object() ? value : Json::object();
}

// The member when it is an object; an empty object otherwise.
inline Json objectMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : Json::object();
}

// The member's text; none when it is absent or not a string.
inline std::optional<QString> textMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace velmora::platform::json
