#include "app/gallery/GalleryView.h"
#include "app/gallery/GalleryFullScreenView.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/gallery/GalleryFiles.h"
#include "tests/gallery/GalleryHost.h"
#include "tests/support/FakeOpener.h"
#include "tests/support/Wait.h"

#include <QAccessible>
#include <QApplication>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <set>

using namespace velmora;
using namespace velmora::test;

namespace {

class GalleryScreens : public ::testing::Test {
protected:
    void SetUp() override { QDir(platform::Folders::downloads()).removeRecursively(); }
    void TearDown() override {
        if (host.view && host.view->fullScreenView())
            host.view->fullScreenView()->close();
    }

    void show() {
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        ASSERT_TRUE(waitFor([&] { return quick()->rootObject() != nullptr; }));
    }
    QQuickWidget* quick() const { return host.view->quickWidget(); }
    QQuickItem* item(const QString& name) const { return quickItem(quick(), name); }
    GalleryVM* vm() const { return host.view->viewModel(); }

    // The grid's cells as laid out, by their top-left corner, once the pictures are in.
    QList<QQuickItem*> cells() const {
        QList<QQuickItem*> all = findItems(quick()->rootObject(), QStringLiteral("galleryCell"));
        all.removeIf([](QQuickItem* c) { return !c->isVisible(); });
        return all;
    }
    QQuickItem* cellOf(const QUrl& url) const {
        for (QQuickItem* c : cells())
            if (c->property("fileUrl").toUrl() == url)
                return c;
        return nullptr;
    }
    QQuickItem* child(QQuickItem* cell, const QString& name) const { return findItem(cell, name); }
    // The pointer onto the tile; moved again a pixel aside while the tile has not noticed it yet.
    void hover(QQuickItem* cell) {
        int nudge = 0;
        ASSERT_TRUE(waitFor([&] {
            movePointer(quick(), centreOf(cell) + QPoint(nudge++ % 2, 0));
            return waitFor([&] { return child(cell, "galleryCellButtons")->opacity() == 1; }, 500);
        }));
    }
    // Hovers the tile and clicks one of its buttons. Another program on the display can still move the
    // shared pointer across this window in between, taking the hover away: the click then lands on the
    // picture, which opens the viewer. The viewer is closed and the click made again.
    void clickHoverButton(QQuickItem* cell, const QString& button) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            ASSERT_NO_FATAL_FAILURE(hover(cell));
            clickItem(quick(), child(cell, button));
            if (!vm()->showPreview())
                return;
            if (host.view->fullScreenView())
                host.view->fullScreenView()->close();
            ASSERT_TRUE(waitFor([&] { return !vm()->showPreview(); }));
        }
        FAIL() << "the pointer never stayed on the tile long enough to click " << button.toStdString();
    }
    bool picturesReady() const {
        for (QQuickItem* c : cells())
            if (c->property("fileType").toInt() != 2 && child(c, "galleryCellPlaceholder")->isVisible() &&
                QFileInfo::exists(galleryPreviewUrl(c->property("fileUrl").toUrl()).toLocalFile()))
                return false;
        return true;
    }

    // The keyboard is in the gallery: its window active and the grid's widget the focus widget. Other
    // programs on the display may take the activation between two steps; it is taken back.
    bool keyboardHere() {
        return waitFor([&] {
            if (QApplication::focusWidget() != quick()) {
                host.activateWindow();
                quick()->setFocus(Qt::OtherFocusReason);
            }
            return QApplication::focusWidget() == quick();
        });
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ASSERT_TRUE(keyboardHere());
        QTest::keyClick(quick(), key, modifiers);
    }
    // What holds the keyboard, as a screen reader names it, with the file of its tile:
    // "Copy to Downloads @ <file>".
    QString focused() const {
        QQuickItem* item = quick()->quickWindow()->activeFocusItem();
        QAccessibleInterface* a = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        QString name = a ? a->text(QAccessible::Name) : QString();
        if (name.isEmpty() && item) // a tile names itself by kind and file, a button by its label
            name = item->objectName() == "galleryCell"
                       ? item->property("kind").toString() + " " + item->property("fileName").toString()
                       : item->property("label").toString();
        QString tile;
        for (QQuickItem* i = item; i; i = i->parentItem())
            if (i->objectName() == "galleryCell")
                tile = i->property("fileUrl").toUrl().fileName();
        return name + (tile.isEmpty() ? "" : " @ " + tile);
    }

    GalleryFiles files;
    GalleryHost host;
};

} // namespace

