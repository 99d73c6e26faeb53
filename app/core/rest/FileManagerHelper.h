#pragma once

#include <QString>

namespace velmora {

// Looks after one named folder inside the application's Documents folder.
class FileManagerHelper {
public:
    // Documents/"products", created when the shared instance is first used.
    static FileManagerHelper& shared();

    FileManagerHelper(QString documentsFolder, QString customFolderName);

    const QString& customFolderName() const { return customFolderName_; }

    // Documents / customFolderName / name (the folder itself when the name is empty).
    QString folderURL(const QString& name) const;
    // Whether a directory was there before the call; when it was not and creation is asked for, it is
    // created (with its parents) unless something else lies at the path.
    bool folderExists(const QString& name, bool create) const;
    // Creates the folder when nothing lies at its path; a failure is printed, never thrown.
    void createFolder(const QString& name) const;

private:
    QString documentsFolder_;
    QString customFolderName_;
};

} // namespace velmora
