#include "app/gallery/GalleryService.h"
#include "app/mainwindow/capture/CameraVM.h"
#include "app/mainwindow/capture/CaptureHooks.h"
#include "app/mainwindow/capture/SmallProgressViewController.h"
#include "app/mainwindow/capture/VideoCapture.h"
#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/WebView.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/capture/CaptureBarHost.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/support/AccessibilityProbe.h"

#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEnginePage>
#include <csignal>

using namespace velmora;
using namespace velmora::test;

namespace {

// An alert as a person meets it: its text read over the accessibility bus while it is up, its icon and its
// buttons; then a button is pressed (the one that cancels, when there is one).
struct SeenAlert {
    QString text;    // the alert's text as the accessibility bus gives it; empty when not found there
    QString boxText; // the alert's own text
    QString title;   // the title bar's
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

class AlertWatcher {
public:
    explicit AlertWatcher(QString screenshotName = {}) : screenshotName_(std::move(screenshotName)) {
        timer_.setInterval(100);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    QList<SeenAlert> seen;

    // Waits until the nth alert has come up and been read; says which of the two did not happen.
    ::testing::AssertionResult waitForAlert(qsizetype n, int timeoutMs) {
        if (!waitFor([&] { return shown_ >= n; }, timeoutMs))
            return ::testing::AssertionFailure()
                   << "alert " << n << " did not come up; alerts up so far: " << shown_;
        // The read of the bus has its own limit, below this one.
        if (!waitFor([&] { return seen.size() >= n; }, readLimitMs + 30000))
            return ::testing::AssertionFailure() << "alert " << n << " came up but was not read";
        return ::testing::AssertionResult(seen.size() == n)
               << seen.size() << " alerts read, " << n << " wanted";
    }

private:
    static constexpr int readLimitMs = 60000;

    void look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (busy_ || !box || !box->isVisible())
            return;
        busy_ = true;
        ++shown_;
        SeenAlert alert;
        alert.boxText = box->text();
        alert.title = box->windowTitle();
        alert.icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            alert.buttons << b->text();
        // The bridge reaches the bus a moment after the alert shows: read until its text is there, within a
        // time for all the reads together. Only the alert windows are read: reads of the whole tree, the main
        // window's web page with it, each ran to their limit under the sanitizers on a loaded machine and
        // held the alert past the case's time limit, which then ended without saying what it saw.
        const QDeadlineTimer deadline(scaledTimeout(readLimitMs));
        while (alert.text.isEmpty() && !deadline.hasExpired()) {
            const auto nodes = AccessibilityProbe::readOwnWindows({"alert", "dialog"}, 30000);
            if (!AccessibilityProbe::named(nodes, alert.boxText.toStdString()).empty())
                alert.text = alert.boxText;
            else
                waitFor([] { return false; }, 250);
        }
        if (!screenshotName_.isEmpty() && seen.isEmpty())
            saveScreenshot(box, screenshotName_);
        seen << alert;
        QAbstractButton* press = box->buttons().value(0);
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::RejectRole)
                press = b;
        if (press)
            press->click();
        busy_ = false;
    }
    QTimer timer_;
    QString screenshotName_;
    bool busy_ = false;
    qsizetype shown_ = 0;
};

class AlertsInMainWindow : public MainWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(AccessibilityProbe::enabled());
        MainWindowFixture::SetUp();
        CaptureHooks::reset();
        QDir(GalleryService::defaultFolder()).removeRecursively();
        auto suite = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
        suite->set(QStringLiteral("webRtcClientId"), QStringLiteral("4f0c2d52-8a7e-4b36-9d0b-3f1e2a6c5d7e"));
        suite->synchronize();
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        CaptureHooks::reset();
    }

    // The signed-in main window with the page loaded and the capture bar open to clicks.
    HUDBottomView* openCaptureBar() {
        signIn();
        MainInterfaceViewController* c = open();
        MainInterfaceView* area = c->mainInterfaceView();
        HUDBottomView* bar = area->captureBar();
        EXPECT_TRUE(bar);
        if (!bar)
            return nullptr;
        EXPECT_TRUE(waitFor([&] { return area->webView && area->webView->pageHasLoaded(); }, 90000));
        EXPECT_TRUE(waitFor([&] { return barItem(bar, QStringLiteral("photoButton")) != nullptr; }));
        EXPECT_TRUE(firstLookIsOn(c));
        QWidget* window = c->QWidget::window();
        waitFor([&] {
            window->activateWindow();
            return QApplication::activeWindow() == window;
        });
        return bar;
    }
};

} // namespace