TEST_F(GalleryScreens, EmptyGalleryShowsItsStateAndTheFirstCaptureReplacesIt) {
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_TRUE(seen(item("galleryEmptyText")));
    EXPECT_EQ(item("galleryEmptyText")->property("text").toString(), "You don't have photos/videos yet");
    EXPECT_FALSE(seen(item("galleryGrid")));
    EXPECT_FALSE(seen(item("zoomInButton")));
    quick()->grab().save(screenshotPath("gallery-empty.png"));

    std::optional<int> tab;
    QObject context;
    platform::NotificationCenter::defaultCenter().addObserver(
        "tabSwitchPublisher", &context, [&](const auto& n) { tab = std::any_cast<int>(n.object); });
    clickItem(quick(), item("exploreLookvaultButton"));
    ASSERT_TRUE(tab.has_value());
    EXPECT_EQ(*tab, 1);

    GalleryService().savePhoto(GalleryFiles::picture(Qt::darkCyan));
    ASSERT_TRUE(waitFor([&] { return vm()->filesUrls().size() == 1; }));
    EXPECT_FALSE(seen(item("galleryEmptyText")));
    EXPECT_TRUE(seen(item("galleryGrid")));
    EXPECT_TRUE(seen(item("zoomOutButton")));
}

TEST_F(GalleryScreens, GridListsNewestFirstInOneToFiveColumns) {
    const QList<QUrl> newestFirst = {
        files.photo("2026-04-01 12:00:09", 9, QColor("#d9534f")),
        files.video("2026-04-01 12:00:08", 12, true, QColor("#5b8def")),
        files.photo("2026-04-01 12:00:07", 3, QColor("#f0ad4e")),
        files.video("2026-04-01 12:00:06", 4, true, QColor("#5cb85c")),
        files.photo("2026-04-01 12:00:05", 5, QColor("#9b59b6")),
        files.photo("2026-04-01 12:00:04", 6, QColor("#34495e")),
    };
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(waitFor([&] { return cells().size() == newestFirst.size(); }));
    EXPECT_EQ(vm()->filesUrls(), newestFirst);

    // Cells in reading order: row by row, left to right.
    auto layout = [&] {
        QList<QQuickItem*> cs = cells();
        std::sort(cs.begin(), cs.end(), [&](QQuickItem* a, QQuickItem* b) {
            QPointF pa = a->mapToScene({0, 0}), pb = b->mapToScene({0, 0});
            return std::tie(pa.ry(), pa.rx()) < std::tie(pb.ry(), pb.rx());
        });
        return cs;
    };
    auto columns = [&] {
        std::set<int> xs;
        for (QQuickItem* c : cells())
            xs.insert(qRound(c->mapToScene({0, 0}).x()));
        return int(xs.size());
    };
    QList<QUrl> shown;
    for (QQuickItem* c : layout())
        shown << c->property("fileUrl").toUrl();
    EXPECT_EQ(shown, newestFirst);
    EXPECT_EQ(columns(), 2);
    EXPECT_DOUBLE_EQ(cells().first()->width(), 217);
    ASSERT_TRUE(waitFor([&] { return picturesReady(); }));
    quick()->grab().save(screenshotPath("gallery-grid.png"));

    struct Step {
        const char* button;
        int expected;
    };
    for (const Step& step : {Step{"zoomOutButton", 3}, Step{"zoomOutButton", 4}, Step{"zoomOutButton", 5},
                             Step{"zoomOutButton", 5}, Step{"zoomInButton", 4}, Step{"zoomInButton", 3},
                             Step{"zoomInButton", 2}, Step{"zoomInButton", 1}, Step{"zoomInButton", 1}}) {
        clickItem(quick(), item(step.button));
        ASSERT_EQ(host.view->countCells(), step.expected) << step.button;
        ASSERT_TRUE(waitFor([&] { return columns() == std::min<int>(step.expected, newestFirst.size()); }))
            << step.expected << " per row, seen " << columns();
        EXPECT_NEAR(cells().first()->width(), 434.0 / step.expected, 0.01);
        EXPECT_EQ(item("zoomInButton")->opacity(), step.expected == 1 ? 0 : 1);
        EXPECT_EQ(item("zoomOutButton")->opacity(), step.expected == 5 ? 0 : 1);
        if (step.expected == 5) {
            ASSERT_TRUE(waitFor([&] { return picturesReady(); }));
            quick()->grab().save(screenshotPath("gallery-grid-5-columns.png"));
        }
    }
}

