#include "platform/appkit/Application.h"

#include "platform/appkit/NetWm.h"
#include "platform/appkit/StatusItem.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/AnyReceiver.h"
#include "platform/foundation/Log.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>

namespace velmora::platform {

namespace {

// A native window of this process.
bool isOurs(xcb_window_t window) {
    const auto windows = QGuiApplication::allWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [&](QWindow* w) { return w->handle() && xcb_window_t(w->winId()) == window; });
}

// The window's WM_STATE says Withdrawn (ICCCM: 0), as a window manager leaves it that lets go of the window.
bool isWithdrawn(xcb_connection_t* c, xcb_window_t w, xcb_atom_t wmState) {
    return netwm::cardinalProperty(c, w, wmState, wmState) == 0u;
}

void setSkipTaskbar(QWidget* window, bool skip) {
    netwm::setState(window, "_NET_WM_STATE_SKIP_TASKBAR", skip);
}

// A launcher's startup notification id, read before Qt's xcb plugin takes it out of the environment (Qt
// 6.4 only tells the launcher the start is over; it puts the id on no window).
const QByteArray launchStartupId = qgetenv("DESKTOP_STARTUP_ID");

// The launch's time, where the id carries one ("..._TIME<server time>"); 0 otherwise.
uint32_t launchTime() {
    const qsizetype at = launchStartupId.lastIndexOf("_TIME");
    bool number = false;
    const uint32_t time = at < 0 ? 0 : launchStartupId.mid(at + 5).toUInt(&number);
    return number ? time : 0;
}

} // namespace

Application::Application() : lastInputTime_(launchTime()) {
    if (qApp) {
        qApp->installEventFilter(this);
        qApp->installNativeEventFilter(this);
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                emit willBecomeActive();
        });
    }
}

Application& Application::shared() {
    static Application* instance = new Application; // lives as long as the process
    return *instance;
}

VELMORA_ANY_RECEIVER bool Application::eventFilter(QObject* watched, QEvent* event) {
    // A window's show event comes before it is mapped, the show-to-parent event after: the workspace it
    // asks for is there when the window manager takes the window, and asked of the manager once it has.
    // Qt also makes a new native window for a shown one (when a child needs another kind of surface, as the
    // web page does): that window asks anew before it is mapped.
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::ShowToParent || type == QEvent::WinIdChange) &&
        watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget->property("velmoraJoinsAllSpaces").toBool() &&
            widget->windowHandle())
            applyAllSpaces(widget);
        if (type == QEvent::Show && widget->isWindow())
            offerActions(widget);
        if (type == QEvent::Show && isOrderedWindow(widget)) {
            tellLaunch(widget);
            showWithoutKeyboardIfElsewhere(widget);
            watchUnmap(widget);
            moveToFront(widget);
        }
    }
    if (type == QEvent::Show && watched->isWindowType())
        keepOverMainWindow(static_cast<QWindow*>(watched));
    // The person's own input in a window of ours: its time is what our later requests for the keyboard
    // carry (on X11 an input event's timestamp is the server's).
    if ((type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::TouchBegin) &&
        watched->isWindowType()) {
        const auto time = static_cast<uint32_t>(static_cast<QInputEvent*>(event)->timestamp());
        if (time != 0 && (lastInputTime_ == 0 || int32_t(time - lastInputTime_) > 0))
            lastInputTime_ = time;
    }
    if (type == QEvent::WindowStateChange && isManaged(watched))
        apply(static_cast<QWidget*>(watched));
    if (type == QEvent::WindowActivate && watched->isWidgetType() &&
        isOrderedWindow(static_cast<QWidget*>(watched))) {
        // The window manager made the window active as the person asked (a click, the task bar), and raised
        // it. Qt also makes a modal window active by itself where the display kept the keyboard elsewhere:
        // that one has no keyboard to hand over.
        keyWindow_ = displayFocusIsOurs() ? static_cast<QWidget*>(watched) : nullptr;
        if (hasWindowManager())
            moveToFront(static_cast<QWidget*>(watched));
    }
    // Qt takes the keyboard from a window as it hides it, before the hide event: that window still had it.
    if (type == QEvent::WindowDeactivate && watched == keyWindow_ &&
        !static_cast<QWidget*>(watched)->isHidden())
        keyWindow_ = nullptr;
    if ((type == QEvent::WindowActivate || type == QEvent::WindowDeactivate) && isManaged(watched))
        apply(static_cast<QWidget*>(watched));
    if (type == QEvent::Hide && watched == keyWindow_)
        keyWindow_ = nullptr;
    // A click reaches the native window first and then the widget under it; count it once, at the window.
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType() &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        emit leftMouseDown();
    // A click brings its window to the front, as window managers do.
    if (type == QEvent::MouseButtonPress && watched->isWidgetType() &&
        isOrderedWindow(static_cast<QWidget*>(watched)->window()))
        moveToFront(static_cast<QWidget*>(watched)->window());
    return false;
}

