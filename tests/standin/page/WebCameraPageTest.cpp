#include "tests/standin/page/PageBridge.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <memory>

using namespace velmora::test;

namespace {

// Without a lens id the event carries no detail; with one, such as event("changeLens", "lens-a"),
// the page finds "lens-a" in event.detail.data. Both values go into the script unescaped, so they
// must not contain a single quote.
QString event(const QString& name, const QString& lensId = {}) {
    return lensId.isEmpty()
               ? QStringLiteral("var event = new CustomEvent('%1'); window.dispatchEvent(event);").arg(name)
               : QStringLiteral("var event = new CustomEvent('%1', { detail: { data: '%2'}}); "
                                "window.dispatchEvent(event);")
                     .arg(name, lensId);
}

// The page in a web view of its own, with a private profile, as the application shows it.
class WebCameraPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standin.started());
        for (const QJsonValue& lens : standin.get(QUrl(standin.page() + QStringLiteral("config.json")))
                                          .json()[QStringLiteral("lenses")]
                                          .toArray())
            colours.insert(lens[QStringLiteral("id")].toString(),
                           QColor(lens[QStringLiteral("colour")].toString()));
        // The protocol test switches between ids[0] and ids[1]. A fatal failure in SetUp() keeps
        // the test body from running.
        ASSERT_GE(colours.size(), 2);
        page = new QWebEnginePage(&profile, &view);
        view.setPage(page);
        // Attached before any load, since its script only reaches documents created afterwards.
        bridge = new PageBridge(page);
        view.resize(1280, 720);
        view.show();
    }
    void load(const QString& clientId) {
        view.load(QUrl(standin.page() + QStringLiteral("?len_id=%1&isArm=false").arg(clientId)));
        // The page has loaded its lenses by then, so the tests can dispatch events straight away.
        ASSERT_TRUE(bridge->waitForMessages(QStringLiteral("getAllLensesHandler")));
    }

    StandinFixture standin;
    QMap<QString, QColor> colours;
    QWebEngineProfile profile; // off the record, destroyed after the view that uses it
    QWebEngineView view;
    // Neither pointer is deleted here: the view is the parent of the page and the page the parent
    // of the bridge.
    QWebEnginePage* page = nullptr;
    PageBridge* bridge = nullptr;
};

TEST_F(WebCameraPageTest, SpeaksTheMessageProtocolAndWearsEachLensVisibly) {
    load(QStringLiteral("5B1F0E4C-0000-4000-8000-000000000001"));
    EXPECT_TRUE(bridge->messagesNamed(QStringLiteral("debugSwiftHandler")).isEmpty())
        << bridge->messagesNamed(QStringLiteral("debugSwiftHandler")).value(0).body.toString().toStdString();
    // The body is JSON text and not an object, so it has to be parsed before the lenses can be
    // counted.
    const QJsonArray listed =
        QJsonDocument::fromJson(
            bridge->messagesNamed(QStringLiteral("getAllLensesHandler"))[0].body.toString().toUtf8())
            .array();
    EXPECT_EQ(listed.size(), colours.size());
    ASSERT_TRUE(bridge->waitForMessages(QStringLiteral("didChangeToMacbookCamera")))
        << "the fake camera opened";

    // QMap returns its keys sorted and without duplicates, so ids[0] and ids[1] are two different
    // lenses.
    const QStringList ids = colours.keys();
    // One lens, another, then the first again: each step has to change the picture, and both event
    // names are used.
    const QList<QPair<QString, QString>> applications = {{QStringLiteral("changeLens"), ids[0]},
                                                         {QStringLiteral("changeLensForSonoma"), ids[1]},
                                                         {QStringLiteral("changeLens"), ids[0]}};
    int reports = 0;
    for (const auto& [eventName, lensId] : applications) {
        bridge->dispatch(event(eventName, lensId));
        // Waits for the first, second and third report in turn. Waiting for a count of one each
        // time would return at once with the report of the lens before.
        ASSERT_TRUE(bridge->waitForMessages(QStringLiteral("getLensInfoHandler"), ++reports))
            << eventName.toStdString();
        const QVariant body = bridge->messagesNamed(QStringLiteral("getLensInfoHandler")).last().body;
        ASSERT_EQ(body.typeId(), QMetaType::QString) << "the lens description is posted as JSON text";
        const QJsonObject lens = QJsonDocument::fromJson(body.toString().toUtf8()).object();
        EXPECT_EQ(lens[QStringLiteral("id")], lensId);
        for (const char* key : {"name", "iconUrl", "cameraFacingPreference"})
            EXPECT_TRUE(lens[QLatin1String(key)].isString()) << key;
        EXPECT_TRUE(lens[QStringLiteral("lensCreator")][QStringLiteral("displayName")].isString());
        EXPECT_TRUE(lens[QStringLiteral("preview")][QStringLiteral("imageUrl")].isString());
        EXPECT_TRUE(lens[QStringLiteral("snapcode")][QStringLiteral("imageUrl")].isString());
        EXPECT_TRUE(lens[QStringLiteral("snapcode")][QStringLiteral("deepLink")].isString());
        // Read straight from the canvas, without any video coding in between, so a tolerance of 2
        // is enough here.
        const QColor centre = bridge->centrePixel();
        EXPECT_TRUE(near(centre, colours[lensId], 2))
            << lensId.toStdString() << " shows " << centre.name().toStdString();
    }

    bridge->dispatch(event(QStringLiteral("removeLens")));
    ASSERT_TRUE(bridge->waitForMessages(QStringLiteral("didRemoveLensHandler")));
    // ids[0] was the last lens applied, so its colour is the one that must have gone.
    EXPECT_FALSE(near(bridge->centrePixel(), colours[ids[0]], 2)) << "the look is off";

    bridge->dispatch(event(QStringLiteral("changeLens"), QStringLiteral("lens-that-does-not-exist")));
    ASSERT_TRUE(bridge->waitForMessages(QStringLiteral("debugSwiftHandler")));
    EXPECT_TRUE(bridge->messagesNamed(QStringLiteral("debugSwiftHandler"))[0].body.toString().contains(
        QLatin1String("lens-that-does-not-exist")));
    // Still three: neither the removal nor the unknown lens produced a lens description.
    EXPECT_EQ(bridge->messagesNamed(QStringLiteral("getLensInfoHandler")).size(), reports);
}