TEST_F(GalleryScreens, HoverButtonsCopyToDownloadsWithTheSavedNotice) {
    const QUrl video = files.video("2026-04-01 12:00:08", 4242);
    const QUrl photo = files.photo("2026-04-01 12:00:01", 7);
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(waitFor([&] { return cells().size() == 2 && picturesReady(); }));
    // Every coming and going of the notice, as it happens: one that comes and goes between two looks of
    // the test is still seen.
    NoticeLog notices(
        vm(), &GalleryVM::showSavedAlertChanged, [&] { return vm()->showSavedAlert(); },
        [&] { return item("savedMediaAlertText"); });

    // Without the pointer on the tile its buttons are neither seen nor clickable.
    QQuickItem* cell = cellOf(video);
    movePointer(quick(), QPoint(host.width() - 5, host.height() - 5));
    ASSERT_TRUE(waitFor([&] { return child(cell, "galleryCellButtons")->opacity() == 0; }));
    // (The click lands on the picture below, which opens the viewer; no copy is made.)
    QTest::mouseClick(quick(), Qt::LeftButton, Qt::NoModifier,
                      centreOf(child(cell, "galleryDownloadButton")));
    ASSERT_TRUE(waitFor([&] { return vm()->showPreview(); }));
    EXPECT_FALSE(QFileInfo::exists(platform::Folders::downloads() + "/" + video.fileName()));
    if (host.view->fullScreenView())
        host.view->fullScreenView()->close();
    ASSERT_TRUE(waitFor([&] { return !vm()->showPreview(); }));
    EXPECT_TRUE(notices.changes.empty());

    ASSERT_NO_FATAL_FAILURE(hover(cell));
    quick()->grab().save(screenshotPath("gallery-cell-hover.png"));

    // A file of that name already in Downloads is replaced.
    const QString copy = platform::Folders::downloads() + "/" + video.fileName();
    QDir().mkpath(platform::Folders::downloads());
    QFile stale(copy);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old");
    stale.close();

    // The notice ends on its own 3.5 s after a copy; the steps on its buttons can take longer than that
    // on a loaded machine, so this one stays up until its close button ends it.
    vm()->setNoticeDurations({.saved = std::chrono::hours(1)});
    ASSERT_NO_FATAL_FAILURE(clickHoverButton(cell, "galleryDownloadButton"));
    ASSERT_TRUE(waitFor([&] { return vm()->showSavedAlert(); }));
    EXPECT_EQ(QFileInfo(copy).size(), QFileInfo(video.toLocalFile()).size());
    ASSERT_EQ(notices.changes.size(), 1u);
    EXPECT_EQ(notices.changes.front().text, "VIDEO SAVED");
    EXPECT_EQ(host.view->productIdOfCurrentUrl(), 4242);
    ASSERT_TRUE(waitFor([&] { return noticeInPlace(quick()); }));
    quick()->grab().save(screenshotPath("gallery-saved-notice.png"));

    FakeOpener opener;
    clickItem(quick(), item("showInFinderButton"));
    ASSERT_TRUE(opener.waitForCalls(1));
    EXPECT_EQ(opener.opened(), QStringList{QUrl::fromLocalFile(platform::Folders::downloads()).toString()});

    // The close button hides it at once for the model; its bar slides down out of place, then goes.
    clickItem(quick(), item("savedMediaAlertClose"));
    bool barStayedForItsSlide = false;
    ASSERT_TRUE(waitFor([&] {
        barStayedForItsSlide = item("savedMediaAlertBar") != nullptr;
        return !vm()->showSavedAlert();
    }));
    EXPECT_TRUE(barStayedForItsSlide);
    ASSERT_TRUE(waitFor([&] { return item("savedMediaAlertBar") == nullptr; }));

    // A new copy of the photo brings it back, and at its own time, 3.5 s later, it ends.
    vm()->setNoticeDurations({});
    QElapsedTimer sinceCopy;
    sinceCopy.start();
    ASSERT_NO_FATAL_FAILURE(clickHoverButton(cellOf(photo), "galleryDownloadButton"));
    ASSERT_TRUE(waitFor([&] { return notices.changes.size() == 4; }, 60000));
    EXPECT_TRUE(notices.changes.at(2).shown);
    EXPECT_EQ(notices.changes.at(2).text, "PHOTO SAVED");
    EXPECT_FALSE(notices.changes.at(3).shown);
    // (Qt's coarse timers may end up to 5% early.)
    EXPECT_GE(notices.changes.at(3).atMs - sinceCopy.msecsSinceReference(), 3500 * 95 / 100);
    EXPECT_TRUE(QFileInfo::exists(platform::Folders::downloads() + "/" + photo.fileName()));
}

