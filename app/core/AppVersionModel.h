/*
 * Holds the version texts for three platforms and converts them to and from JSON, where a missing
 * or null version fails the whole record.
 */
#pragma once

#include "app/core/RecordJson.h"

#include <QString>

namespace velmora {

// The body of "core/mobile_app_config/": the current version per platform.
struct AppVersionModel {
    QString iosVersion;
    QString androidVersion;
    QString macVersion;

    static AppVersionModel fromJson(const recordjson::Json& o, const std::string& path) {
        using namespace recordjson;
        // The values are assigned by position and all have the same type, so a changed order would
        // still compile but mix up the platforms. Keep it in step with the fields above.
        return AppVersionModel{required<QString>(o, "ios_version", path),
                               required<QString>(o, "android_version", path),
                               required<QString>(o, "macos_version", path)};
    }
    recordjson::Json toJson() const {
        recordjson::Json o = recordjson::Json::object();
        recordjson::put(o, "ios_version", iosVersion);
        recordjson::put(o, "android_version", androidVersion);
        recordjson::put(o, "macos_version", macVersion);
        return o;
    }
};

} // namespace velmora
