#pragma once

#include <QMainWindow>
#include <QPointer>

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
};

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
    // Makes the window key and brings it to the front.
    void makeKeyAndOrderFront();
    void center();
    // Whether the user may resize the window.
    void setResizable(bool resizable);
    bool isResizable() const { return resizable_; }

signals:
    void didBecomeVisible();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    WindowDelegate* delegate_ = nullptr;
    bool resizable_ = true;
};

} // namespace velmora::platform
