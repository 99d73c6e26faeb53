#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace velmora::standin {

// What the REST API issued (tokens, the users they belong to, their likes), kept in a folder between
// runs, so that a program that kept a token from an earlier run is still signed in. Without a folder
// nothing is kept.
class StateFile {
public:
    explicit StateFile(const QString& folder);

    QString path() const { return path_; }
    // Makes the folder (0700) when it is missing.
    bool prepare(QString* error) const;
    // The kept state; nothing when there is no file, or when it cannot be read (said on standard error).
    std::optional<QJsonObject> load() const;
    // Replaces the file whole (a new file renamed over the old one), readable by the user only.
    bool save(const QJsonObject& state, QString* error) const;

private:
    QString folder_;
    QString path_;
};

} // namespace velmora::standin