void Application::showWithoutKeyboardIfElsewhere(QWidget* window) {
    // The show event comes before the window is mapped. Whether a window that appears by itself takes the
    // keyboard is the window manager's call as it maps it: one transient for a window of ours that has not
    // got the keyboard does not, and is stacked just above that window. No zero user time: openbox maps such
    // a window unfocused but raises it over every other, the program that has the keyboard included; it
    // does the same with a utility window (a popover), which shows here as the dialog it stands for. Qt,
    // though, asks for the keyboard for a modal window once it learns the window is mapped (a map notify),
    // and openbox grants every such request, raising the window over the program the person is in,
    // whatever time it carries: while the person is elsewhere that request must find no window. Not the
    // first window of a start: the person asked for it.
    QWindow* handle = window->windowHandle();
    const bool elsewhere = startShown_ && !mayAskForKeyboard();
    startShown_ = true;
    if (!handle || !elsewhere)
        return;
    xcb_connection_t* c = netwm::connection();
    if (c && window->windowType() == Qt::Tool && handle->transientParent()) {
        const xcb_atom_t dialog = netwm::atom(c, "_NET_WM_WINDOW_TYPE_DIALOG");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()),
                            netwm::atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dialog);
    }
    if (window->isModal() && hasWindowManager())
        quietMaps_.push_back(uint32_t(window->winId()));
}

bool Application::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || (quietMaps_.empty() && remaps_.empty()))
        return false;
    xcb_connection_t* c = netwm::connection();
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & ~0x80) {
    case XCB_MAP_NOTIFY: {
        // Qt is about to ask for the keyboard for the window it learns is mapped. The window manager takes
        // the window out first, so that the request names a window it no longer manages and is dropped;
        // mapped again, the window is taken in as any that appears by itself.
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (c && map->event == map->window && std::erase(quietMaps_, map->window) > 0) {
            remaps_.push_back({map->window, false});
            xcb_unmap_window(c, map->window);
            xcb_flush(c);
        }
        return false;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        for (Remap& r : remaps_)
            r.unmapped = r.unmapped || (unmap->event == r.window && unmap->window == r.window);
        return false;
    }
    case XCB_PROPERTY_NOTIFY: {
        // The manager has let go of the window once it withdraws its WM_STATE (deleted, as openbox does, or
        // Withdrawn): only then are the states it clears gone, so that the modal one written now stays.
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        const auto r = std::find_if(remaps_.begin(), remaps_.end(), [&](const Remap& r) {
            return r.window == property->window && r.unmapped;
        });
        if (!c || r == remaps_.end() || property->atom != netwm::atom(c, "WM_STATE") ||
            (property->state != XCB_PROPERTY_DELETE && !isWithdrawn(c, r->window, property->atom)))
            return false;
        const xcb_window_t w = r->window;
        remaps_.erase(r);
        const xcb_atom_t state = netwm::atom(c, "_NET_WM_STATE");
        std::vector<xcb_atom_t> states = netwm::atoms(c, w, state);
        if (const xcb_atom_t modal = netwm::atom(c, "_NET_WM_STATE_MODAL");
            std::find(states.begin(), states.end(), modal) == states.end())
            states.push_back(modal);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                            states.data());
        xcb_map_window(c, w);
        xcb_flush(c);
        return false;
    }
    case XCB_DESTROY_NOTIFY: {
        const xcb_window_t gone = reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
        std::erase(quietMaps_, gone);
        std::erase_if(remaps_, [gone](const Remap& r) { return r.window == gone; });
        return false;
    }
    default:
        return false;
    }
}

