/*
 * Shows the gallery's collection component in a real window over a photo, a video and an unrelated
 * file, and checks its layout, hover effect and item buttons. The fixture makes the files first,
 * then has the view model read them, then builds the component on that view model. The tests act
 * on the items and look for the results in the widgets, the view model and the folders.
 */
#include "app/gallery/GalleryCollectionComponent.h"
#include "app/gallery/GalleryService.h"
#include "platform/foundation/Folders.h"
#include "tests/gallery/GalleryFiles.h"
#include "tests/gallery/GalleryHost.h"
#include "tests/support/Wait.h"

#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class GalleryCollection : public ::testing::Test {
protected:
    void SetUp() override {
        // The export test looks for the photo's name in this folder, and a copy left by an earlier
        // run would satisfy it.
        QDir(platform::Folders::pictures()).removeRecursively();
        photo = files.photo("2026-04-01 12:00:09", 9, Qt::red);
        video = files.video("2026-04-01 12:00:08", 12, true, Qt::blue);
        files.ensure();
        {
            // Any other file with something in it (an empty one is no capture and is not listed).
            QFile other(files.folder + "/.hidden");
            other.open(QIODevice::WriteOnly);
            other.write("x");
        }
        vm.reloadFiles();
        component = std::make_unique<GalleryCollectionComponent>(&vm, 2);
        component->resize(434, 600);
        component->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(component.get()));
    }

    // Null when no item shows the url, which the delete test takes as proof that the item is gone.
    // The other callers use the result unchecked, so their file must be listed.
    GalleryCollectionItem* itemOf(const QUrl& url) const {
        for (GalleryCollectionItem* item : component->items())
            if (item->fileURL() == url)
                return item;
        return nullptr;
    }
    // JPEG does not keep colours exactly, so callers compare the result with a threshold, not with
    // the colour painted.
    static QColor centreColour(GalleryCollectionItem* item) {
        const QImage image = item->productImageView()->pixmap().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    GalleryFiles files;
    QUrl photo, video;
    GalleryVM vm{std::make_shared<GalleryService>()};
    // Declared after vm and so destroyed before it: the component holds a plain pointer to the
    // view model.
    std::unique_ptr<GalleryCollectionComponent> component;
};

} // namespace

TEST_F(GalleryCollection, ItemsShowTheFilesPicturesOrThePlaceholder) {
    ASSERT_EQ(component->items().size(), 3);
    EXPECT_EQ(component->coordinator().numberOfItems(), 3);
    // Two cells share the width of 434, 217 each; the third item wraps to the start of the next
    // row.
    EXPECT_EQ(component->items().at(0)->geometry(), QRect(0, 0, 217, 217));
    EXPECT_EQ(component->items().at(1)->geometry(), QRect(217, 0, 217, 217));
    EXPECT_EQ(component->items().at(2)->geometry(), QRect(0, 217, 217, 217));

    EXPECT_GT(centreColour(itemOf(photo)).red(), 200);
    EXPECT_GT(centreColour(itemOf(video)).blue(), 200) << "a video shows its preview";
    const QColor other = centreColour(itemOf(QUrl::fromLocalFile(files.folder + "/.hidden")));
    EXPECT_LT(other.red(), 250);
    EXPECT_LT(other.blue(), 250);

    // Three cells get 434 / 3 = 144.67 each, cut to 144. The third starts at 2 * 144.67 = 289.33,
    // cut to 289, where multiples of the cut width would give 288.
    component->setCountCells(3);
    EXPECT_EQ(component->items().at(2)->geometry(), QRect(289, 0, 144, 144));
    component->grab().save(screenshotPath("gallery-collection.png"));
}

TEST_F(GalleryCollection, HoverShowsTheButtonsAndGrowsTheItem) {
    GalleryCollectionItem* item = itemOf(photo);
    // The display's pointer may rest anywhere, moved by other test programs: first away from the item.
    movePointer(component->viewport(), QPoint(420, 590));
    ASSERT_TRUE(
        waitFor([&] { return !item->deleteButton()->isVisible() && item->geometry().width() == 217; }));
    const QRect base = item->geometry();
    ASSERT_TRUE(waitFor([&] {
        movePointer(item, item->rect().center());
        return item->deleteButton()->isVisible();
    }));
    // 217 * 1.04 = 225.68, rounded to 226. The 9 extra pixels split into 4 and 5: a side from 0 to
    // 216 becomes -4 to 221, and the integer centre stays 108.
    ASSERT_TRUE(waitFor([&] { return item->geometry().width() == qRound(217 * 1.04); }));
    EXPECT_EQ(item->geometry().center(), base.center());
    component->grab().save(screenshotPath("gallery-collection-hover.png"));

    ASSERT_TRUE(waitFor([&] {
        movePointer(component->viewport(), QPoint(420, 590));
        return !item->deleteButton()->isVisible() && item->geometry() == base;
    }));
}

TEST_F(GalleryCollection, ButtonsPreviewExportAndDeleteAtOnce) {
    GalleryCollectionItem* item = itemOf(video);
    item->previewButton()->click();
    EXPECT_EQ(vm.currentUrl(), video);
    EXPECT_TRUE(vm.showPreview());

    itemOf(photo)->downloadButton()->click();
    ASSERT_TRUE(waitFor([&] { return vm.showSavedAlert(); }));
    EXPECT_TRUE(QFileInfo::exists(platform::Folders::pictures() + "/" + photo.fileName()));

    // No confirmation: the file goes, the view model flashes and the items follow the new list.
    itemOf(video)->deleteButton()->click();
    ASSERT_TRUE(waitFor([&] { return vm.showDeletedAlert(); }));
    EXPECT_FALSE(QFileInfo::exists(video.toLocalFile()));
    // The photo and the other file remain; the video's preview must not turn up as an item of its
    // own.
    ASSERT_EQ(component->items().size(), 2);
    EXPECT_EQ(itemOf(video), nullptr);

    // An item without a file or delegate does nothing.
    GalleryCollectionItem loose;
    loose.deleteImage();
    // Now there is a file but still no delegate, so a deletion that went round the delegate would
    // show as a missing photo.
    loose.setFileURL(photo);
    loose.deleteImage();
    EXPECT_TRUE(QFileInfo::exists(photo.toLocalFile()));
}
