/*
 * Checks the gallery's rules on real files: how a name decides kind, product id and place in the
 * listing, and what saving, storing and deleting do to the folder. A test that touches files makes
 * its GalleryFiles first, which empties the folder, and only then works through the service.
 * Completions land in local variables, and those that come later are awaited. A counter of update
 * notifications, read inside the completions, shows which of the two came first.
 */
#include "app/gallery/GalleryService.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/gallery/GalleryFiles.h"
#include "tests/support/Wait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace velmora;
using velmora::test::GalleryFiles;
using velmora::test::waitFor;

namespace {

// Counts gallery updates from its construction on, so it is made after the files a test plants.
// The callback holds this, and the counter must stay where it was made; its QObject member already
// rules out copying and moving.
struct UpdateCounter {
    int count = 0;
    QObject context;
    UpdateCounter() {
        platform::NotificationCenter::defaultCenter().addObserver(kUpdateGalleryNotification, &context,
                                                                  [this](const auto&) { ++count; });
    }
};

QStringList names(const QList<QUrl>& urls) {
    QStringList out;
    for (const QUrl& u : urls)
        out << u.fileName();
    return out;
}

} // namespace

// A product id that cannot be read counts as 0 and is no error, so it cannot be told from a
// capture saved with product 0.
TEST(GalleryType, KindsByTextAndProductIdsByName) {
    struct Row {
        QString path;
        GalleryType type;
        qint64 productId;
    };
    // ".jpg" decides wherever it stands, so "x.jpg.mp4" is a photo, while ".webm" counts only as
    // the ending and "x.webm.txt" is neither kind. The id is a whole signed number between hashes:
    // "+7" gives 7, but a space, a letter, nothing at all or a number too large for 64 bits gives
    // 0. A hash in a folder's name spoils the id as well, as the "/a#b/" row shows.
    const std::vector<Row> rows = {
        {"/g/2026-01-02 10:00:00_#42#.jpg", GalleryType::Photo, 42},
        {"/g/2026-01-02 10:00:00_#42#.mp4", GalleryType::Video, 42},
        {"/g/2026-01-02 10:00:00_#-7#.mp4", GalleryType::Video, -7},
        {"/g/2026-01-02 10:00:00_#+7#.jpg", GalleryType::Photo, 7},
        {"/g/x.jpg.mp4", GalleryType::Photo, 0},
        {"/g/2026-01-02 10:00:00_#42#.webm", GalleryType::Video, 42},
        {"/g/2026-01-02 10:00:00_#42#.mkv", GalleryType::Video, 42},
        {"/g/x.webm.txt", GalleryType::Other, 0},
        {"/g/.hidden", GalleryType::Other, 0},
        {"/g/sub", GalleryType::Other, 0},
        {"/a#b/2026-01-02 10:00:00_#42#.jpg", GalleryType::Photo, 0},
        {"/g/2026_# 1#.jpg", GalleryType::Photo, 0},
        {"/g/2026_##.jpg", GalleryType::Photo, 0},
        {"/g/2026_#12a#.jpg", GalleryType::Photo, 0},
        {"/g/2026_#99999999999999999999#.jpg", GalleryType::Photo, 0},
    };
    for (const Row& row : rows) {
        const QUrl url = QUrl::fromLocalFile(row.path);
        EXPECT_EQ(galleryType(url), row.type) << row.path.toStdString();
        EXPECT_EQ(galleryProductId(url), row.productId) << row.path.toStdString();
    }
    // Only the ending changes, so a video and its preview share the rest of their name, whichever
    // of the two endings the video has.
    EXPECT_EQ(galleryPreviewUrl(QUrl::fromLocalFile("/g/a_#1#.mp4")).toLocalFile(), "/g/a_#1#.jpg");
    EXPECT_EQ(galleryPreviewUrl(QUrl::fromLocalFile("/g/a_#1#.webm")).toLocalFile(), "/g/a_#1#.jpg");
}

