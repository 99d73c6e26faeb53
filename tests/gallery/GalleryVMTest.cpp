/*
 * Tests the gallery's view model against real files made by GalleryFiles, checking three things
 * after each call: the list of URLs, the current URL and the notice flags. Most tests use the real
 * service; ScriptedService steps in where a deletion must fail or finish late. Calls go through
 * the view model to the service and the disk, and notices come and go with the event loop, so the
 * tests wait or process events before judging. The last test runs the gallery's actions in
 * sequence and compares the contents of unrelated folders after each one.
 */
#include "app/gallery/GalleryVM.h"
#include "app/gallery/GalleryService.h"
#include "platform/foundation/Folders.h"
#include "tests/gallery/GalleryFiles.h"
#include "tests/support/Wait.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::GalleryFiles;
using velmora::test::waitFor;

namespace {

// The real service, with deletions that can be made to fail or held back.
class ScriptedService : public GalleryService {
public:
    // While set, every deletion ends at once with this error and the file stays on disk.
    std::optional<CustomError> failDelete;
    // The completion of the last held deletion, for the test to call when it chooses.
    Completion held;
    bool hold = false;

    // failDelete is looked at first, so it wins when hold is set as well.
    void deleteFile(const QUrl& url, Completion completion) override {
        if (failDelete) {
            completion(Result<bool>::failure(*failDelete));
            return;
        }
        if (hold) {
            // The file is really deleted here, but with an empty completion, so the caller hears
            // nothing until the test calls held.
            GalleryService::deleteFile(url, {});
            held = completion;
            return;
        }
        GalleryService::deleteFile(url, completion);
    }
};

} // namespace

TEST(GalleryVM, ReloadKeepsTheListWhenTheFolderIsMissingAndSortsNewestFirst) {
    GalleryFiles files;
    GalleryVM vm(std::make_shared<GalleryService>());
    vm.reloadFiles();
    EXPECT_TRUE(vm.filesUrls().isEmpty());

    // The older file is made first, so the expected order differs from the order of creation.
    const QUrl older = files.photo("2026-04-01 12:00:01", 1);
    const QUrl newer = files.video("2026-04-01 12:00:02", 2);
    vm.reloadFiles();
    EXPECT_EQ(vm.filesUrls(), (QList<QUrl>{newer, older}));

    QDir(files.folder).removeRecursively();
    vm.reloadFiles();
    EXPECT_EQ(vm.filesUrls().size(), 2) << "a listing that gives nothing leaves the list";
}

TEST(GalleryVM, DeletionOutcomes) {
    GalleryFiles files;
    const QUrl photo = files.photo("2026-04-01 12:00:01", 1);
    const QUrl video = files.video("2026-04-01 12:00:02", 2);
    auto service = std::make_shared<ScriptedService>();
    GalleryVM vm(service);
    vm.reloadFiles();

    // A failure keeps the file listed and raises nothing, but the file becomes the current one.
    service->failDelete = CustomError::custom("error delete video");
    vm.deleteFile(video);
    // Gives queued work a turn, so that a notice raised late would be caught below.
    QCoreApplication::processEvents();
    EXPECT_EQ(vm.currentUrl(), video);
    EXPECT_EQ(vm.filesUrls().size(), 2);
    EXPECT_FALSE(vm.showDeletedAlert());

    // Success: the list is re-read before the notice goes up.
    service->failDelete.reset();
    bool listedBeforeNotice = false;
    QObject::connect(&vm, &GalleryVM::showDeletedAlertChanged, &vm, [&] {
        // This also runs when the notice goes down and then stores false, so the flag has to be
        // checked before waiting for the notice to end.
        listedBeforeNotice = vm.showDeletedAlert() && vm.filesUrls() == QList<QUrl>{photo};
    });
    vm.deleteFile(video);
    ASSERT_TRUE(waitFor([&] { return vm.showDeletedAlert(); }));
    EXPECT_TRUE(listedBeforeNotice);
    // The current URL still names the video after its file is gone.
    EXPECT_EQ(vm.currentUrl(), video);
    ASSERT_TRUE(waitFor([&] { return !vm.showDeletedAlert(); }, 20000));
}

TEST(GalleryVM, AViewModelGoneBeforeTheCompletionChangesNothing) {
    GalleryFiles files;
    const QUrl photo = files.photo("2026-04-01 12:00:01", 1);
    auto service = std::make_shared<ScriptedService>();
    service->hold = true;
    // A raw pointer lets the test end the view model's life between the deletion and its
    // completion; the service lives on through the test's own shared pointer.
    auto* vm = new GalleryVM(service);
    vm->deleteFile(photo);
    delete vm;
    // Stops the test here if no completion was kept, since an empty one can't be called.
    ASSERT_TRUE(service->held);
    service->held(Result<bool>::success(true)); // must not touch the deleted view model
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(photo.toLocalFile()));
}

