#pragma once

// A display of a test's own (Xvfb) and what a test does on it as a window manager or the user would:
// find a process's window, resize it, close it, read its ICCCM state, hold its tray icon.
#include "tests/core_relaunch/ProgramProcess.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/XWindows.h"
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <QSize>
#include <xcb/xcb.h>

namespace velmora::test {

// Starts Xvfb with one screen of that size; number() is empty when it could not start.
class OwnDisplay {
public:
    OwnDisplay(int width, int height) {
        server_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                               QStringLiteral("%1x%2x24").arg(width).arg(height)});
        // The number comes as a line once the server takes connections; a read may bring part of it.
        while (!server_.canReadLine() && server_.waitForReadyRead(30000)) {
        }
        if (server_.canReadLine())
            name_ = ":" + QString::fromUtf8(server_.readLine()).trimmed();
    }
    ~OwnDisplay() {
        server_.terminate();
        server_.waitForFinished(30000);
    }
    QString name() const { return name_ == ":" ? QString() : name_; }

private:
    QProcess server_;
    QString name_;
};

// What a case needs before it starts the program on a display of its own, brought up in this order: the
// keyring, onboarding passed (or a first start), our camera on a PipeWire of the case's own, then the
// display. The window manager is the case's to choose.
class OwnDesktop {
public:
    ::testing::AssertionResult start(int width, int height, bool onboardingPassed = true) {
        if (!KeyringFixture::start())
            return ::testing::AssertionFailure() << "the keyring did not start";
        if (onboardingPassed)
            program::passOnboarding();
        else
            program::firstStart();
        if (!camera_.start())
            return ::testing::AssertionFailure() << camera_.lastError().toStdString();
        display_.emplace(width, height);
        if (display_->name().isEmpty())
            return ::testing::AssertionFailure() << "the display (Xvfb) did not start";
        return ::testing::AssertionSuccess();
    }
    // Empty until start() brought the display up.
    QString display() const { return display_ ? display_->name() : QString(); }

private:
    program::CameraInstalled camera_;
    // The display goes before the camera, as it came after it.
    std::optional<OwnDisplay> display_;
};

