#include "WebCameraFixture.h"

#include "platform/foundation/Folders.h"

#include <QFileInfo>

namespace velmora::test {
namespace {

TEST_F(WebCameraTest, RecordingIsHandedOverUnderItsFixedNameWithASnapshot) {
    // A file left by an earlier recording goes before the next one starts.
    QDir().mkpath(platform::Folders::documents());
    const QString path = QDir(platform::Folders::documents()).filePath(WebView::recordingFileName);
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier recording");
    }
    startAndWaitForPage();
    QList<QUrl> handedOver;
    view->setVideoDownloadedHandler([&](const QUrl& file) { handedOver.append(file); });

    view->startRecordingVideo();
    EXPECT_FALSE(QFile::exists(path));
    const platform::Notification* hitTesting = last("viewHitTestingStateUpdate");
    ASSERT_NE(hitTesting, nullptr);
    EXPECT_EQ(std::any_cast<bool>(hitTesting->object), false);
    EXPECT_EQ(hitTesting->userInfo.value("shouldIgnore"), QVariant(true));
    // Some frames of the canvas are in the recording before it stops.
    ASSERT_TRUE(
        waitFor([&] { return js("window.velmoraStandin.recordedBytes > 2000").toBool(); }, pageTimeoutMs));
    view->stopRecordingVideo();
    EXPECT_EQ(std::any_cast<bool>(last("viewHitTestingStateUpdate")->object), true);

    ASSERT_TRUE(waitFor([&] { return !handedOver.isEmpty(); }, pageTimeoutMs));
    EXPECT_EQ(handedOver, QList<QUrl>{QUrl::fromLocalFile(path)});
    EXPECT_GT(QFileInfo(path).size(), 1000);
    ASSERT_TRUE(view->recordingSnapshot().has_value());
    EXPECT_EQ(view->recordingSnapshot()->width(), 1280);
    // A recording neither applies nor removes a look.
    EXPECT_FALSE(effectIsOn.has_value());
}

TEST_F(WebCameraTest, ADownloadTheCameraPageDidNotMakeIsDropped) {
    startAndWaitForPage();
    QList<QUrl> handedOver;
    view->setVideoDownloadedHandler([&](const QUrl& file) { handedOver.append(file); });
    // A file of the page's own server is no recording.
    js("var a = document.createElement('a'); a.href = 'config.json'; a.download = 'other.bin';"
       "document.body.appendChild(a); a.click(); true");
    ASSERT_TRUE(waitFor([&] { return logs.filter("dropped a download").size() == 1; }, pageTimeoutMs));
    // The page made a real recording afterwards: only that one arrives.
    view->startRecordingVideo();
    ASSERT_TRUE(
        waitFor([&] { return js("window.velmoraStandin.recordedBytes > 0").toBool(); }, pageTimeoutMs));
    view->stopRecordingVideo();
    ASSERT_TRUE(waitFor([&] { return !handedOver.isEmpty(); }, pageTimeoutMs));
    EXPECT_EQ(handedOver.size(), 1);
    EXPECT_FALSE(QFile::exists(QDir(platform::Folders::documents()).filePath("other.bin")));
    EXPECT_FALSE(QFile::exists(QDir(platform::Folders::downloads()).filePath("other.bin")));
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

TEST_F(WebCameraTest, ARecordingWhoseSnapshotFailsIsStillHandedOver) {
    startAndWaitForPage();
    // The lifted curtain draws the page once to see whether it stalled: done before the view is hidden.
    view->hideProgressLens();
    ASSERT_TRUE(waitFor([&] { return !view->curtainView(); }, pageTimeoutMs));
    QList<QUrl> handedOver;
    view->setVideoDownloadedHandler([&](const QUrl& file) { handedOver.append(file); });
    WebViewTestAccess::setRecordingSnapshot(*view, QImage(1, 1, QImage::Format_ARGB32));
    view->startRecordingVideo();
    ASSERT_TRUE(
        waitFor([&] { return js("window.velmoraStandin.recordedBytes > 0").toBool(); }, pageTimeoutMs));
    // The page cannot be drawn while its view is hidden: the snapshot at the end of the download fails.
    view->pageView()->hide();
    view->stopRecordingVideo();
    ASSERT_TRUE(waitFor([&] { return !handedOver.isEmpty(); }, pageTimeoutMs));
    EXPECT_FALSE(view->recordingSnapshot().has_value());
    EXPECT_TRUE(QFile::exists(handedOver.first().toLocalFile()));
    EXPECT_EQ(logs.filter("the web view could not be drawn").size(), 1);
}

} // namespace
} // namespace velmora::test
