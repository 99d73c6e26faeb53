#pragma once

#include "app/core/views/LoopedVideoPlayerView.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>

namespace velmora {

// The popover that tells the user the look can be worn in a video call, with a looping preview and one
// button that leads to the call-platform guides. It closes when the user clicks elsewhere or presses
// Escape, stays at its anchor while the main window moves or changes size, and goes when that window is
// hidden, minimised or closed.
class StartWearingPopoverController : public QWidget {
    Q_OBJECT
public:
    explicit StartWearingPopoverController(QWidget* parent = nullptr);

    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* peopleImageView() const { return peopleImageView_; }
    QPushButton* startButton() const { return startButton_; }
    LoopedVideoPlayerView* videoView() const { return videoView_; }

    // What the button does besides the analytics event; set by the host.
    std::function<void()> didClickButton;

    void didClickStartWearing();
    // Shows the popover with its bottom edge at `anchor`'s top, its right end near `anchor`'s right end,
    // inside the screen's free area.
    void showRelativeTo(QWidget* anchor);
    // Where a popover of `size` that would stand at `wanted` goes so that it lies inside `free` (the
    // screen's free area); `anchor` is what it points at.
    static QPoint placement(QPoint wanted, QSize size, const QRect& anchor, const QRect& free);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void viewDidLoad();
    void placeAtAnchor();
    void closeLater();
    // Active, with the keyboard on its button.
    void takeKeyboard();

    QPointer<QWidget> anchor_;
    bool closing_ = false;

    QPointer<QLabel> titleLabel_;
    QPointer<QLabel> peopleImageView_;
    QPointer<QPushButton> startButton_;
    QPointer<LoopedVideoPlayerView> videoView_;
};

} // namespace velmora
