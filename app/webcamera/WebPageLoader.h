#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QWebEngineLoadingInfo;

namespace velmora {

class WebView;

// Loads the web camera page for its view: restores the page's cookies first and copies them back once a
// load finished, gives a load 60 s, and after a failure reloads with a growing back-off.
class WebPageLoader : public QObject {
public:
    explicit WebPageLoader(WebView& view);

    void load();
    // A fresh load of the page address, its cookies restored first.
    void reloadFromOrigin();
    void setTimeout(int ms) { loadTimeout_.setInterval(ms); }
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void scheduleCookieCopy();
    // Stops every timer; the view calls it before it goes.
    void stop();

private:
    void onLoadTimedOut();
    // A committed navigation failed after its response arrived; otherwise it failed before (provisional).
    void onNavigationFailed(const QString& error, bool committed);
    void scheduleReloadAfterFailure();

    WebView& view_;
    QTimer reloadTimer_;
    int reloadDelayMs_ = 1000;
    QTimer cookieCopyTimer_;
    QTimer loadTimeout_;
};

} // namespace velmora
