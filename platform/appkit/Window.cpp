#include "platform/appkit/Window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindowStateChangeEvent>

namespace velmora::platform {

Window::Window(QWidget* parent) : QMainWindow(parent) {}

void Window::makeKeyAndOrderFront() {
    show();
    raise();
    activateWindow();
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

void Window::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    emit didBecomeVisible();
}

} // namespace velmora::platform