// A recording that could not be made an MP4 is stored as the WebM it is: its own ending, a preview beside
// it that the listing hides, and both gone with its deletion.
TEST(GalleryService, ARecordingKeptAsWebmIsAVideoWithItsPreview) {
    GalleryFiles files;
    files.ensure();
    GalleryService service;
    const QString scratch = QDir::tempPath() + "/velmora-gallery-test-recording.webm";
    {
        QFile f(scratch);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The space after \xa3 matters: it ends the hex escape, which would otherwise take the
        // following "a" as one more digit.
        f.write("\x1a\x45\xdf\xa3 a recording");
    }
    // 18 is the literal's length, 8 bytes of PNG signature and 10 of text. No picture can be
    // decoded from it, so storing must take the preview's bytes as they come.
    const Result<QUrl> video = service.addVideo(scratch, QByteArray("\x89PNG\r\n\x1a\nnot really", 18));
    ASSERT_TRUE(video.isSuccess()) << video.error().text.toStdString();
    EXPECT_TRUE(video.value().fileName().endsWith(".webm")) << video.value().fileName().toStdString();
    EXPECT_TRUE(QFileInfo::exists(galleryPreviewUrl(video.value()).toLocalFile()));
    EXPECT_EQ(*service.getFilesUrls(), QList<QUrl>{video.value()});

    // Empty until the completion runs, which tells "not called yet" from a failed result.
    std::optional<Result<bool>> outcome;
    service.deleteFile(video.value(), [&](const Result<bool>& r) { outcome = r; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->isSuccess());
    // Reads the folder itself, not the service's listing, which would leave a preview out while
    // its video is there.
    EXPECT_TRUE(QDir(files.folder).entryList(QDir::Files).isEmpty());
}

// A missing folder gives no value and an empty one gives an empty list, so a caller can tell the
// two apart and must check before dereferencing.
TEST(GalleryService, ListingBeforeTheFirstCaptureIsNothingAndCreatesNoFolder) {
    GalleryFiles files;
    GalleryService service;
    EXPECT_FALSE(service.getFilesUrls().has_value());
    EXPECT_FALSE(QFileInfo::exists(files.folder));
    files.ensure();
    ASSERT_TRUE(service.getFilesUrls().has_value());
    EXPECT_TRUE(service.getFilesUrls()->isEmpty());
}

// The order comes from comparing names as text, neither from file times nor from the ids as
// numbers: "_#9#" goes before "_#12#" because "9" is greater than "1". The time stamp leads the
// name with its largest unit first, which is what makes this order newest first.
TEST(GalleryService, ListsNewestFirstHidesPreviewsAndKeepsOtherFilesButNoFolder) {
    GalleryFiles files;
    files.photo("2026-03-01 10:00:00", 5);
    files.video("2026-03-01 10:00:05", 6); // preview hidden
    files.photo("2026-03-01 10:00:07", 9); // same second as 12: 9 first
    files.photo("2026-03-01 10:00:07", 12);
    QFile::copy(files.folder + "/" + GalleryFiles::name("2026-03-01 10:00:00", 5, "jpg"),
                files.folder + "/" + GalleryFiles::name("2026-02-01 09:00:00", 1, "jpg")); // orphan preview
    {
        QFile hidden(files.folder + "/.hidden");
        hidden.open(QIODevice::WriteOnly);
        hidden.write("x");
    }
    // A folder of the person's own, with a photo in it: neither it nor what it holds is a capture.
    QDir().mkpath(files.folder + "/sub");
    QFile::copy(files.folder + "/" + GalleryFiles::name("2026-03-01 10:00:00", 5, "jpg"),
                files.folder + "/sub/" + GalleryFiles::name("2026-03-09 10:00:00", 1, "jpg"));

    GalleryService service;
    auto listed = service.getFilesUrls();
    ASSERT_TRUE(listed.has_value());
    // Plain text order, greatest first: "s" > digits > ".".
    EXPECT_EQ(names(*listed).join(" | ").toStdString(),
              QStringList({"2026-03-01 10:00:07_#9#.jpg", "2026-03-01 10:00:07_#12#.jpg",
                           "2026-03-01 10:00:05_#6#.mp4", "2026-03-01 10:00:00_#5#.jpg",
                           "2026-02-01 09:00:00_#1#.jpg", ".hidden"})
                  .join(" | ")
                  .toStdString());
    EXPECT_EQ(galleryType(listed->at(5)), GalleryType::Other);
}

TEST(GalleryService, SavesAJpegNamedByTimeAndProductThenAnnounces) {
    GalleryFiles files;
    // The id in a saved photo's name comes from this shared setting. Without it the name carries
    // 0, as the pattern below expects.
    platform::UserDefaults::standard().removeObject("lastSelectedProductId");
    GalleryService service;
    UpdateCounter updates;

    std::vector<std::optional<Result<bool>>> outcomes(2);
    // -1 is a count that cannot occur, so a completion that never ran fails the comparison with 0.
    int updatesAtCompletion = -1;
    service.savePhoto(GalleryFiles::picture(Qt::green), [&](const Result<bool>& r) {
        outcomes[0] = r;
        updatesAtCompletion = updates.count;
    });
    // Waits for the notification and not for the completion, as it is the later of the two; by
    // then both can be checked.
    ASSERT_TRUE(waitFor([&] { return updates.count == 1; }));
    ASSERT_TRUE(outcomes[0] && outcomes[0]->isSuccess());
    EXPECT_EQ(updatesAtCompletion, 0) << "completion comes before the notification";

    auto listed = service.getFilesUrls();
    ASSERT_EQ(listed->size(), 1);
    const QString name = listed->first().fileName();
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d_#0#\.jpg$)").match(name).hasMatch())
        << name.toStdString();
    QImageReader reader(listed->first().toLocalFile());
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(320, 240));

    platform::UserDefaults::standard().set("lastSelectedProductId", qint64(3141));
    // A null image fails with its own text and announces nothing: the count stays at the 1 of the
    // first save.
    service.savePhoto(QImage(), [&](const Result<bool>& r) { outcomes[1] = r; });
    ASSERT_TRUE(waitFor([&] { return outcomes[1].has_value(); }));
    EXPECT_EQ(outcomes[1]->error().text, "Cannot get cgImage");
    EXPECT_EQ(updates.count, 1);

    // Only a location is handed out, with the id selected at this moment in its name; the file is
    // left for the recorder to write.
    auto url = service.createVideoUrl();
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->fileName().endsWith("_#3141#.mp4"));
    EXPECT_FALSE(QFileInfo::exists(url->toLocalFile()));
    // Later tests in the same process expect "_#0#" in their names and would get 3141 if the
    // setting stayed.
    platform::UserDefaults::standard().removeObject("lastSelectedProductId");
}

