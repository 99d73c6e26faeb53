#pragma once

#include "app/gallery/GalleryService.h"

#include <QDir>

namespace velmora::test {

// The gallery folder of this test process, read back file by file.
struct TestGallery {
    static QString folder() { return GalleryService::defaultFolder(); }
    static QStringList files(const QString& filter) {
        return QDir(folder()).entryList({filter}, QDir::Files);
    }
};

} // namespace velmora::test
