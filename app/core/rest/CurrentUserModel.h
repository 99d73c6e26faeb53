#pragma once

#include "app/core/rest/JsonFields.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace velmora {

// An uploaded picture.
struct VLLoadedImageModel {
    qint64 id = 0;
    QString uid;
    QString name;
    QString ext;
    QString content_type;
    QString url;
    QString src_url;
    qint64 size = 0;

    static VLLoadedImageModel fromJson(const json::Json& o, const std::string& path);
    json::Json toJson() const;
};

struct VLcurrentUserProfileModel {
    QString username;
    std::optional<VLLoadedImageModel> avatar;

    static VLcurrentUserProfileModel fromJson(const json::Json& o, const std::string& path);
    json::Json toJson() const;
};

// The signed-in user as the API returns it.
struct CurrentUserModel {
    qint64 id = 0;
    std::optional<QString> email;
    std::optional<QString> wallet_address;
    std::optional<VLcurrentUserProfileModel> profile;
    std::optional<QString> date_joined;
    std::optional<bool> is_screen_user;

    static CurrentUserModel fromJson(const json::Json& o, const std::string& path);
    json::Json toJson() const;

    // The avatar address, empty when the profile or its avatar is absent.
    QString avatarUrl() const { return profile && profile->avatar ? profile->avatar->url : QString(); }
};

// Decodes one user record; logs "🤥 " and the decoder's message when the bytes do not decode.
std::optional<CurrentUserModel> decodeCurrentUserModel(const QByteArray& body);

} // namespace velmora
