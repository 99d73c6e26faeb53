#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QWebEngineProfile;

namespace velmora {

class NoScrollWebView;
class ReachabilityView;
class WebCameraPage;
class WebPageLoader;
class WebViewCapture;
class WebViewCurtain;
class WebViewCookies;
struct SnapLensWebObject;

namespace platform {
class ScriptMessageBridge;
}

// Snapshot settings of the page: the part of the web view to take and the width of the picture (0: the
// view's own width).
struct SnapshotConfiguration {
    QRect rect;
    int snapshotWidth = 0;
};

// The view that hosts the web camera page: it loads the page for this installation's client identifier,
// tells it which lens to wear, listens to what it reports, covers it with a curtain while a lens changes,
// and hands the page's recordings and snapshots over.
class WebView : public QWidget {
    Q_OBJECT
public:
    explicit WebView(QWidget* parent = nullptr);
    ~WebView() override;

    static inline const QString getAllLensesHandler = QStringLiteral("getAllLensesHandler");
    static inline const QString getLensInfoHandler = QStringLiteral("getLensInfoHandler");
    static inline const QString debugSwiftHandler = QStringLiteral("debugSwiftHandler");
    static inline const QString didRemoveLensHandler = QStringLiteral("didRemoveLensHandler");
    static inline const QString didChangeToMacbookCamera = QStringLiteral("didChangeToMacbookCamera");
    static inline const QString didGetRecordedVideoUrl = QStringLiteral("didGetRecordedVideoUrl");

    static const QStringList& handlerNames();
    // The pace of asks to a copy of the extension that started again, and when its starts are noted as
    // a copy that keeps ending.
    static inline int extensionRestartSpacingMs = 3000;
    static inline int extensionStartsBeforeNote = 2;
    static inline int extensionStartsWindowMs = 60000;
    static inline const QString recordingFileName = QStringLiteral("camera-kit-web-recording.mp4");

    // The web engine view that shows the page; none while no page is set up.
    NoScrollWebView* pageView() const;
    // The page's address for this installation; empty when the configured address is not valid.
    const QUrl& pageUrl() const { return url; }
    // True once the page has loaded and been laid out.
    bool pageHasLoaded() const { return !initialWebViewFrame.isNull(); }
    // True while the loaded page draws: a page whose renderer died shows only an empty grey view, and a
    // load that failed since shows an error or nothing.
    bool pageIsDrawing() const { return pageHasLoaded() && !rendererGone && !lastLoadFailed; }
    // Whether the page runs in its Apple-silicon form, drawn 2000 wide instead of 1280.
    bool isArmPage() const { return isAppleSilicon; }
    int referenceWidth() const { return isAppleSilicon ? 2000 : 1280; }
    // The part of the view a snapshot takes and the snapshot's width, as the last layout set them.
    const SnapshotConfiguration& snapshotConfiguration() const { return screenshotConfig; }
    // The lens the page was last told to wear (or the stored one before any); empty for none.
    const QString& lensId() const { return lastLensId; }
    // True from a lens application until the page answers or the guard runs out.
    bool applyingLens() const { return isApplyingLens; }
    // The white curtain over the page while it loads or a lens changes, and the progress shown on it.
    QWidget* curtainView() const { return initialCurtainView; }
    QWidget* progressView() const { return lensProgressView; }
    // The strip that shows whether the page's server answers; the view only sets its indicators.
    void setReachabilityView(ReachabilityView* strip);
    // Receives each recording the page hands over, as a file; nothing when unset.
    void setVideoDownloadedHandler(std::function<void(const QUrl&)> handler) {
        onVideoDownloaded = std::move(handler);
    }
    // The page's snapshot taken when the last recording arrived; nothing when it could not be taken.
    const std::optional<QImage>& recordingSnapshot() const { return imageForSampling; }

    // Page loading and layout.
    void setupWebView();
    void zoomWebPage();
    using QWidget::resize;
    void resize(const std::optional<QRect>& to);
    void reattachWebView();
    void reloadWithoutClean();
    // Shows nothing: reloads the page from its origin, restoring its cookies first.
    void reloadFromOrigin();
    // Wipes the page's cookies and cached data (the stored copy of the cookies stays).
    void clean();
    // How long a page load may take before it counts as failed: 60 s.
    void setLoadTimeout(int ms);
    WebViewCookies* cookies() const { return cookies_; }
    QWebEngineProfile* profile() const { return profile_; }