TEST(GalleryService, SaveIntoAFolderThatCannotBeMadeReportsOnce) {
    GalleryFiles files;
    QDir().mkpath(QFileInfo(files.folder).path());
    // A file in the way makes creating the folder fail for any user, also for one whom missing
    // permissions would not stop.
    QFile blocker(files.folder); // a plain file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    GalleryService service;
    int calls = 0;
    QString text;
    service.savePhoto(GalleryFiles::picture(Qt::red), [&](const Result<bool>& r) {
        ++calls;
        text = r.isSuccess() ? QString() : r.error().text;
    });
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    EXPECT_FALSE(text.isEmpty());
    // Needed by the next test: GalleryFiles clears a folder, but would leave a plain file at this
    // path, and the folder could not be made.
    QFile::remove(files.folder);
}

TEST(GalleryService, VideoLocationCreatesTheFolderOnly) {
    GalleryFiles files;
    GalleryService service;
    // The folder has to exist for a recorder to write into it, but no empty video may be left
    // there.
    auto url = service.createVideoUrl();
    ASSERT_TRUE(url);
    EXPECT_TRUE(QFileInfo(files.folder).isDir());
    EXPECT_EQ(QFileInfo(url->toLocalFile()).path(), files.folder);
    EXPECT_TRUE(service.getFilesUrls()->isEmpty());
}

