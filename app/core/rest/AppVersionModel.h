/*
 * Converts the version record between JSON and three strings, using the same three keys in both
 * directions.
 */
#pragma once

#include "app/core/rest/JsonFields.h"

#include <QString>

namespace velmora {

// The body of "core/mobile_app_config/": the current version per platform.
struct AppVersionModel {
    QString iosVersion;
    QString androidVersion;
    QString macVersion;

    static AppVersionModel fromJson(const json::Json& o, const std::string& path) {
        using namespace json;
        // Values are matched to fields by declaration order. All three are QString, so swapping
        // two lines would still compile and mix up the platforms.
        return AppVersionModel{required<QString>(o, "ios_version", path),
                               required<QString>(o, "android_version", path),
                               required<QString>(o, "macos_version", path)};
    }
    json::Json toJson() const {
        json::Json o = json::Json::object();
        json::put(o, "ios_version", iosVersion);
        json::put(o, "android_version", androidVersion);
        json::put(o, "macos_version", macVersion);
        return o;
    }
};

} // namespace velmora