// The least of a window manager on a display of its own: it maps what asks to be mapped, applies the
// sizes asked for, and iconifies a window that asks for it (WM_CHANGE_STATE, as a minimise button does),
// keeping WM_STATE as the ICCCM says. Enough to tell a minimised window from a withdrawn one.
class TinyWindowManager {
public:
    explicit TinyWindowManager(const QString& display) {
        c_ = xcb_connect(display.toLatin1().constData(), nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        managing_ =
            !xcb_request_check(c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask));
        wmState_ = atom("WM_STATE");
        changeState_ = atom("WM_CHANGE_STATE");
        pid_ = atom("_NET_WM_PID");
        // Announced as window managers do (EWMH), so programs can tell one runs.
        const xcb_window_t check = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, check, root_, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t supporting = atom("_NET_SUPPORTING_WM_CHECK");
        for (const xcb_window_t w : {root_, check})
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, supporting, XCB_ATOM_WINDOW, 32, 1, &check);
        xcb_flush(c_);
    }
    ~TinyWindowManager() { xcb_disconnect(c_); }

    bool managing() const { return managing_; }

    // Whether a client holds the keyboard (as an open menu does): then keys go to it, wherever the
    // pointer is. Asked by trying to take it, and giving it back at once when that worked.
    bool keyboardTaken() {
        xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(
            c_, xcb_grab_keyboard(c_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        const bool taken = r && r->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
        if (r && r->status == XCB_GRAB_STATUS_SUCCESS) {
            xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
            xcb_flush(c_);
        }
        free(r);
        return taken;
    }

    void pump() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            switch (e->response_type & 0x7f) {
            case XCB_MAP_REQUEST: {
                const xcb_window_t w = reinterpret_cast<xcb_map_request_event_t*>(e)->window;
                xcb_map_window(c_, w);
                setState(w, 1);
                break;
            }
            case XCB_CONFIGURE_REQUEST: {
                auto* r = reinterpret_cast<xcb_configure_request_event_t*>(e);
                uint32_t values[7];
                int n = 0;
                const uint16_t mask = r->value_mask & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                                       XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT);
                if (mask & XCB_CONFIG_WINDOW_X)
                    values[n++] = uint32_t(r->x);
                if (mask & XCB_CONFIG_WINDOW_Y)
                    values[n++] = uint32_t(r->y);
                if (mask & XCB_CONFIG_WINDOW_WIDTH)
                    values[n++] = r->width;
                if (mask & XCB_CONFIG_WINDOW_HEIGHT)
                    values[n++] = r->height;
                xcb_configure_window(c_, r->window, mask, values);
                break;
            }
            case XCB_UNMAP_NOTIFY: {
                // A window its program hides is withdrawn; one this manager iconified stays iconic.
                const xcb_window_t w = reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window;
                if (state(w) == 1)
                    withdraw(w);
                break;
            }
            case XCB_CLIENT_MESSAGE: {
                auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                if (m->type == changeState_ && m->data.data32[0] == 3) {
                    xcb_unmap_window(c_, m->window);
                    setState(m->window, 3);
                }
                break;
            }
            default:
                break;
            }
            free(e);
        }
        xcb_flush(c_);
    }

    // The top-level window of a process with that title, the mapped one first (the onboarding windows
    // carry the application's name too), if any.
    std::optional<xcb_window_t> windowOf(qint64 pid, const QString& title) {
        std::optional<xcb_window_t> found;
        for (const x::Window& w : x::windowsOf(c_, pid)) {
            if (w.name != title)
                continue;
            if (!found || w.mapped)
                found = w.id;
            if (w.mapped)
                break;
        }
        return found;
    }

    QList<x::Window> windowsOf(qint64 pid) { return x::windowsOf(c_, pid); }

    // The top-level windows of a process: id, title, mapped, WM_STATE; for failure messages.
    QString describe(qint64 pid) {
        QStringList seen;
        for (const x::Window& w : x::windowsOf(c_, pid))
            seen << QStringLiteral("%1 \"%2\" mapped %3 state %4")
                        .arg(w.id)
                        .arg(w.name)
                        .arg(w.mapped)
                        .arg(state(w.id));
        return seen.join(QStringLiteral("; "));
    }

    // 0 withdrawn (no WM_STATE), 1 normal, 3 iconic.
    uint32_t state(xcb_window_t w) {
        const QByteArray p = property(w, wmState_, wmState_);
        return p.size() >= 4 ? *reinterpret_cast<const uint32_t*>(p.constData()) : 0;
    }

    bool mapped(xcb_window_t w) { return x::mapped(c_, w); }

    // The least and the greatest size the program allows its window (WM_NORMAL_HINTS); an empty greatest
    // size when it sets none.
    std::pair<QSize, QSize> sizeHints(xcb_window_t w) {
        const QByteArray p = property(w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
        if (p.size() < 9 * 4)
            return {};
        const auto* v = reinterpret_cast<const int32_t*>(p.constData());
        const uint32_t flags = uint32_t(v[0]);
        return {flags & 16 ? QSize(v[5], v[6]) : QSize(), flags & 32 ? QSize(v[7], v[8]) : QSize()};
    }

    // As the user drags the window's corner: the window manager gives it the new size.
    void resize(xcb_window_t w, int width, int height) {
        const uint32_t values[2] = {uint32_t(width), uint32_t(height)};
        xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        xcb_flush(c_);
    }

    // On the root window (no frames here: this manager draws none).
    QRect geometry(xcb_window_t w) { return x::geometry(c_, w); }

    void close(xcb_window_t w) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = w;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(c_);
    }

private:
    xcb_atom_t atom(const char* name) { return x::atom(c_, name); }

    QByteArray property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
        return x::property(c_, w, name, type);
    }

    void withdraw(xcb_window_t w) { xcb_delete_property(c_, w, wmState_); }

    void setState(xcb_window_t w, uint32_t state) {
        const uint32_t data[2] = {state, XCB_NONE};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, wmState_, wmState_, 32, 2, data);
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    bool managing_ = false;
    xcb_atom_t wmState_ = 0;
    xcb_atom_t changeState_ = 0;
    xcb_atom_t pid_ = 0;
};

