#include "app/core/rest/UserSessionManager.h"
#include "platform/foundation/Folders.h"
#include "tests/gallery/GalleryFiles.h"
#include "tests/gallery/GalleryHost.h"
#include "tests/support/AccessibilityProbe.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/Wait.h"

#include <QFileInfo>
#include <gmock/gmock.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// What a screen reader finds on the gallery's screens: every control and text named.
class GalleryAccessibility : public ::testing::Test {
protected:
    // The saved notice reports to analytics, which reads the session (and so the keychain): the real
    // Secret Service answers, as on a desktop, and the session is read before the screens are.
    void SetUp() override {
        ASSERT_TRUE(AccessibilityProbe::enabled());
        ASSERT_TRUE(KeyringFixture::start());
        UserSessionManager::shared();
    }
    void TearDown() override {
        if (host.view && host.view->fullScreenView())
            host.view->fullScreenView()->close();
    }

    void show() {
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        ASSERT_TRUE(waitFor([&] { return host.view->quickWidget()->rootObject() != nullptr; }));
    }
    QQuickWidget* quick() const { return host.view->quickWidget(); }

    GalleryFiles files;
    GalleryHost host;
};

} // namespace

TEST_F(GalleryAccessibility, EmptyGallery) {
    ASSERT_NO_FATAL_FAILURE(show());
    AccessibilityProbe::expectAllNamed({"You don't have photos/videos yet", "EXPLORE LOOKVAULT"});
}

TEST_F(GalleryAccessibility, GridWithItsCellButtonsAndNotices) {
    const QUrl photo = files.photo("2026-04-01 12:00:09", 9);
    files.video("2026-04-01 12:00:08", 12);
    ASSERT_NO_FATAL_FAILURE(show());
    GalleryVM* vm = host.view->viewModel();
    ASSERT_TRUE(waitFor([&] {
        int ready = 0;
        for (QQuickItem* cell : findItems(quick()->rootObject(), "galleryCell"))
            ready += opensOnClick(cell);
        return ready == 2;
    }));
    // Held up while the reader walks the tree, which can outlast the notice's own time on a loaded machine.
    vm->setNoticeDurations({.saved = std::chrono::hours(1)});
    vm->savePhotoToDownloads(photo);
    ASSERT_TRUE(waitFor([&] { return quickItem(quick(), "savedMediaAlertText") != nullptr; }));
    AccessibilityProbe::expectAllNamed({"Gallery", "zoom in", "zoom out", "Open in viewer",
                                        "Copy to Downloads", "Delete", "Open Photo", "Open Video",
                                        ("Photo " + photo.fileName()).toStdString(), "PHOTO SAVED",
                                        "SHOW IN FINDER", "Close"});
}

TEST_F(GalleryAccessibility, DeleteConfirmationAndDeletedNotice) {
    const QUrl photo = files.photo("2026-04-01 12:00:09", 9);
    files.photo("2026-04-01 12:00:01", 1);
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(waitFor([&] { return host.view->viewModel()->filesUrls().size() == 2; }));
    host.view->askDelete(photo, int(GalleryType::Photo));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = deleteAlert(host.view)) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    AccessibilityProbe::expectAllNamed({"This Photo will be deleted from your Gallery", "Delete", "Cancel"});
    // Held up while the reader walks the tree, which can outlast the notice's own time on a loaded machine.
    host.view->viewModel()->setNoticeDurations({.deleted = std::chrono::hours(1)});
    answerDeleteAlert(box, true);
    ASSERT_TRUE(waitFor([&] { return host.view->viewModel()->showDeletedAlert(); }));
    ASSERT_TRUE(
        waitFor([&] { return quickItem(quick(), "galleryDeletedNotice")->childItems().size() == 1; }));
    AccessibilityProbe::expectAllNamed({"Photo deleted"});
}