TEST_F(GalleryScreens, DeleteAsksFirstAndTheDeletedNoticeNamesTheKind) {
    const QUrl newest = files.video("2026-04-01 12:00:08", 1);
    const QUrl photo = files.photo("2026-04-01 12:00:01", 2);
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(waitFor([&] { return cells().size() == 2; }));

    ASSERT_NO_FATAL_FAILURE(clickHoverButton(cellOf(photo), "galleryDeleteButton"));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = deleteAlert(host.view)) != nullptr; }));
    EXPECT_EQ(box->text(), "This Photo will be deleted from your Gallery");
    answerDeleteAlert(box, false);
    ASSERT_TRUE(waitFor([&] { return deleteAlert(host.view) == nullptr; }));
    EXPECT_TRUE(QFileInfo::exists(photo.toLocalFile()));
    EXPECT_FALSE(vm()->showDeletedAlert());

    ASSERT_NO_FATAL_FAILURE(clickHoverButton(cellOf(photo), "galleryDeleteButton"));
    ASSERT_TRUE(waitFor([&] { return (box = deleteAlert(host.view)) != nullptr; }));
    answerDeleteAlert(box, true);
    ASSERT_TRUE(waitFor([&] { return vm()->showDeletedAlert(); }));
    EXPECT_FALSE(QFileInfo::exists(photo.toLocalFile()));
    EXPECT_EQ(vm()->filesUrls(), QList<QUrl>{newest});
    ASSERT_TRUE(waitFor([&] { return item("galleryDeletedNotice")->childItems().size() == 1; }));
    EXPECT_EQ(item("galleryDeletedNotice")->childItems().first()->property("text").toString(),
              "Photo deleted");
    quick()->grab().save(screenshotPath("gallery-deleted-notice.png"));

    ASSERT_NO_FATAL_FAILURE(clickHoverButton(cellOf(newest), "galleryDeleteButton"));
    ASSERT_TRUE(waitFor([&] { return (box = deleteAlert(host.view)) != nullptr; }));
    EXPECT_EQ(box->text(), "This Video will be deleted from your Gallery");
    answerDeleteAlert(box, true);
    ASSERT_TRUE(waitFor([&] { return vm()->filesUrls().isEmpty(); }));
    EXPECT_FALSE(QFileInfo::exists(galleryPreviewUrl(newest).toLocalFile()));
    EXPECT_TRUE(seen(item("galleryEmptyText")));
}

