#pragma once

#include <QWebEngineView>

namespace velmora {

// The web view of the camera page. It never scrolls the page: a wheel event goes to the next widget up,
// so the window around it can scroll instead.
class NoScrollWebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit NoScrollWebView(QWidget* parent = nullptr);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void passOn(QEvent* e);
};

} // namespace velmora
