#pragma once

// The top-level X windows of one process (by their _NET_WM_PID), read over any xcb connection: the test
// program's own display or a display of a test's own.
#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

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
    for (const xcb_window_t id : children(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root)) {
        const QByteArray p = property(c, id, pidAtom, XCB_ATOM_CARDINAL);
        if (p.size() != 4 || *reinterpret_cast<const uint32_t*>(p.constData()) != uint32_t(pid))
            continue;
        windows << Window{id, QString::fromUtf8(property(c, id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY)),
                          mapped(c, id), geometry(c, id)};
    }
    return windows;
}

} // namespace velmora::test::x