TEST_F(GalleryScreens, AnyOtherFileIsAPlainTileWhoseConfirmationSpeaksOfAVideo) {
    files.ensure();
    {
        // Any other file with something in it (an empty one is no capture and is not listed).
        QFile other(files.folder + "/.hidden");
        other.open(QIODevice::WriteOnly);
        other.write("x");
    }
    // A folder, even one named like a video, is no tile.
    const QString folder = files.folder + "/" + GalleryFiles::name("2026-04-01 12:00:08", 1, "mp4");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(files.folder + "/.hidden", folder + "/kept.jpg"));
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(waitFor([&] { return cells().size() == 1; }));
    QQuickItem* cell = cells().first();
    EXPECT_EQ(cell->property("fileType").toInt(), int(GalleryType::Other));
    EXPECT_TRUE(child(cell, "galleryCellPlaceholder")->isVisible());
    ASSERT_NO_FATAL_FAILURE(clickHoverButton(cell, "galleryDeleteButton"));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = deleteAlert(host.view)) != nullptr; }));
    EXPECT_EQ(box->text(), "This Video will be deleted from your Gallery");
    answerDeleteAlert(box, true);
    ASSERT_TRUE(waitFor([&] { return vm()->filesUrls().isEmpty(); }));
    EXPECT_TRUE(QFileInfo::exists(folder + "/kept.jpg"));
}

TEST_F(GalleryScreens, AVideoWithoutPreviewShowsAPlainTileThatStillDeletes) {
    const QUrl video = files.video("2026-04-01 12:00:08", 1, /*withPreview=*/false);
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(waitFor([&] { return cells().size() == 1; }));
    QQuickItem* cell = cellOf(video);
    ASSERT_TRUE(waitFor([&] { return child(cell, "galleryCellPlaceholder")->isVisible(); }));
    clickItem(quick(), cell);
    EXPECT_FALSE(vm()->showPreview());

    ASSERT_NO_FATAL_FAILURE(clickHoverButton(cell, "galleryDeleteButton"));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = deleteAlert(host.view)) != nullptr; }));
    answerDeleteAlert(box, true);
    ASSERT_TRUE(waitFor([&] { return vm()->showDeletedAlert(); }));
    EXPECT_TRUE(vm()->filesUrls().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(video.toLocalFile()));
}