void Application::keepOverMainWindow(QWindow* handle) {
    // A dialog that comes and goes over the main window (the guides, an alert without a parent) is transient
    // for it: the window manager stacks it with the main window, gives it no keyboard while the main window
    // has none, and hands the keyboard back to the main window when it goes. Set as Qt is about to map the
    // window, after the widget's own show.
    if (handle->type() != Qt::Dialog || handle->transientParent())
        return;
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
        QWidget* w = it->data();
        if (w && w->windowType() == Qt::Window && w->isVisible() && w->windowHandle() &&
            w->windowHandle() != handle && w->windowHandle()->isVisible()) {
            handle->setTransientParent(w->windowHandle());
            return;
        }
    }
}

void Application::tellLaunch(QWidget* window) {
    // The first window of the start carries the launcher's id as it maps: the window manager ends the
    // launch's notification with it and weighs the launch's time against the person's input since.
    static bool told = false;
    xcb_connection_t* c = netwm::connection();
    if (told || launchStartupId.isEmpty() || !c)
        return;
    told = true;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                        netwm::atom(c, "_NET_STARTUP_ID"), netwm::atom(c, "UTF8_STRING"), 8,
                        uint32_t(launchStartupId.size()), launchStartupId.constData());
    xcb_flush(c);
}

void Application::watchUnmap(QWidget* window) {
    QWindow* handle = window->windowHandle();
    if (!handle || handle->property("velmoraWatchesUnmap").toBool())
        return;
    handle->setProperty("velmoraWatchesUnmap", true);
    // A window's visibleChanged comes before Qt unmaps it: the hand-over is asked of the window manager
    // ahead of the unmap, so that it never falls back to another program (openbox takes the last one it
    // focused) between the two.
    QPointer<QWidget> guarded(window);
    connect(handle, &QWindow::visibleChanged, this, [this, guarded](bool visible) {
        if (!visible && guarded)
            handOverBeforeUnmap(guarded);
    });
}

void Application::handOverBeforeUnmap(QWidget* window) {
    QWindow* handle = window->windowHandle();
    const bool hasKeyboard = keyWindow_ == window || (handle && QGuiApplication::focusWindow() == handle);
    // Qt also counts a modal window active that the display never gave the keyboard to: nothing to hand.
    if (!hasKeyboard || hidingAll_ || terminating_ || !displayFocusIsOurs())
        return;
    keyWindow_ = nullptr;
    // A window manager hands the keyboard of a window with a modal window over it to that one (openbox
    // refuses the request outright): a modal window that goes is modal no more.
    if (handle && handle->modality() != Qt::NonModal)
        netwm::setState(window, "_NET_WM_STATE_MODAL", false);
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
        QWidget* w = it->data();
        if (w && w != window && w->isVisible() && !w->isMinimized() && w->windowHandle() &&
            w->windowHandle()->isVisible()) {
            giveKeyboard(w);
            return;
        }
    }
}

