#pragma once

#include <QString>
#include <optional>

namespace velmora {

enum class VLLoginType { apple, google, metamask, none };

inline QString rawValue(VLLoginType type) {
    switch (type) {
    case VLLoginType::apple:
        return QStringLiteral("apple");
    case VLLoginType::google:
        return QStringLiteral("google");
    case VLLoginType::metamask:
        return QStringLiteral("metamask");
    case VLLoginType::none:
        return QStringLiteral("none");
    }
    return QStringLiteral("none");
}

// Nothing for a text that is no raw value; callers lower-case what the keychain holds first.
inline std::optional<VLLoginType> loginTypeFromRawValue(const QString& raw) {
    for (VLLoginType t : {VLLoginType::apple, VLLoginType::google, VLLoginType::metamask, VLLoginType::none})
        if (rawValue(t) == raw)
            return t;
    return std::nullopt;
}

} // namespace velmora
