#pragma once

// The top-level X windows of one process (by their _NET_WM_PID), read over any xcb connection: the test
// program's own display or a display of a test's own.
#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <xcb/xcb.h>

#include "platform/appkit/NetWm.h"

namespace velmora::test::x {

struct Window {
    uint32_t id = 0;
    QString name;
    bool mapped = false;
    QRect geometry; // on its parent: the root window for a top-level one
};

inline xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

inline xcb_window_t root(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

inline QByteArray property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 256), nullptr);
    QByteArray value;
    if (r)
        value =
            QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    free(r);
    return value;
}

inline bool mapped(xcb_connection_t* c, xcb_window_t w) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    return viewable;
}

inline QRect geometry(xcb_connection_t* c, xcb_window_t w) {
    QRect r;
    if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr)) {
        r = QRect(g->x, g->y, g->width, g->height);
        free(g);
    }
    return r;
}

inline QList<xcb_window_t> children(xcb_connection_t* c, xcb_window_t parent) {
    QList<xcb_window_t> found;
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr)) {
        const xcb_window_t* ids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            found << ids[i];
        free(tree);
    }
    return found;
}

inline QList<Window> windowsOf(xcb_connection_t* c, qint64 pid) {
    QList<Window> windows;
    if (!c)
        return windows;
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    for (const xcb_window_t id : children(c, root(c))) {
        const QByteArray p = property(c, id, pidAtom, XCB_ATOM_CARDINAL);
        if (p.size() != 4 || *reinterpret_cast<const uint32_t*>(p.constData()) != uint32_t(pid))
            continue;
        windows << Window{id, QString::fromUtf8(property(c, id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY)),
                          mapped(c, id), geometry(c, id)};
    }
    return windows;
}

// Where a window lies on the root window (its own area, without a window manager's frame around it).
inline QRect onRoot(xcb_connection_t* c, xcb_window_t w) {
    const QRect local = geometry(c, w);
    QRect r;
    if (xcb_translate_coordinates_reply_t* t =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root(c), 0, 0), nullptr)) {
        r = QRect(t->dst_x, t->dst_y, local.width(), local.height());
        free(t);
    }
    return r;
}

inline QList<uint32_t> cardinals(xcb_connection_t* c, xcb_window_t w, const char* name, xcb_atom_t type) {
    const QByteArray p = property(c, w, atom(c, name), type);
    QList<uint32_t> values;
    for (qsizetype i = 0; i + 4 <= p.size(); i += 4)
        values << *reinterpret_cast<const uint32_t*>(p.constData() + i);
    return values;
}

// A window manager that says it runs (EWMH: the root's _NET_SUPPORTING_WM_CHECK names a window that names
// itself).
inline bool windowManagerRuns(xcb_connection_t* c) {
    const QList<uint32_t> check = cardinals(c, root(c), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
    return !check.isEmpty() &&
           cardinals(c, check.first(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW) == check;
}

// The area the window manager leaves to windows (_NET_WORKAREA of the first desktop); empty when it tells
// none.
inline QRect workArea(xcb_connection_t* c) {
    const QList<uint32_t> v = cardinals(c, root(c), "_NET_WORKAREA", XCB_ATOM_CARDINAL);
    return v.size() >= 4 ? QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3])) : QRect();
}

// The windows a reparenting window manager manages (_NET_CLIENT_LIST), those of one process: such a
// window is no child of the root window any more.
inline QList<Window> clientsOf(xcb_connection_t* c, qint64 pid) {
    QList<Window> windows;
    if (!c)
        return windows;
    for (const uint32_t id : cardinals(c, root(c), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
        const QList<uint32_t> p = cardinals(c, id, "_NET_WM_PID", XCB_ATOM_CARDINAL);
        if (p.isEmpty() || p.first() != uint32_t(pid))
            continue;
        windows << Window{id, QString::fromUtf8(property(c, id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY)),
                          mapped(c, id), onRoot(c, id)};
    }
    return windows;
}

// The frame a window manager drew around a window (_NET_FRAME_EXTENTS: left, right, top, bottom); none
// when it tells none.
inline std::optional<QMargins> frameExtents(xcb_connection_t* c, xcb_window_t w) {
    const QList<uint32_t> v = cardinals(c, w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    if (v.size() < 4)
        return std::nullopt;
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
}

// The window the window manager has made the active one (_NET_ACTIVE_WINDOW); 0 when none.
inline uint32_t activeWindow(xcb_connection_t* c) {
    const QList<uint32_t> v = cardinals(c, root(c), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    return v.isEmpty() ? 0 : v.first();
}

// Asks the window manager to make a window the active one, as a pager does when the person picks it.
inline void activate(xcb_connection_t* c, xcb_window_t w) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = atom(c, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2; // from a pager: the person's own choice
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// The X server's time now, read on the test's own connection.
inline uint32_t serverTime(xcb_connection_t* c) {
    return platform::netwm::serverTime(c);
}

// What a program's toolkit does on each key press or click of the person in its window: the window's
// _NET_WM_USER_TIME becomes the input's time, which the window manager reads as the person's last input.
inline uint32_t personInputIn(xcb_connection_t* c, xcb_window_t w) {
    const uint32_t time = serverTime(c);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1,
                        &time);
    xcb_flush(c);
    return time;
}

// The managed windows above the given one in the window manager's stacking order that cover part of it;
// their ids.
inline QList<uint32_t> coveringWindows(xcb_connection_t* c, xcb_window_t w) {
    const QList<uint32_t> stacking = cardinals(c, root(c), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    const qsizetype at = stacking.indexOf(w);
    QList<uint32_t> above;
    if (at < 0)
        return above;
    const QRect area = onRoot(c, w);
    for (qsizetype i = at + 1; i < stacking.size(); ++i)
        if (mapped(c, stacking[i]) && onRoot(c, stacking[i]).intersects(area))
            above << stacking[i];
    return above;
}

} // namespace velmora::test::x
