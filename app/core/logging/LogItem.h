#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaEnum>
#include <QObject>
#include <QString>
#include <QUrl>
#include <concepts>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace velmora {

// One item of a log record's payload: any value a caller hands to the logging service, kept as the text
// a log line shows for it. Absent items are kept as absent and left out of the line.
//
// A type of our own becomes loggable by a free function `QString logDescription(const T&)` found next to
// the type (errors use it to show their case and text).
class LogItem {
public:
    enum class Kind { absent, text, integer, floating, boolean, type, described };

    LogItem() = default;
    LogItem(std::nullopt_t) {}
    LogItem(std::nullptr_t) {}
    LogItem(const QString& text) : kind_(Kind::text), text_(text) {}
    LogItem(QStringView text) : kind_(Kind::text), text_(text.toString()) {}
    LogItem(QLatin1StringView text) : kind_(Kind::text), text_(text) {}
    LogItem(const char* text) : kind_(text ? Kind::text : Kind::absent), text_(QString::fromUtf8(text)) {}
    LogItem(const char16_t* text)
        : kind_(text ? Kind::text : Kind::absent), text_(QString::fromUtf16(text)) {}
    LogItem(const std::string& text) : kind_(Kind::text), text_(QString::fromStdString(text)) {}
    LogItem(std::string_view text)
        : kind_(Kind::text), text_(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))) {}
    LogItem(bool value)
        : kind_(Kind::boolean), text_(value ? QStringLiteral("true") : QStringLiteral("false")) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) LogItem(T value)
        : kind_(Kind::integer), text_(QString::number(value)) {}
    // An enumeration by its case name when Qt knows the names, else by its number.
    template <typename T>
    requires std::is_enum_v<T> LogItem(T value) : kind_(Kind::described), text_(enumText(value)) {}
    LogItem(double value);
    LogItem(float value) : LogItem(static_cast<double>(value)) {}
    // An object by its own description, which names its class.
    LogItem(const QObject* object);
    template <typename T>
    requires std::derived_from<T, QObject> LogItem(const T* object)
        : LogItem(static_cast<const QObject*>(object)) {}
    // Other pointers would silently turn into "true"; they have no description.
    template <typename T>
    requires(!std::derived_from<T, QObject>) LogItem(T*)
    = delete;
    // An address without its password.
    LogItem(const QUrl& url) : kind_(Kind::described), text_(url.toString(QUrl::RemovePassword)) {}
    // Bytes describe as their count, never as their content.
    LogItem(const QByteArray& bytes)
        : kind_(Kind::described), text_(QString::number(bytes.size()) + QStringLiteral(" bytes")) {}
    LogItem(const std::error_code& error)
        : kind_(Kind::described), text_(QString::fromStdString(error.message())) {}
    LogItem(const std::exception& error) : kind_(Kind::described), text_(QString::fromUtf8(error.what())) {}
    template <typename T>
    requires requires(const T& v) {
        { logDescription(v) } -> std::convertible_to<QString>;
    }
    LogItem(const T& value) : kind_(Kind::described), text_(logDescription(value)) {}
    template <typename T>
    LogItem(const std::optional<T>& value) : LogItem(value ? LogItem(*value) : LogItem()) {}

    // A type stands for itself by its unqualified name ("DeviceService"), for code that logs without
    // an object.
    template <typename T> static LogItem type() { return typeNamed(unqualified(typeNameOf<T>())); }
    static LogItem typeNamed(const QString& name) { return LogItem(Kind::type, name); }
    // Any other value by a description the caller made.
    static LogItem described(const QString& description) { return LogItem(Kind::described, description); }

    Kind kind() const { return kind_; }
    bool isAbsent() const { return kind_ == Kind::absent; }
    // The text a log line shows for the item (before control characters are escaped).
    const QString& text() const { return text_; }

    bool operator==(const LogItem&) const = default;

private:
    LogItem(Kind kind, QString text) : kind_(kind), text_(std::move(text)) {}

    template <typename T> static constexpr std::string_view typeNameOf() {
        std::string_view pretty = __PRETTY_FUNCTION__;
        auto start = pretty.find("T = ") + 4;
        auto end = pretty.find_first_of(";]", start);
        return pretty.substr(start, end - start);
    }
    static QString unqualified(std::string_view name);
    template <typename T> static QString enumText(T value) {
        if constexpr (QtPrivate::IsQEnumHelper<T>::Value) {
            if (const char* key = QMetaEnum::fromType<T>().valueToKey(static_cast<int>(value)))
                return QString::fromLatin1(key);
        }
        return QString::number(static_cast<std::underlying_type_t<T>>(value));
    }

    Kind kind_ = Kind::absent;
    QString text_;
};

using LogPayload = QList<LogItem>;

} // namespace velmora