// The Tab key walks the tiles newest first, each with its copy and delete, then the zoom buttons, and comes
// round again; the keys on them do what the pointer does, with the pointer away from the tiles.
TEST_F(GalleryScreens, TabReachesEachTilesCopyAndDeleteAndTheirKeysAct) {
    QDir(platform::Folders::downloads()).removeRecursively();
    const QUrl video = files.video("2026-04-01 12:00:08", 8);
    const QUrl photo = files.photo("2026-04-01 12:00:01", 1);
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(waitFor([&] { return cells().size() == 2 && picturesReady(); }));
    movePointer(quick(), QPoint(host.width() / 2, host.height() - 150));
    ASSERT_TRUE(keyboardHere());

    const QString v = video.fileName(), p = photo.fileName();
    const QString videoTile = "Video " + v + " @ " + v;
    const QStringList tabOrder = {videoTile,
                                  "Copy to Downloads @ " + v,
                                  "Delete @ " + v,
                                  "Photo " + p + " @ " + p,
                                  "Copy to Downloads @ " + p,
                                  "Delete @ " + p,
                                  "zoom in",
                                  "zoom out",
                                  videoTile};
    for (const QString& expected : tabOrder) {
        ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Tab));
        EXPECT_TRUE(waitFor([&] { return focused() == expected; }))
            << "expected " << expected.toStdString() << ", the focus is on " << focused().toStdString();
    }
    // Shift+Tab goes back: from the first stop round to the last.
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Backtab));
    EXPECT_TRUE(waitFor([&] { return focused() == "zoom out"; })) << focused().toStdString();
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Tab));
    ASSERT_TRUE(waitFor([&] { return focused() == videoTile; })) << focused().toStdString();

    // With the keyboard in a tile its buttons are shown, the pointer away.
    EXPECT_EQ(child(cellOf(video), "galleryCellButtons")->opacity(), 1);
    EXPECT_EQ(child(cellOf(photo), "galleryCellButtons")->opacity(), 0);
    quick()->grab().save(screenshotPath("gallery-tile-keyboard.png"));

    // Enter on a tile opens it in the viewer.
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Return));
    ASSERT_TRUE(
        waitFor([&] { return host.view->fullScreenView() && host.view->fullScreenView()->isVisible(); }));
    EXPECT_EQ(vm()->currentUrl(), std::optional<QUrl>(video));
    host.view->fullScreenView()->close();
    ASSERT_TRUE(waitFor([&] { return !vm()->showPreview(); }));

    // Tab until the stop is reached (the chain comes round; twice, where a press came while another
    // program on the display held the activation and the focus started afresh).
    auto tabTo = [&](const QString& stop) {
        for (int i = 0; i <= 2 * tabOrder.size() && focused() != stop; ++i) {
            const QString before = focused();
            press(Qt::Key_Tab);
            if (HasFatalFailure())
                return false;
            waitFor([&] { return focused() != before; });
        }
        return focused() == stop;
    };

    // Space on the photo's copy: the copy in Downloads and the saved notice.
    vm()->setNoticeDurations({.saved = std::chrono::hours(1), .deleted = std::chrono::hours(1)});
    ASSERT_TRUE(tabTo("Copy to Downloads @ " + p)) << focused().toStdString();
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Space));
    ASSERT_TRUE(waitFor([&] { return vm()->showSavedAlert(); }));
    EXPECT_EQ(QFileInfo(platform::Folders::downloads() + "/" + p).size(),
              QFileInfo(photo.toLocalFile()).size());
    ASSERT_TRUE(waitFor([&] { return item("savedMediaAlertText") != nullptr; }));
    EXPECT_EQ(item("savedMediaAlertText")->property("text").toString(), "PHOTO SAVED");

    // Enter on the photo's delete asks first, and Cancel keeps it.
    ASSERT_TRUE(tabTo("Delete @ " + p)) << focused().toStdString();
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Return));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = deleteAlert(host.view)) != nullptr; }));
    EXPECT_EQ(box->text(), "This Photo will be deleted from your Gallery");
    answerDeleteAlert(box, false);
    ASSERT_TRUE(waitFor([&] { return deleteAlert(host.view) == nullptr; }));
    EXPECT_TRUE(QFileInfo::exists(photo.toLocalFile()));

    // The Delete key on the video's tile asks too; agreed, the video goes.
    ASSERT_TRUE(tabTo(videoTile)) << focused().toStdString();
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Delete));
    ASSERT_TRUE(waitFor([&] { return (box = deleteAlert(host.view)) != nullptr; }));
    EXPECT_EQ(box->text(), "This Video will be deleted from your Gallery");
    answerDeleteAlert(box, true);
    ASSERT_TRUE(waitFor([&] { return vm()->filesUrls() == QList<QUrl>{photo}; }));
    EXPECT_FALSE(QFileInfo::exists(video.toLocalFile()));
}

