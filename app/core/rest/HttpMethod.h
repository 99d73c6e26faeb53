/*
 * Names the request methods and gives the text of each for the request line.
 */
#pragma once

#include <QString>

namespace velmora {

enum class HttpMethod { get, post, put };

inline QString methodText(HttpMethod method) {
    switch (method) {
    case HttpMethod::get:
        return QStringLiteral("GET");
    case HttpMethod::post:
        return QStringLiteral("POST");
    case HttpMethod::put:
        return QStringLiteral("PUT");
    }
    // Reached only by a value outside the enum.
    return QStringLiteral("GET");
}

} // namespace velmora