TEST(GalleryVM, ExportsToPicturesWithoutReplacingWhatIsThere) {
    GalleryFiles files;
    QDir(platform::Folders::pictures()).removeRecursively();
    const QUrl photo = files.photo("2026-04-01 12:00:01", 1);
    GalleryVM vm(std::make_shared<GalleryService>());
    vm.savePhotoToLibrary(photo);
    ASSERT_TRUE(waitFor([&] { return vm.showSavedAlert(); }));
    vm.savePhotoToLibrary(photo);
    // Two exports of the same photo must leave two files: the second takes another name and
    // doesn't replace the first.
    EXPECT_EQ(QDir(platform::Folders::pictures()).entryList(QDir::Files).size(), 2);
    // The notice from the good exports has to be gone first, or the check after the failed export
    // could not tell whose it is.
    ASSERT_TRUE(waitFor([&] { return !vm.showSavedAlert(); }, 20000));

    // An unreadable file is only logged.
    vm.savePhotoToLibrary(QUrl::fromLocalFile(files.folder + "/missing.jpg"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(vm.showSavedAlert());
    EXPECT_EQ(vm.currentUrl(), photo);
}

TEST(GalleryVM, CopyFailureIsLoggedWithoutANotice) {
    GalleryFiles files;
    GalleryVM vm(std::make_shared<GalleryService>());
    vm.savePhotoToDownloads(QUrl::fromLocalFile(files.folder + "/missing_#1#.jpg"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(vm.showSavedAlert());
    // Unlike a failed export to Pictures, a failed copy to Downloads still makes its file the
    // current one.
    EXPECT_EQ(vm.currentUrl(), QUrl::fromLocalFile(files.folder + "/missing_#1#.jpg"));
}

// The gallery folder may hold folders of the person's own, even named like captures or like a video's
// preview: none is listed, and no gallery action removes or changes them or anything in them.
TEST(GalleryVM, FoldersInTheGalleryAreNeitherListedNorTouched) {
    GalleryFiles files;
    // Both target folders start out removed, so anything found in them at the end was put there by
    // the actions.
    QDir(platform::Folders::downloads()).removeRecursively();
    QDir(platform::Folders::pictures()).removeRecursively();
    const QUrl photo = files.photo("2026-04-01 12:00:01", 1);
    const QUrl video = files.video("2026-04-01 12:00:02", 2, /*withPreview=*/false);
    const QStringList folders = {"holiday", GalleryFiles::name("2026-04-01 12:00:09", 9, "mp4"),
                                 GalleryFiles::name("2026-04-01 12:00:08", 8, "jpg"),
                                 // where the video's preview would be
                                 galleryPreviewUrl(video).fileName()};
    for (const QString& folder : folders) {
        ASSERT_TRUE(QDir().mkpath(files.folder + "/" + folder + "/inner"));
        for (const QString& name : {folder + "/a_#1#.jpg", folder + "/inner/b.mp4"})
            QFile::copy(photo.toLocalFile(), files.folder + "/" + name);
    }
    // Every file under the folders with its bytes.
    auto contents = [&] {
        QMap<QString, QByteArray> all;
        for (const QString& folder : folders) {
            // Hidden files and subfolders are included, so a file added anywhere below shows up as
            // an extra key, not only a lost or altered one.
            QDirIterator it(files.folder + "/" + folder, QDir::Files | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                // A file that can't be opened keeps its entry, with "?" for its bytes.
                all[file.fileName()] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?");
            }
        }
        return all;
    };
    const QMap<QString, QByteArray> before = contents();
    // Four folders with two files each give 8 entries; a copy that failed above would be noticed
    // here.
    ASSERT_EQ(before.size(), 2 * folders.size());

    // Called directly in the folder deletions, because its completion hands the test the result.
    GalleryService service;
    GalleryVM vm(std::make_shared<GalleryService>());
    vm.setNoticeDurations({});
    struct Action {
        const char* name;
        std::function<void()> act;
    };
    // The order matters: the two real captures are deleted last, so the earlier actions run with
    // both still listed.
    const std::vector<Action> actions = {
        {"refresh", [&] { vm.reloadFiles(); }},
        {"copy each to Downloads",
         [&] {
             for (const QString& folder : folders)
                 vm.savePhotoToDownloads(QUrl::fromLocalFile(files.folder + "/" + folder));
         }},
        {"copy each to Pictures",
         [&] {
             for (const QString& folder : folders)
                 vm.savePhotoToLibrary(QUrl::fromLocalFile(files.folder + "/" + folder));
         }},
        {"delete each folder and a file in it",
         [&] {
             for (const QString& folder : folders)
                 for (const QString& path :
                      {files.folder + "/" + folder, files.folder + "/" + folder + "/a_#1#.jpg"}) {
                     // Empty until the completion runs, which tells "no answer yet" apart from a
                     // failure.
                     std::optional<Result<bool>> outcome;
                     service.deleteFile(QUrl::fromLocalFile(path),
                                        [&](const Result<bool>& r) { outcome = r; });
                     ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
                     EXPECT_FALSE(outcome->isSuccess()) << path.toStdString();
                 }
         }},
        {"delete the video whose preview's name a folder has",
         [&] {
             vm.deleteFile(video);
             ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(video.toLocalFile()); }));
         }},
        {"delete the photo",
         [&] {
             vm.deleteFile(photo);
             ASSERT_TRUE(waitFor([&] { return vm.filesUrls().isEmpty(); }));
         }},
    };
    for (const Action& action : actions) {
        SCOPED_TRACE(action.name);
        action.act();
        QCoreApplication::processEvents();
        // Reads the disk again, so the checks don't rest on a list from before the action.
        vm.reloadFiles();
        for (const QUrl& url : vm.filesUrls())
            EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile()) << url.fileName().toStdString();
        // Each existing file counts as 1: the sum is 2 at first, 1 once the video is deleted and 0
        // after the photo.
        EXPECT_EQ(vm.filesUrls().size(),
                  QFileInfo::exists(photo.toLocalFile()) + QFileInfo::exists(video.toLocalFile()));
        EXPECT_EQ(contents(), before);
    }
    EXPECT_TRUE(QDir(platform::Folders::downloads()).isEmpty());
    EXPECT_TRUE(QDir(platform::Folders::pictures()).isEmpty());
}