bool Application::isOrderedWindow(const QWidget* widget) {
    if (!widget->isWindow() || qobject_cast<const QMenu*>(widget) || widget->inherits("QSystemTrayIconSys"))
        return false;
    const Qt::WindowType type = widget->windowType();
    return (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool) &&
           !widget->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

void Application::moveToFront(QWidget* window) {
    std::erase_if(order_, [window](const QPointer<QWidget>& w) { return w.isNull() || w == window; });
    order_.emplace_back(window);
}

QWidget* Application::frontWindow() const {
    for (auto it = order_.rbegin(); it != order_.rend(); ++it)
        if (*it && (*it)->isVisible() && !(*it)->isMinimized())
            return it->data();
    return nullptr;
}

bool Application::isManaged(const QObject* object) const {
    return object->isWidgetType() && std::any_of(windows_.begin(), windows_.end(),
                                                 [object](const auto& w) { return w.data() == object; });
}

Application::PersonsRequest::PersonsRequest(uint32_t time) : previousTime_(shared().personsRequestTime_) {
    Application& app = shared();
    ++app.personsRequests_;
    app.personsRequestTime_ = time != 0 ? time : netwm::serverTime();
}

Application::PersonsRequest::~PersonsRequest() {
    Application& app = shared();
    --app.personsRequests_;
    app.personsRequestTime_ = previousTime_;
}

namespace {

// The window the display's keyboard is on: none, the pointer's (PointerRoot) or a window.
xcb_window_t displayFocus(xcb_connection_t* c) {
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
    free(reply);
    return focus;
}

} // namespace

bool Application::displayFocusIsOurs() {
    xcb_connection_t* c = netwm::connection();
    return !c || isOurs(displayFocus(c));
}

bool Application::anotherProgramHasKeyboard() {
    xcb_connection_t* c = netwm::connection();
    if (!c)
        return false;
    // No window, the pointer's or the root: no program's. So it is before any window was focused, and
    // where no window manager runs after the focused window went (the focus reverts to the root).
    const xcb_window_t focus = displayFocus(c);
    return focus != XCB_WINDOW_NONE && focus != XCB_INPUT_FOCUS_POINTER_ROOT &&
           focus != netwm::rootWindow(c) && !isOurs(focus);
}

bool Application::mayAskForKeyboard() const {
    // Asked of the server, as Qt learns of a change only a moment later (it waits for a focus-in that may
    // follow a focus-out).
    return personsRequests_ > 0 || !anotherProgramHasKeyboard();
}

uint32_t Application::requestTime() const {
    return personsRequests_ > 0 ? personsRequestTime_ : lastInputTime_;
}

void Application::makeKey(QWidget* window) {
    if (!window || !mayAskForKeyboard())
        return;
    raiseWithItsWindows(window);
    giveKeyboard(window);
}

void Application::giveKeyboard(QWidget* window) {
    // A window manager gives the keyboard to a window out of the task bar only on the person's own
    // request; the window that takes it is back in the task bar anyway.
    if (isManaged(window))
        setSkipTaskbar(window, false);
    xcb_connection_t* c = netwm::connection();
    if (!c || !window->windowHandle() || !hasWindowManager()) {
        window->activateWindow();
        return;
    }
    // Asked as EWMH has applications ask (source 1), with the time of the person's action and the window
    // of ours that has the keyboard now: the window manager weighs both against what the person did since.
    // Qt's own request would carry the time of the last event of any kind, which tells it nothing.
    const auto w = static_cast<xcb_window_t>(window->winId());
    QWindow* focus = QGuiApplication::focusWindow();
    const auto current =
        focus && focus->handle() ? static_cast<xcb_window_t>(focus->winId()) : xcb_window_t(XCB_WINDOW_NONE);
    netwm::sendToRoot(c, w, netwm::atom(c, "_NET_ACTIVE_WINDOW"), {1, requestTime(), current});
    xcb_flush(c);
}

void Application::orderFrontKeepingOrder(QWidget* window) {
    if (!window || !window->isVisible() || !mayAskForKeyboard())
        return;
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (std::find(order_.begin(), order_.end(), window) == order_.end())
        order_.insert(order_.begin(), window);
    std::erase_if(order_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    // Each with its own sheets and alerts; a window later in the order comes above those again.
    const std::vector<QPointer<QWidget>> order = order_;
    for (const auto& w : order)
        if (w && w->isVisible() && !w->isMinimized())
            raiseWithItsWindows(w);
    if (QWidget* front = frontWindow())
        giveKeyboard(front);
}

void Application::hide() {
    if (hidden_)
        return;
    emit willHide();
    hiddenWindows_.clear();
    hidingAll_ = true;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->isWindow() && canHide(w)) {
            hiddenWindows_.emplace_back(w);
            w->hide();
        }
    }
    hidingAll_ = false;
    hidden_ = true;
}

void Application::setCanHide(QWidget* window, bool canHide) {
    if (window)
        window->setProperty("velmoraCannotHide", !canHide);
}

bool Application::canHide(const QWidget* window) {
    // The status item's icon in an XEmbed tray is a top-level widget of ours, embedded in the panel:
    // hiding it takes it out of the panel, and showing it again maps it as a window of its own off the
    // panel, where its menu (and "Open") can no longer be reached.
    if (window && window->inherits("QSystemTrayIconSys"))
        return false;
    return !window || !window->property("velmoraCannotHide").toBool();
}

void Application::setJoinsAllSpaces(QWidget* window) {
    if (!window)
        return;
    shared(); // its event filter sees the window's shows
    window->setProperty("velmoraJoinsAllSpaces", true);
    if (window->isVisible())
        applyAllSpaces(window);
}

