#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

class QQuickWidget;

namespace velmora {

// The capsule that invites the user to share the application. A press runs the host's action (copying
// the share link), shows "Link copied to clipboard" for three seconds and ignores presses meanwhile.
class ShareAppButtonView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool wasClicked READ wasClicked NOTIFY wasClickedChanged)
public:
    ShareAppButtonView(bool wasClicked, std::function<void()> onClick, QWidget* parent = nullptr);
    ~ShareAppButtonView() override;

    bool wasClicked() const { return wasClicked_; }
    QQuickWidget* quickWidget() const { return quick_; }

    Q_INVOKABLE void buttonTapped();

signals:
    void wasClickedChanged();

private:
    void toggle();

    bool wasClicked_;
    std::function<void()> onClick_;
    QQuickWidget* quick_ = nullptr;
};

} // namespace velmora