TEST_F(GalleryAccessibility, Viewer) {
    files.photo("2026-04-01 12:00:09", 9);
    const QUrl video = files.video("2026-04-01 12:00:08", 12);
    const QUrl photo = files.photo("2026-04-01 12:00:07", 7);
    ASSERT_NO_FATAL_FAILURE(show());
    GalleryVM* vm = host.view->viewModel();
    ASSERT_TRUE(waitFor([&] { return vm->filesUrls().size() == 3; }));
    // On a photo: a playing video keeps the main thread busy enough to starve the reader on a loaded machine.
    vm->setCurrentUrl(photo);
    vm->setShowPreview(true);
    ASSERT_TRUE(
        waitFor([&] { return host.view->fullScreenView() && host.view->fullScreenView()->isVisible(); }));
    GalleryFullScreenView* viewer = host.view->fullScreenView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    // Held up while the reader walks the tree, which can outlast the notice's own time on a loaded machine.
    viewer->viewModel()->setNoticeDurations({.saved = std::chrono::hours(1)});
    viewer->viewModel()->savePhotoToDownloads();
    ASSERT_TRUE(waitFor([&] { return quickItem(viewer->quickWidget(), "savedMediaAlertText") != nullptr; }));
    AccessibilityProbe::expectAllNamed({"Gallery viewer", "Copy to Downloads", "Delete", "Close", "Previous",
                                        "Next", "Captures", "Photo", "PHOTO SAVED", "SHOW IN FINDER",
                                        video.fileName().toStdString()});
}

// A screen reader reaches a tile's copy and delete with the pointer nowhere near the tile: both are listed
// and pressing them does what a click does.
TEST_F(GalleryAccessibility, ATilesCopyAndDeleteArePressedWithoutThePointer) {
    QDir(platform::Folders::downloads()).removeRecursively();
    const QUrl video = files.video("2026-04-01 12:00:08", 12);
    ASSERT_NO_FATAL_FAILURE(show());
    GalleryVM* vm = host.view->viewModel();
    ASSERT_TRUE(waitFor([&] { return vm->filesUrls() == QList<QUrl>{video}; }));
    movePointer(quick(), QPoint(host.width() - 5, host.height() - 5));
    QQuickItem* cell = nullptr;
    ASSERT_TRUE(waitFor([&] {
        const QList<QQuickItem*> cells = findItems(quick()->rootObject(), "galleryCell");
        cell = cells.isEmpty() ? nullptr : cells.first();
        return cell && findItem(cell, "galleryCellButtons")->opacity() == 0;
    }));
    AccessibilityProbe::expectAllNamed(
        {("Video " + video.fileName()).toStdString(), "Copy to Downloads", "Delete"});

    vm->setNoticeDurations({.saved = std::chrono::hours(1), .deleted = std::chrono::hours(1)});
    ASSERT_TRUE(AccessibilityProbe::press("push button", "Copy to Downloads"));
    const QString copy = platform::Folders::downloads() + "/" + video.fileName();
    ASSERT_TRUE(waitFor([&] { return vm->showSavedAlert(); }, 60000));
    EXPECT_EQ(QFileInfo(copy).size(), QFileInfo(video.toLocalFile()).size());
    AccessibilityProbe::expectAllNamed({"VIDEO SAVED"});
    vm->setShowSavedAlert(false);

    ASSERT_TRUE(AccessibilityProbe::press("push button", "Delete"));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = deleteAlert(host.view)) != nullptr; }, 60000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    // Nothing goes before the user agrees.
    EXPECT_TRUE(QFileInfo::exists(video.toLocalFile()));
    AccessibilityProbe::expectAllNamed({"This Video will be deleted from your Gallery"});
    answerDeleteAlert(box, true);
    ASSERT_TRUE(waitFor([&] { return vm->showDeletedAlert(); }));
    EXPECT_FALSE(QFileInfo::exists(video.toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(galleryPreviewUrl(video).toLocalFile()));
    EXPECT_TRUE(QFileInfo::exists(copy));
    AccessibilityProbe::expectAllNamed({"Video deleted"});
}
