#pragma once

#include <QObject>
#include <functional>

class QImage;
class QWebEngineDownloadRequest;

namespace velmora {

class WebView;

// Snapshots of the page and the page's recordings: starts and stops a recording, takes the recording the
// page downloads (its own blob only) and hands it over with a snapshot.
class WebViewCapture : public QObject {
public:
    explicit WebViewCapture(WebView& view) : view_(view) {}

    void takeSnapshot(const std::function<void(const QImage&)>& completion,
                      const std::function<void()>& failed);
    void startRecording();
    void stopRecording();
    void onDownloadRequested(QWebEngineDownloadRequest* download);

private:
    void onDownloadFinished(QWebEngineDownloadRequest* download);

    WebView& view_;
};

} // namespace velmora
