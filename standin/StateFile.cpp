/*
 * Keeps one JSON object as rest-api.json in a folder. Loading treats a missing, unreadable or
 * malformed file alike, as no state, so a bad file never stops the caller. Saving doesn't make the
 * folder, so prepare() has to succeed before the first save().
 */
#include "standin/StateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <cstdio>

namespace velmora::standin {

namespace {
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

StateFile::StateFile(const QString& folder)
    : folder_(QDir(folder).absolutePath()), path_(folder_ + QStringLiteral("/rest-api.json")) {}

bool StateFile::prepare(QString* error) const {
    // A folder that already exists keeps its permissions; only one made here is narrowed.
    if (QFileInfo(folder_).isDir())
        return true;
    if (!QDir().mkpath(folder_)) {
        *error = QStringLiteral("cannot make the state folder %1").arg(folder_);
        return false;
    }
    // A folder needs the execute bit to be entered, so 0600 becomes 0700 here.
    QFile::setPermissions(folder_, ownerOnly | QFileDevice::ExeOwner);
    return true;
}

std::optional<QJsonObject> StateFile::load() const {
    QFile file(path_);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "velmora-standin: cannot read the state file %s (%s); starting without it\n",
                     qPrintable(path_), qPrintable(file.errorString()));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Catches both broken JSON, which gives a null document, and valid JSON of another kind such
    // as [], which has no parse error to report.
    if (!doc.isObject()) {
        std::fprintf(stderr, "velmora-standin: the state file %s is damaged (%s); starting without it\n",
                     qPrintable(path_),
                     qPrintable(doc.isNull() ? parseError.errorString() : QStringLiteral("not an object")));
        return std::nullopt;
    }
    return doc.object();
}

bool StateFile::save(const QJsonObject& state, QString* error) const {
    // Until commit() succeeds the previous file stays as it was.
    QSaveFile file(path_);
    // The temporary file is made owner-only before anything is written into it: it holds live tokens.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerOnly) ||
        file.write(QJsonDocument(state).toJson(QJsonDocument::Compact)) < 0 || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace velmora::standin
