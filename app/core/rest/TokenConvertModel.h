/*
 * Carries a token answer between JSON and typed fields, with the same five keys in both
 * directions, so what toJson() writes fromJson() can read back.
 */
#pragma once

#include "app/core/rest/JsonFields.h"

#include <QString>

namespace velmora {

// The token pair that the token requests answer.
struct TokenConvertModel {
    QString accessToken;
    // Seconds from the moment of the answer; the session adds them to the current time to get the
    // expiry date.
    qint64 expiresIn = 0;
    QString tokenType;
    QString scope;
    QString refreshToken;

    static TokenConvertModel fromJson(const json::Json& o, const std::string& path) {
        using namespace json;
        // The values fill the fields by position, so their order must follow the declarations;
        // swapping two strings would still compile.
        return TokenConvertModel{
            required<QString>(o, "access_token", path), required<qint64>(o, "expires_in", path),
            required<QString>(o, "token_type", path), required<QString>(o, "scope", path),
            required<QString>(o, "refresh_token", path)};
    }
    json::Json toJson() const {
        json::Json o = json::Json::object();
        json::put(o, "access_token", accessToken);
        json::put(o, "expires_in", expiresIn);
        json::put(o, "token_type", tokenType);
        json::put(o, "scope", scope);
        json::put(o, "refresh_token", refreshToken);
        return o;
    }
};

} // namespace velmora
