#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

namespace velmora::platform {

// The application of the window in front, as the desktop names it.
struct RunningApplication {
    // This application's bundle identifier for its own windows; another application's window class
    // (WM_CLASS); empty when its window names none.
    QString bundleIdentifier;
};

// The desktop's workspaces (spaces) and the application in front of the one shown. On X11 the window
// manager publishes them (EWMH): the root window's _NET_CURRENT_DESKTOP is the workspace shown and
// _NET_ACTIVE_WINDOW the window in front. A desktop whose manager publishes no workspaces (Wayland, bare
// X) tells no changes; that is said once in the log.
class ActiveSpace : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static ActiveSpace& shared();

    // The application of the window in front on the workspace shown; none while no window is in front
    // there (an empty workspace, or the manager still names a window of the workspace before). Where the
    // manager names no window, the topmost shown window of the workspace (not one on every workspace).
    std::optional<RunningApplication> frontmostApplication() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // Another workspace is shown, once its window in front has been chosen (or has not been within a
    // moment: an empty workspace).
    void activeSpaceDidChange();

private:
    ActiveSpace();
    void evaluatePendingChange();
    std::optional<uint32_t> currentDesktop() const;
    std::optional<uint32_t> topWindowOn(std::optional<uint32_t> shown) const;

    bool observable_ = false;
    uint32_t root_ = 0;
    uint32_t currentDesktopAtom_ = 0;
    uint32_t activeWindowAtom_ = 0;
    uint32_t wmDesktopAtom_ = 0;
    std::optional<uint32_t> desktop_;
    bool changePending_ = false;
    QTimer settle_;
};

} // namespace velmora::platform
