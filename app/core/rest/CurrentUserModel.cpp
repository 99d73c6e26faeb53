/*
 * Maps the signed-in user, the nested profile and its picture between JSON and their structs.
 * Reading starts at the user and goes down through the profile to the avatar, and the caller's
 * path is handed to each field reader. Each toJson writes the same keys that its fromJson reads,
 * so the two functions of a pair must change together.
 */
#include "app/core/rest/CurrentUserModel.h"

#include "app/core/rest/Networker.h"

namespace velmora {

using namespace json;

// Every field here is read with required, unlike the records around it. The leniency sits one
// level up, where the profile reads the whole picture as optional.
VLLoadedImageModel VLLoadedImageModel::fromJson(const Json& o, const std::string& path) {
    VLLoadedImageModel m;
    m.id = required<qint64>(o, "id", path);
    m.uid = required<QString>(o, "uid", path);
    m.name = required<QString>(o, "name", path);
    m.ext = required<QString>(o, "ext", path);
    m.content_type = required<QString>(o, "content_type", path);
    m.url = required<QString>(o, "url", path);
    m.src_url = required<QString>(o, "src_url", path);
    m.size = required<qint64>(o, "size", path);
    return m;
}

Json VLLoadedImageModel::toJson() const {
    Json o = Json::object();
    put(o, "id", id);
    put(o, "uid", uid);
    put(o, "name", name);
    put(o, "ext", ext);
    put(o, "content_type", content_type);
    put(o, "url", url);
    put(o, "src_url", src_url);
    put(o, "size", size);
    return o;
}

VLcurrentUserProfileModel VLcurrentUserProfileModel::fromJson(const Json& o, const std::string& path) {
    VLcurrentUserProfileModel m;
    m.username = required<QString>(o, "username", path);
    // Stays empty for a user without a picture, the case in which avatarUrl gives an empty string.
    m.avatar = optional<VLLoadedImageModel>(o, "avatar", path);
    return m;
}

Json VLcurrentUserProfileModel::toJson() const {
    Json o = Json::object();
    put(o, "username", username);
    put(o, "avatar", avatar);
    return o;
}

CurrentUserModel CurrentUserModel::fromJson(const Json& o, const std::string& path) {
    CurrentUserModel m;
    // Only the id is read as required. The other five fields are optionals, so code that uses them
    // must test them first.
    m.id = required<qint64>(o, "id", path);
    m.email = optional<QString>(o, "email", path);
    m.wallet_address = optional<QString>(o, "wallet_address", path);
    m.profile = optional<VLcurrentUserProfileModel>(o, "profile", path);
    m.date_joined = optional<QString>(o, "date_joined", path);
    m.is_screen_user = optional<bool>(o, "is_screen_user", path);
    return m;
}

Json CurrentUserModel::toJson() const {
    Json o = Json::object();
    put(o, "id", id);
    put(o, "email", email);
    put(o, "wallet_address", wallet_address);
    put(o, "profile", profile);
    put(o, "date_joined", date_joined);
    put(o, "is_screen_user", is_screen_user);
    return o;
}

std::optional<CurrentUserModel> decodeCurrentUserModel(const QByteArray& body) {
    return NetworkerProtocol::decode<CurrentUserModel>(body);
}

} // namespace velmora
