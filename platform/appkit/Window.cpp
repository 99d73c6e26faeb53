#include "platform/appkit/Window.h"

#include "platform/appkit/Application.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindowStateChangeEvent>
#include <algorithm>

namespace velmora::platform {

Window::Window(QWidget* parent) : QMainWindow(parent) {}

void raiseWithItsWindows(QWidget* window) {
    window->raise();
    // Its own sheets and alerts stay in front of it, the newest on top: with no window manager to keep
    // them there the raise buries them, and a buried window-modal sheet still holds every click. A sheet
    // may belong to a view inside the window rather than to the window itself.
    for (QWidget* child : window->findChildren<QWidget*>())
        if (child->isWindow() && child->isVisible())
            child->raise();
}

void Window::makeKeyAndOrderFront() {
    show();
    Application::shared().moveToFront(this);
    Application::shared().makeKey(this);
}

void Window::center() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void Window::setResizable(bool resizable) {
    resizable_ = resizable;
    if (resizable) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setFixedSize(size());
    }
}

void Window::fitFrameInto(const QRect& area) {
    fitArea_ = area;
    fittedMargins_ = QMargins(-1, -1, -1, -1);
    fitFrame();
}

void Window::fitFrame() {
    if (!fitArea_.isValid())
        return;
    const QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (margins == fittedMargins_)
        return;
    fittedMargins_ = margins;
    const QSize frameExtra(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QSize room = (fitArea_.size() - frameExtra).expandedTo(QSize(1, 1));
    // A least size asked for a larger screen (or a larger scale) gives way: the frame stays on the screen.
    if (minimumSize().boundedTo(room) != minimumSize())
        setMinimumSize(minimumSize().boundedTo(room));
    const QSize content = size().boundedTo(room);
    if (content != size())
        resize(content);
    QRect frame(pos(), content.grownBy(margins));
    frame.moveLeft(std::clamp(frame.left(), fitArea_.left(),
                              std::max(fitArea_.left(), fitArea_.right() - frame.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), fitArea_.top(),
                             std::max(fitArea_.top(), fitArea_.bottom() - frame.height() + 1)));
    if (frame.topLeft() != pos())
        move(frame.topLeft());
}

void Window::setClosable(bool closable) {
    Qt::WindowFlags flags = windowFlags();
    if (flags.testFlag(Qt::WindowCloseButtonHint) == closable && flags.testFlag(Qt::CustomizeWindowHint))
        return;
    // Without CustomizeWindowHint the window manager's default buttons apply, close button included.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    flags.setFlag(Qt::WindowCloseButtonHint, closable);
    if (QWindow* handle = windowHandle()) {
        overrideWindowFlags(flags);
        handle->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void Window::closeEvent(QCloseEvent* event) {
    if (delegate_ && !delegate_->windowShouldClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void Window::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (!delegate_)
        return;
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            delegate_->windowDidBecomeMain();
        else
            delegate_->windowDidResignMain();
    } else if (event->type() == QEvent::WindowStateChange) {
        auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if (!(change->oldState() & Qt::WindowMinimized) && (windowState() & Qt::WindowMinimized))
            delegate_->windowDidMiniaturize();
    }
}

void Window::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // X11 tells of no end of a resize: the size staying put for a moment is its end.
    if (!isVisible())
        return;
    if (!resizeSettle_) {
        resizeSettle_ = new QTimer(this);
        resizeSettle_->setSingleShot(true);
        resizeSettle_->setInterval(300);
        connect(resizeSettle_, &QTimer::timeout, this, [this] {
            if (delegate_)
                delegate_->windowDidEndLiveResize();
        });
    }
    resizeSettle_->start();
}

bool Window::event(QEvent* event) {
    // The window manager's frame shows up as a move or resize after the first show.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)
        fitFrame();
    // Hidden or minimised, it is out of sight whether or not the display says so.
    if (event->type() == QEvent::Hide ||
        (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)))
        setExposed(false);
    // The native window exists from the first show on; its expose events tell whether it is seen.
    if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) {
        QWindow* handle = windowHandle();
        if (handle && handle != watchedHandle_) {
            if (watchedHandle_)
                watchedHandle_->removeEventFilter(this);
            watchedHandle_ = handle;
            handle->installEventFilter(this);
        }
    }
    return QMainWindow::event(event);
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedHandle_ && event->type() == QEvent::Expose) {
        // The window manager frames a window before it shows it; the frame's extents may be all that
        // changed (no move, no resize), so they are looked at here too.
        fitFrame();
        setExposed(watchedHandle_->isExposed() && isVisible() && !isMinimized());
    }
    return QMainWindow::eventFilter(watched, event);
}

void Window::setExposed(bool exposed) {
    if (int(exposed) == exposed_)
        return;
    exposed_ = int(exposed);
    if (delegate_)
        delegate_->windowOcclusionStateChanged(exposed);
}

} // namespace velmora::platform
