#include "platform/appkit/Application.h"

#include <QApplication>
#include <QMouseEvent>

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <xcb/xcb.h>

namespace velmora::platform {

namespace {

xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    xcb_atom_t a = reply->atom;
    free(reply);
    return a;
}

std::vector<xcb_atom_t> readState(xcb_connection_t* c, xcb_window_t w, xcb_atom_t stateAtom) {
    std::vector<xcb_atom_t> atoms;
    auto cookie = xcb_get_property(c, 0, w, stateAtom, XCB_ATOM_ATOM, 0, 64);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (!reply)
        return atoms;
    auto* values = static_cast<xcb_atom_t*>(xcb_get_property_value(reply));
    int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
    atoms.assign(values, values + count);
    free(reply);
    return atoms;
}

std::optional<xcb_window_t> windowProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    auto cookie = xcb_get_property(c, 0, w, property, XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<xcb_window_t> value;
    if (xcb_get_property_value_length(reply) >= int(sizeof(xcb_window_t)))
        value = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
    free(reply);
    return value;
}

// EWMH: a mapped window asks the window manager with a client message; the property itself is what the
// manager reads when the window is mapped, so it is kept up to date as well.
void setSkipTaskbar(QWidget* window, bool skip) {
    xcb_connection_t* c = x11Connection();
    if (!c || !window->windowHandle())
        return;
    auto w = static_cast<xcb_window_t>(window->winId());
    xcb_atom_t state = atom(c, "_NET_WM_STATE");
    xcb_atom_t skipAtom = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipAtom == XCB_ATOM_NONE)
        return;
    std::vector<xcb_atom_t> atoms = readState(c, w, state);
    std::erase(atoms, skipAtom);
    if (skip)
        atoms.push_back(skipAtom);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
    if (window->isVisible()) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = w;
        event.type = state;
        event.data.data32[0] = skip ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
        event.data.data32[1] = skipAtom;
        event.data.data32[3] = 1; // from an application
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_send_event(c, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(c);
}

} // namespace

Application::Application() {
    if (qApp) {
        qApp->installEventFilter(this);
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

bool Application::eventFilter(QObject* watched, QEvent* event) {
    // A click reaches the native window first and then the widget under it; count it once, at the window.
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType() &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        emit leftMouseDown();
    return false;
}

void Application::hide() {
    if (hidden_)
        return;
    emit willHide();
    hiddenWindows_.clear();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->isWindow() && canHide(w)) {
            hiddenWindows_.emplace_back(w);
            w->hide();
        }
    }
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
        w->raise();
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
    setSkipTaskbar(window, policy_ == ActivationPolicy::accessory);
}

bool Application::hasWindowManager() {
    // A Wayland display is its compositor, which minimises windows itself.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return true;
    xcb_connection_t* c = x11Connection();
    if (!c)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t supporting = atom(c, "_NET_SUPPORTING_WM_CHECK");
    if (supporting == XCB_ATOM_NONE)
        return false;
    // The manager's own window names itself; a stale root property of a manager that ended does not.
    const auto check = windowProperty(c, root, supporting);
    return check && windowProperty(c, *check, supporting) == check;
}

bool Application::skipsTaskbar(QWidget* window) {
    xcb_connection_t* c = x11Connection();
    if (!c || !window || !window->windowHandle())
        return false;
    xcb_atom_t state = atom(c, "_NET_WM_STATE");
    xcb_atom_t skipAtom = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    auto atoms = readState(c, static_cast<xcb_window_t>(window->winId()), state);
    return std::find(atoms.begin(), atoms.end(), skipAtom) != atoms.end();
}

} // namespace velmora::platform