// The tile the keyboard is on carries a ring round its edge over the picture: dark on the outside, seen
// against the light page, light inside it, seen against a dark picture. A tile without the keyboard shows
// its picture to its edge.
TEST_F(GalleryScreens, TheTileTheKeyboardIsOnCarriesARing) {
    const QUrl video = files.video("2026-04-01 12:00:08", 8, true, QColor("#2040c0"));
    const QUrl photo = files.photo("2026-04-01 12:00:01", 1, QColor("#c02020"));
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(waitFor([&] { return cells().size() == 2 && picturesReady(); }));
    movePointer(quick(), QPoint(host.width() / 2, host.height() - 150));
    ASSERT_TRUE(keyboardHere());

    // The colours at the middle of a tile's left edge: on the edge, and just inside the ring.
    struct Edge {
        QColor outer, inner;
    };
    auto edgeOf = [&](const QImage& shot, const QUrl& url) {
        QQuickItem* cell = cellOf(url);
        const qreal dpr = shot.devicePixelRatio();
        auto at = [&](qreal x) {
            return shot.pixelColor((cell->mapToScene({x, cell->height() / 2}) * dpr).toPoint());
        };
        return Edge{at(1), at(4)};
    };
    auto ringed = [](const Edge& e) {
        return e.outer.lightness() < 60 && e.inner.red() > 220 && e.inner.green() > 220 &&
               e.inner.blue() > 220;
    };
    auto bare = [](const Edge& e, const QColor& picture) {
        auto near = [&](const QColor& c) {
            return std::abs(c.red() - picture.red()) < 40 && std::abs(c.green() - picture.green()) < 40 &&
                   std::abs(c.blue() - picture.blue()) < 40;
        };
        return near(e.outer) && near(e.inner);
    };
    const QString v = video.fileName(), p = photo.fileName();
    struct Step {
        QString focus;
        QUrl ringed, bare;
        QColor bareColour;
        const char* screenshot;
    };
    for (const Step& step :
         {Step{"Video " + v + " @ " + v, video, photo, QColor("#c02020"), "gallery-focus-ring-video.png"},
          Step{"Photo " + p + " @ " + p, photo, video, QColor("#2040c0"), "gallery-focus-ring-photo.png"}}) {
        for (int i = 0; i < 12 && focused() != step.focus; ++i) {
            const QString before = focused();
            ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Tab));
            waitFor([&] { return focused() != before; });
        }
        ASSERT_EQ(focused(), step.focus);
        QImage shot;
        EXPECT_TRUE(waitFor(
            [&] {
                shot = quick()->grabFramebuffer();
                return ringed(edgeOf(shot, step.ringed)) && bare(edgeOf(shot, step.bare), step.bareColour);
            },
            10000))
            << step.screenshot << ": focused edge " << edgeOf(shot, step.ringed).outer.name().toStdString()
            << "/" << edgeOf(shot, step.ringed).inner.name().toStdString() << ", other edge "
            << edgeOf(shot, step.bare).outer.name().toStdString();
        shot.save(screenshotPath(step.screenshot));
    }
}

// Tiles sit side by side in the row's slots with no gap, rows one under the other; a video carries its play
// mark, with or without its preview, and a photo none.
TEST_F(GalleryScreens, VideoTilesCarryAPlayMarkInTheGridsSlots) {
    const QUrl video = files.video("2026-04-01 12:00:09", 9, true, QColor("#5b8def"));
    const QUrl photo = files.photo("2026-04-01 12:00:08", 8, QColor("#f0ad4e"));
    const QUrl bare = files.video("2026-04-01 12:00:07", 7, /*withPreview=*/false);
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(waitFor([&] { return cells().size() == 3 && picturesReady(); }));
    struct Expected {
        QUrl url;
        QPointF topLeft;
        bool mark;
    };
    for (const Expected& e :
         {Expected{video, {0, 0}, true}, Expected{photo, {217, 0}, false}, Expected{bare, {0, 217}, true}}) {
        QQuickItem* cell = cellOf(e.url);
        ASSERT_NE(cell, nullptr) << e.url.fileName().toStdString();
        EXPECT_EQ(cell->mapToScene({0, 0}), e.topLeft) << e.url.fileName().toStdString();
        EXPECT_EQ(seen(child(cell, "galleryVideoMark")), e.mark) << e.url.fileName().toStdString();
    }
    // The mark is drawn: white of its triangle over the preview's blue.
    const QImage shot = quick()->grabFramebuffer();
    QQuickItem* mark = child(cellOf(video), "galleryVideoMark");
    const QPointF centre = mark->mapToScene({mark->width() / 2 + 1, mark->height() / 2});
    const qreal dpr = shot.devicePixelRatio();
    const QColor inMark = shot.pixelColor((centre * dpr).toPoint());
    EXPECT_GT(inMark.red(), 200) << inMark.name().toStdString();
    EXPECT_GT(inMark.green(), 200) << inMark.name().toStdString();
    shot.save(screenshotPath("gallery-video-tile.png"));
}
