#pragma once

// A display of a test's own (Xvfb) and what a test does on it as a window manager or the user would:
// find a process's window, resize it, close it, read its ICCCM state.
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <xcb/xcb.h>

namespace velmora::test {

// Starts Xvfb with one screen of that size; number() is empty when it could not start.
class OwnDisplay {
public:
    OwnDisplay(int width, int height) {
        server_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                               QStringLiteral("%1x%2x24").arg(width).arg(height)});
        if (server_.waitForReadyRead(30000))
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
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree)
            return found;
        xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const QByteArray p = property(children[i], pid_, XCB_ATOM_CARDINAL);
            if (p.size() != 4 || *reinterpret_cast<const uint32_t*>(p.constData()) != uint32_t(pid) ||
                QString::fromUtf8(property(children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY)) !=
                    title)
                continue;
            if (!found || mapped(children[i]))
                found = children[i];
            if (mapped(children[i]))
                break;
        }
        free(tree);
        return found;
    }

    // The top-level windows of a process: id, title, mapped, WM_STATE; for failure messages.
    QString describe(qint64 pid) {
        QStringList seen;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree)
            return {};
        xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const QByteArray p = property(children[i], pid_, XCB_ATOM_CARDINAL);
            if (p.size() != 4 || *reinterpret_cast<const uint32_t*>(p.constData()) != uint32_t(pid))
                continue;
            seen << QStringLiteral("%1 \"%2\" mapped %3 state %4")
                        .arg(children[i])
                        .arg(QString::fromUtf8(
                            property(children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY)))
                        .arg(mapped(children[i]))
                        .arg(state(children[i]));
        }
        free(tree);
        return seen.join(QStringLiteral("; "));
    }

    // 0 withdrawn (no WM_STATE), 1 normal, 3 iconic.
    uint32_t state(xcb_window_t w) {
        const QByteArray p = property(w, wmState_, wmState_);
        return p.size() >= 4 ? *reinterpret_cast<const uint32_t*>(p.constData()) : 0;
    }

    bool mapped(xcb_window_t w) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        return viewable;
    }

    // As the user drags the window's corner: the window manager gives it the new size.
    void resize(xcb_window_t w, int width, int height) {
        const uint32_t values[2] = {uint32_t(width), uint32_t(height)};
        xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        xcb_flush(c_);
    }

    // On the root window (no frames here: this manager draws none).
    QRect geometry(xcb_window_t w) {
        QRect r;
        if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr)) {
            r = QRect(g->x, g->y, g->width, g->height);
            free(g);
        }
        return r;
    }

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
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }

    QByteArray property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, name, type, 0, 256), nullptr);
        QByteArray value;
        if (r)
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(r)),
                               xcb_get_property_value_length(r));
        free(r);
        return value;
    }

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

} // namespace velmora::test