TEST_F(WebCameraPageTest, RecordingIsHandedOverAsADownload) {
    QTemporaryDir downloads;
    // Owns the request once the handler has run. As a local it is destroyed at the end of the
    // test, before the profile in the fixture.
    std::unique_ptr<QWebEngineDownloadRequest> download;
    QString suggested;
    // Connected before the page is loaded, so the request can't be missed.
    QObject::connect(&profile, &QWebEngineProfile::downloadRequested, &view,
                     [&](QWebEngineDownloadRequest* request) {
                         // The page's suggestion is noted for the check below, while the file
                         // itself is saved under a fixed name in the temporary folder.
                         suggested = request->suggestedFileName();
                         request->setDownloadDirectory(downloads.path());
                         request->setDownloadFileName(QStringLiteral("received.bin"));
                         // A download that is not accepted while this signal is handled is
                         // cancelled.
                         request->accept();
                         download.reset(request);
                     });
    load(QStringLiteral("recording-client"));
    bridge->dispatch(event(QStringLiteral("changeLens"), colours.firstKey()));
    bridge->dispatch(event(QStringLiteral("startRecordingVideo")));
    // Stops only after some data has been recorded, so that there is something to hand over.
    ASSERT_TRUE(waitFor(
        [&] { return bridge->evaluate(QStringLiteral("window.velmoraStandin.recordedBytes")).toInt() > 0; },
        60000));
    bridge->dispatch(event(QStringLiteral("stopRecordingVideo")));

    ASSERT_TRUE(bridge->waitForMessages(QStringLiteral("didGetRecordedVideoUrl")));
    // A blob URL is only valid inside the browser; the bytes reach the test through the download.
    EXPECT_TRUE(bridge->messagesNamed(QStringLiteral("didGetRecordedVideoUrl"))[0].body.toString().startsWith(
        QLatin1String("blob:http")));
    // The pointer is null until the download is requested, so it is tested before isFinished().
    ASSERT_TRUE(waitFor([&] { return download && download->isFinished(); }, 60000));
    EXPECT_EQ(suggested, QStringLiteral("camera-kit-web-recording.mp4"));
    EXPECT_EQ(download->state(), QWebEngineDownloadRequest::DownloadCompleted);
    QFile file(QDir(downloads.path()).filePath(QStringLiteral("received.bin")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_GT(file.size(), 1000);
    EXPECT_TRUE(bridge->messagesNamed(QStringLiteral("debugSwiftHandler")).isEmpty());

    // The recording has already ended and no error had been posted up to here, so a report that
    // arrives now is due to this second stop.
    bridge->dispatch(event(QStringLiteral("stopRecordingVideo")));
    EXPECT_TRUE(bridge->waitForMessages(QStringLiteral("debugSwiftHandler")))
        << "a stop without a recording is reported";
}

} // namespace