// The least of a system tray, as a desktop panel holds one (the freedesktop System Tray protocol, icons
// embedded over XEmbed): it owns the tray selection of screen 0, says so to the programs running, and
// takes each icon that asks to dock into its panel window, side by side from the panel's left.
class SystemTrayHost {
public:
    SystemTrayHost(const QString& display, const QRect& panel) : panelGeometry_(panel) {
        c_ = xcb_connect(display.toLatin1().constData(), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        panel_ = xcb_generate_id(c_);
        // Over the windows the window manager places, as a panel is; and not its to manage.
        const uint32_t values[3] = {0x303036, 1, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, panel_, screen->root, int16_t(panel.x()),
                          int16_t(panel.y()), uint16_t(panel.width()), uint16_t(panel.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c_, panel_);
        const uint32_t horizontal = 0;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, panel_, x::atom(c_, "_NET_SYSTEM_TRAY_ORIENTATION"),
                            XCB_ATOM_CARDINAL, 32, 1, &horizontal);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, panel_, x::atom(c_, "_NET_SYSTEM_TRAY_VISUAL"),
                            XCB_ATOM_VISUALID, 32, 1, &screen->root_visual);
        const xcb_atom_t selection = x::atom(c_, "_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(c_, panel_, selection, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr);
        owns_ = owner && owner->owner == panel_;
        free(owner);
        // The MANAGER announcement, for programs that started before the tray.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = screen->root;
        event.type = x::atom(c_, "MANAGER");
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = selection;
        event.data.data32[2] = panel_;
        xcb_send_event(c_, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        opcode_ = x::atom(c_, "_NET_SYSTEM_TRAY_OPCODE");
        xembed_ = x::atom(c_, "_XEMBED");
        xcb_flush(c_);
    }
    ~SystemTrayHost() { xcb_disconnect(c_); }

    bool owns() const { return owns_; }
    xcb_window_t panel() const { return panel_; }
    QRect panelGeometry() const { return panelGeometry_; }
    // The icon windows docked so far, in the order they asked.
    QList<xcb_window_t> icons() const { return icons_; }

    void pump() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                // SYSTEM_TRAY_REQUEST_DOCK: the icon's window in the third field.
                if (m->type == opcode_ && m->data.data32[1] == 0)
                    dock(m->data.data32[2]);
            }
            free(e);
        }
        xcb_flush(c_);
    }

    // Where a window lies now: its parent, whether it is shown, and its place on the screen.
    struct Placement {
        xcb_window_t parent = 0;
        bool mapped = false;
        QRect onScreen;
    };
    Placement placement(xcb_window_t w) {
        Placement p;
        if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr)) {
            p.parent = tree->parent;
            free(tree);
        }
        p.mapped = x::mapped(c_, w);
        const QRect local = x::geometry(c_, w);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        if (xcb_translate_coordinates_reply_t* t =
                xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root, 0, 0), nullptr)) {
            p.onScreen = QRect(t->dst_x, t->dst_y, local.width(), local.height());
            free(t);
        }
        return p;
    }

private:
    void dock(xcb_window_t icon) {
        if (icons_.contains(icon))
            return;
        const int side = panelGeometry_.height();
        const int16_t x = int16_t(icons_.size() * side);
        icons_ << icon;
        xcb_reparent_window(c_, icon, panel_, x, 0);
        const uint32_t size[2] = {uint32_t(side), uint32_t(side)};
        xcb_configure_window(c_, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_map_window(c_, icon);
        // XEMBED_EMBEDDED_NOTIFY, protocol version 0.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = icon;
        event.type = xembed_;
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = 0;
        event.data.data32[3] = panel_;
        xcb_send_event(c_, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(c_);
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t panel_ = 0;
    QRect panelGeometry_;
    bool owns_ = false;
    xcb_atom_t opcode_ = 0;
    xcb_atom_t xembed_ = 0;
    QList<xcb_window_t> icons_;
};

// A whole window manager on a display of its own, as a desktop runs one: it frames each window with a
// title bar, places it and tells the frame's extents (openbox, with its stock settings).
class FramingWindowManager {
public:
    explicit FramingWindowManager(const QString& display) {
        c_ = xcb_connect(display.toLatin1().constData(), nullptr);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        manager_.setProcessEnvironment(env);
        manager_.setProcessChannelMode(QProcess::ForwardedChannels);
        manager_.start("openbox", {"--sm-disable"});
    }
    ~FramingWindowManager() {
        manager_.terminate();
        if (!manager_.waitForFinished(30000))
            manager_.kill();
        manager_.waitForFinished(30000);
        xcb_disconnect(c_);
    }
    bool started() { return manager_.waitForStarted(); }
    // It has taken the screen and said so.
    bool runs() const { return manager_.state() == QProcess::Running && x::windowManagerRuns(c_); }
    xcb_connection_t* connection() const { return c_; }

    // The mapped window of a process with that title, as the window manager manages it.
    std::optional<x::Window> windowOf(qint64 pid, const QString& title) const {
        for (const x::Window& w : x::clientsOf(c_, pid))
            if (w.mapped && w.name == title)
                return w;
        return std::nullopt;
    }
    // The window with its frame, title bar included, on the screen; none before the frame is told.
    std::optional<QRect> frameOf(const x::Window& w) const {
        const std::optional<QMargins> m = x::frameExtents(c_, w.id);
        if (!m || m->top() <= 0)
            return std::nullopt;
        return x::onRoot(c_, w.id).marginsAdded(*m);
    }
    QRect workArea() const { return x::workArea(c_); }
    std::pair<QSize, QSize> sizeHints(xcb_window_t w) const {
        const QByteArray p = x::property(c_, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
        if (p.size() < 9 * 4)
            return {};
        const auto* v = reinterpret_cast<const int32_t*>(p.constData());
        const uint32_t flags = uint32_t(v[0]);
        return {flags & 16 ? QSize(v[5], v[6]) : QSize(), flags & 32 ? QSize(v[7], v[8]) : QSize()};
    }

private:
    xcb_connection_t* c_ = nullptr;
    QProcess manager_;
};

} // namespace velmora::test