    // Page protocol.
    void userContentController(const QString& name, const QVariant& body);
    void selectLensAndApplyIfNeeded();

    // Lens application and curtain.
    void applyLens(const platform::Notification* notification);
    void prepareToApplyLens(const platform::Notification& notification);
    void reapplyLens();
    void switchLookOn();
    void switchLookOff();
    void removeLens();
    void showProgressLens();
    void hideProgressLens();
    bool errorAlert(const QString& string);
    void detectIfWebViewIsStalled(const std::optional<QImage>& image,
                                  const std::function<void(bool)>& completion);
    // Whether a VPN is active; answers later, on the main thread.
    void isVPNActive(std::function<void(bool)> completion) const;

    // Snapshots and recordings.
    // `failed` runs instead when there is nothing to take (the page not drawing); it is logged too.
    void takeWebScreenshot(const std::function<void(const QImage&)>& completion,
                           const std::function<void()>& failed = {});
    void startRecordingVideo();
    void stopRecordingVideo();

    // Helpers with no state, public for tests.
    static QString eventScript(const QString& event, const std::optional<QString>& lensId = std::nullopt);
    static bool isCanonicalUuid(const QString& text);
    static QString pageAddress(const QString& link, const QString& clientId, bool isArm);
    static bool isStalledSnapshot(const QImage& image, const QSizeF& viewSize);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The view's jobs apart from the page protocol and the lenses, each in a helper of its own.
    friend class WebPageLoader;
    friend class WebViewCurtain;
    friend class WebViewCapture;
    // Lets the tests put the view into a state the page would otherwise have to report first.
    friend struct WebViewTestAccess;

    void attachWebView(NoScrollWebView* view);
    // The extension's bus name has a new owner: with a look on the page, it is asked for the session as at
    // the first look, at most once every extensionRestartSpacingMs (a copy that keeps ending is not asked
    // again and again; the ask that waits reaches the newest copy).
    void extensionDidStart();
    void askExtensionForTheLook();
    // Notes in the log when the extension has started more than extensionStartsBeforeNote times within
    // extensionStartsWindowMs: it keeps ending.
    void countExtensionStart();
    // Runs one script in the page's main world; the completion gets the error text, or nothing on success.
    void evaluate(const QString& script, std::function<void(const std::optional<QString>&)> completion);

    QPointer<NoScrollWebView> webView;
    QString lastLensId;
    bool isApplyingLens = false;
    std::optional<QUrl> recordedVideoFileUrl;
    std::function<void(const QUrl&)> onVideoDownloaded;
    QString link;
    QUrl url;
    std::optional<QImage> imageForSampling;
    SnapshotConfiguration screenshotConfig;
    bool isAppleSilicon = false;
    // The configuration's "sonomaBehaviour" switch: the later event name, a restart for every lens, the
    // longer curtain delay and the full road when the look is switched on again.
    bool isMacOsSonomaOrGreater = false;
    QRect initialWebViewFrame;
    bool rendererGone = false;
    bool lastLoadFailed = false;
    QPointer<QWidget> initialCurtainView;
    QPointer<QWidget> lensProgressView;
    QPointer<QTimer> lensTimer;
    QPointer<ReachabilityView> reachabilityView;
    bool didSwitchFirstLens = false;
    // The page has reported a look it wears since the view was made.
    bool pageReportedLens = false;
    // The view's own clock, for the pace of its asks to the extension.
    QElapsedTimer clock_;
    std::optional<qint64> lastExtensionAskAt_;
    QTimer pacedExtensionAsk_;
    // When the extension's recent copies started, newest last.
    std::deque<qint64> extensionStarts_;

    QWebEngineProfile* profile_ = nullptr;
    WebViewCookies* cookies_ = nullptr;
    platform::ScriptMessageBridge* bridge_ = nullptr;
    QPointer<WebCameraPage> page_;
    QTimer applyGuard_;
    std::optional<platform::Notification> pendingPick_;
    std::unique_ptr<WebPageLoader> loader_;
    std::unique_ptr<WebViewCurtain> curtain_;
    std::unique_ptr<WebViewCapture> capture_;
};

} // namespace velmora