// A deletion announces first and completes afterwards, the reverse of savePhoto(). Code that
// relies on one having happened before the other must know which call it follows.
TEST(GalleryService, DeletesVideosWithOrWithoutTheirPreview) {
    GalleryFiles files;
    const QUrl withPreview = files.video("2026-03-01 10:00:00", 1);
    const QUrl previewGone = files.video("2026-03-01 10:00:01", 2, /*withPreview=*/false);
    GalleryService service;
    UpdateCounter updates;

    for (const QUrl& url : {withPreview, previewGone}) {
        // The counter runs on through both rounds, so each deletion is measured from its own start
        // and must add exactly one.
        const int before = updates.count;
        std::optional<Result<bool>> outcome;
        int updatesAtCompletion = -1;
        service.deleteFile(url, [&](const Result<bool>& r) {
            outcome = r;
            updatesAtCompletion = updates.count;
        });
        EXPECT_FALSE(outcome.has_value()) << "a video's deletion completes later, on the main queue";
        ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
        EXPECT_TRUE(outcome->isSuccess()) << url.fileName().toStdString();
        EXPECT_EQ(updatesAtCompletion, before + 1) << "the notification comes first";
        EXPECT_FALSE(QFileInfo::exists(url.toLocalFile()));
        EXPECT_FALSE(QFileInfo::exists(galleryPreviewUrl(url).toLocalFile()));
    }
    EXPECT_TRUE(service.getFilesUrls()->isEmpty());
}

// Whether the completion runs before deleteFile() returns depends on the case: at once for a photo
// and for the failures here, later for a video that was deleted. A caller has to cope with both,
// so what the callback uses must be ready before the call.
TEST(GalleryService, DeletingPhotosCompletesAtOnceAndFailuresCarryTheirText) {
    GalleryFiles files;
    const QUrl photo = files.photo("2026-03-01 10:00:00", 1);
    GalleryService service;
    UpdateCounter updates;

    std::optional<Result<bool>> outcome;
    service.deleteFile(photo, [&](const Result<bool>& r) { outcome = r; });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->isSuccess());
    EXPECT_EQ(updates.count, 1);
    EXPECT_FALSE(QFileInfo::exists(photo.toLocalFile()));

    struct Row {
        QUrl url;
        bool video;
    };
    // The first row deletes the same photo again, now gone; the second names a video that never
    // existed. Neither is announced, so the count stays at the 1 of the real deletion.
    for (const Row& row :
         {Row{photo, false}, Row{QUrl::fromLocalFile(files.folder + "/gone_#1#.mp4"), true}}) {
        // Cleared so that the result of the round before cannot pass for this one.
        outcome.reset();
        service.deleteFile(row.url, [&](const Result<bool>& r) { outcome = r; });
        ASSERT_TRUE(outcome.has_value()) << "a failure completes at once";
        EXPECT_FALSE(outcome->isSuccess());
        if (row.video)
            EXPECT_EQ(outcome->error().text, "error delete video");
        else
            EXPECT_FALSE(outcome->error().text.isEmpty());
    }
    EXPECT_EQ(updates.count, 1);
}