void Application::applyAllSpaces(QWidget* window) {
    window->winId(); // the native window must exist to carry the state
    netwm::setDesktop(window, 0xFFFFFFFF);
    netwm::setState(window, "_NET_WM_STATE_STICKY", true);
}

void Application::unhide() {
    if (!hidden_)
        return;
    emit willUnhide();
    hidden_ = false;
    for (const auto& w : hiddenWindows_)
        if (w)
            w->show();
    hiddenWindows_.clear();
}

void Application::activateIgnoringOtherApps() {
    unhide();
    if (QWidget* w = QApplication::activeWindow())
        orderFrontKeepingOrder(w);
}

void Application::closeToBackground(Window* window) {
    if (!window)
        return;
    putAway_ = window;
    if (!StatusItem::isTrayAvailable() && hasWindowManager()) {
        Log::report(
            "Application", "closeToBackground(_:)",
            {QStringLiteral("the desktop has no status area: the window is minimised instead of hidden, "
                            "so it stays reachable from the task bar"),
             window->objectName()});
        window->miniaturize();
        return;
    }
    hide();
}

void Application::reopen() {
    const PersonsRequest asked;
    unhide();
    Window* window = putAway_ && putAway_->isVisible() ? putAway_.data() : nullptr;
    if (!window) {
        std::erase_if(windows_, [](const QPointer<QWidget>& w) { return w.isNull(); });
        for (const auto& w : windows_) {
            auto* candidate = qobject_cast<Window*>(w.data());
            if (candidate && candidate->isVisible() && candidate->isMiniaturized())
                window = candidate;
        }
    }
    if (!window)
        return;
    if (window->isMiniaturized())
        window->deminiaturize();
    window->makeKeyAndOrderFront();
}

void Application::offerInEveryWindow(QAction* action) {
    if (!action)
        return;
    std::erase_if(everyWindowActions_, [](const QPointer<QAction>& a) { return a.isNull(); });
    everyWindowActions_.emplace_back(action);
    for (QWidget* w : QApplication::topLevelWidgets())
        offerActions(w);
}

void Application::offerActions(QWidget* window) const {
    // Only windows (the mini-camera window and the popover are tool windows): a menu would list the action as
    // one of its items, and popups and tool tips take no keys.
    const Qt::WindowType type = window->windowType();
    if ((type != Qt::Window && type != Qt::Dialog && type != Qt::Tool) || qobject_cast<QMenu*>(window))
        return;
    for (const auto& action : everyWindowActions_)
        if (action && !window->actions().contains(action.data()))
            window->addAction(action.data());
}

void Application::terminate() {
    if (terminating_)
        return;
    terminating_ = true;
    emit willTerminate();
    // QApplication's own quit asks every window to close and gives up when one stays visible (a window
    // that hides instead, an alert without an escape button); an explicit exit ends every loop regardless,
    // including a menu's or a modal alert's that the request came from.
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
}

void Application::setActivationPolicy(ActivationPolicy policy) {
    if (policy == policy_)
        return;
    policy_ = policy;
    std::erase_if(windows_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    for (const auto& w : windows_)
        apply(w);
}

void Application::manageWindow(QWidget* window) {
    if (!window)
        return;
    windows_.emplace_back(window);
    apply(window);
}

void Application::apply(QWidget* window) const {
    window->winId(); // the native window must exist to carry the state
    // A minimised window can be found again only in the task bar, and without a status area a window left
    // behind another one too: they stay there whatever the policy. The active window is the one the person
    // is in.
    setSkipTaskbar(window, policy_ == ActivationPolicy::accessory && StatusItem::isTrayAvailable() &&
                               !window->isMinimized() && !window->isActiveWindow());
}

bool Application::hasWindowManager() {
    // A Wayland display is its compositor, which minimises windows itself.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return true;
    xcb_connection_t* c = netwm::connection();
    return c && netwm::windowManagerRuns(c);
}

bool Application::skipsTaskbar(QWidget* window) {
    xcb_connection_t* c = netwm::connection();
    if (!c || !window || !window->windowHandle())
        return false;
    const auto atoms =
        netwm::atoms(c, static_cast<xcb_window_t>(window->winId()), netwm::atom(c, "_NET_WM_STATE"));
    return std::find(atoms.begin(), atoms.end(), netwm::atom(c, "_NET_WM_STATE_SKIP_TASKBAR")) != atoms.end();
}

} // namespace velmora::platform
