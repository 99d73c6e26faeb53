#pragma once

#include <QObject>

namespace velmora {

class WebView;

// The white curtain with the loading animation that covers the page while it loads or a lens changes:
// fades in, lifts itself after 20 s at the latest, and once lifted checks the page and the network.
class WebViewCurtain : public QObject {
public:
    explicit WebViewCurtain(WebView& view) : view_(view) {}

    // Both queue their work on the main thread, so they may be called from anywhere.
    void show();
    void hide();

private:
    void afterHidden();

    WebView& view_;
};

} // namespace velmora