TEST(GalleryService, AHashAboveTheGalleryGivesProductIdZeroAndKeepsTheListing) {
    // The hash is in a folder above the gallery, ahead of those in the names. It turns the ids 77
    // and 78 into 0, but must not disturb the kinds or the order.
    GalleryFiles files(GalleryService::defaultFolder().replace("/Gallery", "/with#hash/Gallery"));
    files.photo("2026-03-01 10:00:00", 77);
    files.video("2026-03-01 10:00:01", 78);
    // The service is given the folder explicitly, as its default is a different one.
    GalleryService service(files.folder);
    auto listed = service.getFilesUrls();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2);
    EXPECT_EQ(galleryType(listed->at(0)), GalleryType::Video);
    EXPECT_EQ(galleryType(listed->at(1)), GalleryType::Photo);
    for (const QUrl& u : *listed)
        EXPECT_EQ(galleryProductId(u), 0);
}

// Captures of one second and look never share a name: the second gets "_2", the third "_3", whatever
// kind came first; nothing is replaced.
TEST(GalleryService, CapturesOfOneSecondGetTheirOwnNamesAndReplaceNothing) {
    GalleryFiles files;
    files.ensure();
    GalleryService service;
    // The clip is made first: on a loaded machine GStreamer can take longer than the planted seconds.
    const QString scratch = QDir::tempPath() + "/velmora-gallery-test-video.mp4";
    GalleryFiles::makeVideo(scratch);
    // Whatever second the writes fall in, its plain name is taken by a photo already.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList planted;
    // The names cover the present second and the four after it. A capture written later would find
    // its plain name free and get no suffix, and the count of suffixed names at the end would come
    // out too low.
    for (int s = 0; s < 5; ++s) {
        const QString stamp = now.addSecs(s).toString("yyyy-MM-dd HH:mm:ss");
        planted << files.photo(stamp, 0, Qt::green).toLocalFile();
    }
    auto bytes = [](const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    // The five planted photos are the same picture saved the same way, so the bytes of the first
    // stand for them all.
    const QByteArray plantedBytes = bytes(planted.first());

    int saved = 0;
    // Asked for in a row, the two photos usually share a second and become "_2" and "_3" beside
    // the planted one. If the second turns between them, each is "_2" of its own, so both carry a
    // suffix either way.
    for (int i = 0; i < 2; ++i)
        service.savePhoto(GalleryFiles::picture(Qt::red),
                          [&](const Result<bool>& r) { saved += r.isSuccess(); });
    ASSERT_TRUE(waitFor([&] { return saved == 2; }));

    // A video stored now: the photo's name is taken, and so is the name of its preview.
    const Result<QUrl> video = service.addVideo(scratch, QByteArray("\x89PNG\r\n\x1a\nnot really", 18));
    ASSERT_TRUE(video.isSuccess()) << video.error().text.toStdString();
    // The recording is moved into the gallery, not copied: nothing may remain at its old path.
    EXPECT_FALSE(QFileInfo::exists(scratch));

    const QStringList names = QDir(files.folder).entryList(QDir::Files);
    EXPECT_EQ(names.size(), 5 + 2 + 2) << names.join(" | ").toStdString(); // planted, photos, video + preview
    for (const QString& path : planted)
        EXPECT_EQ(bytes(path), plantedBytes) << path.toStdString();
    // One digit is enough: even if all three captures fall in one second, the suffix goes no
    // further than "_4".
    const QRegularExpression suffixed(R"(_#0#_\d\.(jpg|mp4)$)");
    int withSuffix = 0;
    for (const QString& name : names)
        withSuffix += suffixed.match(name).hasMatch();
    // The two photos, the video and its preview. The preview has the video's suffix, since their
    // names differ only in the ending.
    EXPECT_EQ(withSuffix, 4) << names.join(" | ").toStdString();
    // The video's preview is hidden, the photos are listed, each once.
    EXPECT_EQ(service.getFilesUrls()->size(), 5 + 2 + 1);
    EXPECT_EQ(galleryProductId(video.value()), 0);
}

// A video dropped beside a photo of the same name (older captures, a file copied in): the photo is no
// preview, stays listed, and outlives the video's deletion. Empty files are no captures.
TEST(GalleryService, APreviewNeverHidesOrDeletesAPhoto) {
    GalleryFiles files;
    // This is JPEG data, while a preview holds PNG data under the same ".jpg" ending. The name
    // alone therefore cannot decide whether the file belongs to the video.
    const QUrl photo = files.photo("2026-03-01 10:00:00", 4);
    const QString videoPath = files.folder + "/" + GalleryFiles::name("2026-03-01 10:00:00", 4, "mp4");
    GalleryService service;

    struct Case {
        const char* name;
        bool emptyVideo;
    };
    // Both cases use one path in turn: the first leaves an empty file there, and makeVideo()
    // removes it before copying the clip in. The real video stays for the deletion below.
    for (const Case& c : {Case{"0-byte video", true}, Case{"real video", false}}) {
        SCOPED_TRACE(c.name);
        if (c.emptyVideo)
            QFile(videoPath).open(QIODevice::WriteOnly);
        else
            GalleryFiles::makeVideo(videoPath);
        // The names are equal up to the ending, and "m" is greater than "j", so the video is
        // listed ahead of the photo.
        QStringList expected{QUrl::fromLocalFile(videoPath).fileName(), photo.fileName()};
        if (c.emptyVideo)
            expected.removeFirst();
        EXPECT_EQ(names(*service.getFilesUrls()), expected);
    }
    std::optional<Result<bool>> outcome;
    service.deleteFile(QUrl::fromLocalFile(videoPath), [&](const Result<bool>& r) { outcome = r; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->isSuccess());
    EXPECT_FALSE(QFileInfo::exists(videoPath));
    // The format is read from the content, so this also shows that the photo was not overwritten
    // by a preview.
    EXPECT_EQ(QImageReader(photo.toLocalFile()).format(), "jpeg");
    EXPECT_EQ(names(*service.getFilesUrls()), QStringList{photo.fileName()});
}

// A capture is its owner's alone whatever mode the writer would give it: the photo, the video the recorder
// wrote and its preview, under a umask that takes nothing away.
TEST(GalleryService, CapturesAreTheirOwnersAloneWhateverTheUmask) {
    GalleryFiles files;
    files.ensure();
    const QString scratch = QDir::tempPath() + "/velmora-gallery-mode-test.mp4";
    GalleryFiles::makeVideo(scratch);
    const mode_t before = ::umask(0);
    // The umask belongs to the whole process. The guard puts the old one back even when an ASSERT
    // leaves the test early.
    auto restore = qScopeGuard([&] { ::umask(before); });
    // Qt keeps owner, user, group and others in one hex digit each, and 6 is read (4) plus write
    // (2). The mode is set outright because a copied clip takes over that of its source.
    ASSERT_TRUE(QFile::setPermissions(
        scratch, QFileDevice::Permissions(0x6666))); // rw for all, as a recorder under umask 0

    GalleryService service;
    bool saved = false;
    service.savePhoto(GalleryFiles::picture(Qt::red), [&](const Result<bool>& r) { saved = r.isSuccess(); });
    ASSERT_TRUE(waitFor([&] { return saved; }));
    // A plain rename would keep the scratch file's open mode, so storing has to narrow it as well
    // as move the file.
    const Result<QUrl> video = service.addVideo(scratch, QByteArray("\x89PNG\r\n\x1a\nnot really", 18));
    ASSERT_TRUE(video.isSuccess()) << video.error().text.toStdString();
    ASSERT_TRUE(QFileInfo::exists(galleryPreviewUrl(video.value()).toLocalFile()));

    // Hidden files are included, so a leftover under a dot name would raise the count of three:
    // photo, video and preview.
    const QStringList names = QDir(files.folder).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(names.size(), 3) << names.join(" | ").toStdString();
    for (const QString& name : names) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(files.folder + "/" + name).constData(), &info), 0);
        // st_mode also holds the file's type; the mask leaves the permission bits, of which only
        // the owner's read and write may be set.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name.toStdString();
    }
}