// Success tells with the information icon, failure with the warning icon; each message is the alert's text.
TEST_F(AlertsInMainWindow, PhotoSavedMicrophoneDeniedMergeFailureAndAPhotoOfADeadPageSayWhatHappened) {
    HUDBottomView* bar = openCaptureBar();
    ASSERT_TRUE(bar);
    AlertWatcher watcher(QStringLiteral("alert-photo-saved"));

    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("photoButton")));
    ASSERT_TRUE(watcher.waitForAlert(1, 60000));

    CaptureHooks::shared().microphoneStatus = [] { return QStringLiteral("denied"); };
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("videoButton")));
    ASSERT_TRUE(watcher.waitForAlert(2, 60000));

    // A recording the merge cannot read.
    const QString source = QDir(platform::Folders::documents()).filePath(WebView::recordingFileName);
    QDir().mkpath(platform::Folders::documents());
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64 * 1024, '\x5a'));
    }
    CameraVM vm(std::make_unique<GalleryService>());
    QSignalSpy finished(&vm, &CameraVM::finished);
    vm.awaitRecording(60000);
    ASSERT_TRUE(vm.finishWritingVideo(QUrl::fromLocalFile(source), std::nullopt));
    ASSERT_TRUE(watcher.waitForAlert(3, 120000));

    // A photo of the page after its renderer died.
    auto* camera = bar->window()->findChild<WebView*>();
    ASSERT_TRUE(camera && camera->pageView());
    QWebEnginePage* page = camera->pageView()->page();
    QSignalSpy gone(page, &QWebEnginePage::renderProcessTerminated);
    ASSERT_GT(page->renderProcessPid(), 0);
    ASSERT_EQ(::kill(pid_t(page->renderProcessPid()), SIGKILL), 0);
    ASSERT_TRUE(gone.wait(scaledTimeout(30000)) || gone.size() == 1);
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("photoButton")));
    ASSERT_TRUE(watcher.waitForAlert(4, 60000));

    struct Expected {
        QString text;
        QMessageBox::Icon icon;
        QStringList buttons;
    };
    const QList<Expected> expected{
        {"Photo saved to gallery (on your right)", QMessageBox::Information, {"Ok"}},
        {"Microphone access denied. Turn on microphone in system Settings.",
         QMessageBox::Warning,
         {"Preferences", "Cancel"}},
        {"Couldn't save video to gallery with error: ", QMessageBox::Warning, {"Ok"}},
        {"Couldn't take the photo: the camera page is not showing.", QMessageBox::Warning, {"Ok"}},
    };
    for (int i = 0; i < expected.size(); ++i) {
        const SeenAlert& seen = watcher.seen.at(i);
        SCOPED_TRACE(seen.boxText.toStdString());
        EXPECT_TRUE(seen.text.startsWith(expected[i].text)) << seen.text.toStdString();
        EXPECT_EQ(seen.text, seen.boxText);
        EXPECT_EQ(seen.title, QStringLiteral("VELMORA CAMERA"));
        EXPECT_EQ(seen.icon, expected[i].icon);
        EXPECT_EQ(seen.buttons, expected[i].buttons);
    }
}

// A video asked for while the page's renderer is gone is refused at its start, as a photo is: the alert says
// so, and nothing starts (no recording state, no clock, no saving sheet, the close button stays).
TEST_F(AlertsInMainWindow, AVideoOnADeadPageIsRefusedAtItsStart) {
    HUDBottomView* bar = openCaptureBar();
    ASSERT_TRUE(bar);
    auto* window = static_cast<platform::Window*>(bar->window());
    auto* camera = window->findChild<WebView*>();
    ASSERT_TRUE(camera && camera->pageView());
    QWebEnginePage* page = camera->pageView()->page();
    QSignalSpy gone(page, &QWebEnginePage::renderProcessTerminated);
    ASSERT_GT(page->renderProcessPid(), 0);
    ASSERT_EQ(::kill(pid_t(page->renderProcessPid()), SIGKILL), 0);
    ASSERT_TRUE(gone.wait(scaledTimeout(30000)) || gone.size() == 1);
    AlertWatcher watcher(QStringLiteral("alert-video-on-a-dead-page"));

    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("videoButton")));
    const auto nothingStarted = [&] {
        const QStringList problems{
            bar->hudState() != HUDBottomView::HUDState::normal ? "the bar is recording" : "",
            barItem(bar, QStringLiteral("recordingIndicator"))->isVisible() ? "the clock shows" : "",
            bar->window()->findChild<VideoCapture*>()->isRecordingVideo ? "the capture records" : "",
            !window->isClosable() ? "the close button is off" : "",
        };
        QStringList found;
        for (const QString& p : problems)
            if (!p.isEmpty())
                found << p;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<SmallProgressViewController*>(w) && w->isVisible())
                found << "a progress sheet shows";
        return found.join(", ");
    };
    EXPECT_EQ(nothingStarted(), QString());
    ASSERT_TRUE(watcher.waitForAlert(1, 60000)) << nothingStarted().toStdString();
    const SeenAlert& seen = watcher.seen.at(0);
    EXPECT_EQ(seen.text,
              QStringLiteral("Couldn't record the video: the camera page is not showing. Reload Camera "
                             "Page (Ctrl+R) and try again."));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, QStringList{"Ok"});
    EXPECT_EQ(nothingStarted(), QString());
    EXPECT_EQ(bar->videoRecordingTime(), QStringLiteral("00:00:00"));
}
