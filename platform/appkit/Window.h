#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace velmora::platform {

// What a window tells its delegate, in the terms the window's controllers use.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    // False keeps the window open.
    virtual bool windowShouldClose() { return true; }
    virtual void windowDidResignMain() {}
    virtual void windowDidBecomeMain() {}
    virtual void windowDidMiniaturize() {}
    // A run of size changes has ended (the user let go of the frame, or the program resized it).
    virtual void windowDidEndLiveResize() {}
    // The window became visible on screen (exposed) or stopped being so (covered, minimised, hidden).
    virtual void windowOcclusionStateChanged(bool visible) { (void)visible; }
};

// Brings a top-level window to the front with the windows it owns (sheets, alerts) still in front of it.
void raiseWithItsWindows(QWidget* window);

// A top-level window with a delegate (not owned).
class Window : public QMainWindow {
    Q_OBJECT
public:
    explicit Window(QWidget* parent = nullptr);

    void setDelegate(WindowDelegate* delegate) { delegate_ = delegate; }
    WindowDelegate* delegate() const { return delegate_; }

    bool isMiniaturized() const { return windowState() & Qt::WindowMinimized; }
    void miniaturize() { setWindowState(windowState() | Qt::WindowMinimized); }
    void deminiaturize() { setWindowState(windowState() & ~Qt::WindowMinimized); }
    // Shows the window and makes it key in front of the others where the application may ask for the
    // keyboard (Application::makeKey); otherwise it only shows, and the window manager decides.
    void makeKeyAndOrderFront();
    void center();
    // Whether the user may resize the window.
    void setResizable(bool resizable);
    // Keeps the whole window, frame included, inside the area: now, and again when the window manager's
    // frame arrives or changes (it comes after the first show). The user's own resizing is left alone.
    void fitFrameInto(const QRect& area);
    // Whether the title bar offers a close button. Told to the window manager in place: the window is
    // neither unmapped nor moved (QWidget::setWindowFlag would recreate it).
    void setClosable(bool closable);
    bool isClosable() const { return windowFlags().testFlag(Qt::WindowCloseButtonHint); }
    bool isResizable() const { return resizable_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void setExposed(bool exposed);

    WindowDelegate* delegate_ = nullptr;
    bool resizable_ = true;
    QTimer* resizeSettle_ = nullptr;
    QPointer<QWindow> watchedHandle_;
    int exposed_ = -1; // unknown until the first expose event
    QRect fitArea_;
    QMargins fittedMargins_;
    void fitFrame();
};

} // namespace velmora::platform
