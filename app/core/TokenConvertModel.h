/*
 * Turns a token answer from JSON into a plain value struct and back, with both directions using
 * the same five keys.
 */
#pragma once

#include "app/core/RecordJson.h"

#include <QString>

namespace velmora {

// The token pair that the token requests answer.
struct TokenConvertModel {
    QString accessToken;
    qint64 expiresIn = 0;
    QString tokenType;
    QString scope;
    QString refreshToken;

    static TokenConvertModel fromJson(const recordjson::Json& o, const std::string& path) {
        using namespace recordjson;
        // The values are matched by position, so they must follow the order of the member
        // declarations. Four of the five are QString: two swapped lines would still compile and
        // put one token in the other's place.
        return TokenConvertModel{
            required<QString>(o, "access_token", path), required<qint64>(o, "expires_in", path),
            required<QString>(o, "token_type", path), required<QString>(o, "scope", path),
            required<QString>(o, "refresh_token", path)};
    }
    recordjson::Json toJson() const {
        recordjson::Json o = recordjson::Json::object();
        recordjson::put(o, "access_token", accessToken);
        recordjson::put(o, "expires_in", expiresIn);
        recordjson::put(o, "token_type", tokenType);
        recordjson::put(o, "scope", scope);
        recordjson::put(o, "refresh_token", refreshToken);
        return o;
    }
};

} // namespace velmora
