#include "platform/appkit/ActiveSpace.h"

#include "platform/appkit/NetWm.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <unistd.h>

namespace velmora::platform {

namespace {

constexpr uint32_t allDesktops = 0xFFFFFFFF;
// How long a change waits for the manager to put a window in front of the workspace shown.
constexpr int settleMs = 3000;

bool isOwnWindow(xcb_window_t w) {
    const auto windows = QGuiApplication::allWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [w](QWindow* window) { return window->handle() && window->winId() == w; });
}

} // namespace

ActiveSpace& ActiveSpace::shared() {
    static ActiveSpace* instance = new ActiveSpace; // lives as long as the process
    return *instance;
}

ActiveSpace::ActiveSpace() {
    settle_.setSingleShot(true);
    settle_.setInterval(settleMs);
    connect(&settle_, &QTimer::timeout, this, [this] {
        // Another workspace shown meanwhile, whose change is still to be handled, is told on its own: told
        // now as well, its receivers would read the other workspace's window in front twice.
        if (currentDesktop() != desktop_)
            return;
        // Nothing came in front: the workspace is empty; the change is told all the same.
        changePending_ = false;
        emit activeSpaceDidChange();
    });
    xcb_connection_t* c = netwm::connection();
    if (c && netwm::windowManagerRuns(c)) {
        const xcb_window_t root = netwm::rootWindow(c);
        const auto supported = netwm::atoms(c, root, netwm::atom(c, "_NET_SUPPORTED"));
        auto supports = [&](const char* name) {
            return std::find(supported.begin(), supported.end(), netwm::atom(c, name)) != supported.end();
        };
        observable_ = supports("_NET_CURRENT_DESKTOP") && supports("_NET_ACTIVE_WINDOW");
        root_ = root;
        currentDesktopAtom_ = netwm::atom(c, "_NET_CURRENT_DESKTOP");
        activeWindowAtom_ = netwm::atom(c, "_NET_ACTIVE_WINDOW");
        wmDesktopAtom_ = netwm::atom(c, "_NET_WM_DESKTOP");
    }
    if (!observable_) {
        Log::report("ActiveSpace", QStringLiteral("init()"),
                    {QStringLiteral("The window manager publishes no workspaces (_NET_CURRENT_DESKTOP, "
                                    "_NET_ACTIVE_WINDOW): changes of workspace are not followed")});
        return;
    }
    // Qt listens to the root window's properties already; the mask is added to, not replaced.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root_), nullptr);
    const uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    free(attributes);
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    desktop_ = currentDesktop();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

std::optional<uint32_t> ActiveSpace::currentDesktop() const {
    xcb_connection_t* c = netwm::connection();
    return c ? netwm::cardinalProperty(c, root_, currentDesktopAtom_) : std::nullopt;
}

std::optional<RunningApplication> ActiveSpace::frontmostApplication() const {
    xcb_connection_t* c = netwm::connection();
    if (!observable_ || !c)
        return std::nullopt;
    const auto shown = currentDesktop();
    auto active = netwm::windowProperty(c, root_, activeWindowAtom_);
    if (!active || *active == XCB_WINDOW_NONE) {
        // Some managers name no window after a change of workspace (openbox, coming back from an empty
        // one): the window on top of the workspace shown is in front then.
        active = topWindowOn(shown);
        if (!active)
            return std::nullopt;
    }
    // A window of another workspace is still named while the manager changes over: not in front here.
    const auto desktop = netwm::cardinalProperty(c, *active, wmDesktopAtom_);
    if (desktop && shown && *desktop != *shown && *desktop != allDesktops)
        return std::nullopt;
    RunningApplication app;
    const auto pid = netwm::cardinalProperty(c, *active, netwm::atom(c, "_NET_WM_PID"));
    if (isOwnWindow(*active) || pid == uint32_t(getpid())) {
        app.bundleIdentifier = Bundle::main().bundleIdentifier();
        return app;
    }
    // WM_CLASS: the instance and the class, each ending in a zero byte.
    const QList<QByteArray> names = netwm::textProperty(c, *active, XCB_ATOM_WM_CLASS).split('\0');
    if (names.size() >= 2)
        app.bundleIdentifier = QString::fromLocal8Bit(names.at(1));
    return app;
}

std::optional<uint32_t> ActiveSpace::topWindowOn(std::optional<uint32_t> shown) const {
    xcb_connection_t* c = netwm::connection();
    if (!c || !shown)
        return std::nullopt;
    // Bottom to top. A window on every workspace is nobody's front: an empty workspace shows those too.
    const auto stacking = netwm::windows(c, root_, netwm::atom(c, "_NET_CLIENT_LIST_STACKING"));
    const xcb_atom_t state = netwm::atom(c, "_NET_WM_STATE");
    const xcb_atom_t hidden = netwm::atom(c, "_NET_WM_STATE_HIDDEN");
    for (auto w = stacking.rbegin(); w != stacking.rend(); ++w) {
        if (netwm::cardinalProperty(c, *w, wmDesktopAtom_) != shown)
            continue;
        const auto states = netwm::atoms(c, *w, state);
        if (std::find(states.begin(), states.end(), hidden) != states.end())
            continue;
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, *w), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (viewable)
            return *w;
    }
    return std::nullopt;
}

bool ActiveSpace::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
    if (notify->window != root_)
        return false;
    if (notify->atom == currentDesktopAtom_) {
        // Read when the event is handled: changes there and back before that are no change.
        const auto desktop = currentDesktop();
        if (desktop == desktop_)
            return false;
        desktop_ = desktop;
        changePending_ = true;
        settle_.start();
        evaluatePendingChange();
    } else if (notify->atom == activeWindowAtom_ && changePending_) {
        evaluatePendingChange();
    }
    return false;
}

void ActiveSpace::evaluatePendingChange() {
    // The manager names the window in front of the new workspace after it has shown the workspace.
    if (!frontmostApplication())
        return;
    changePending_ = false;
    settle_.stop();
    // Told from the event loop, not from inside the X event being handled: the receivers move windows. By
    // then another workspace may be shown, which is told on its own.
    QMetaObject::invokeMethod(
        this,
        [this, desktop = desktop_] {
            if (currentDesktop() == desktop)
                emit activeSpaceDidChange();
        },
        Qt::QueuedConnection);
}

} // namespace velmora::platform
