#pragma once

// The program itself as a test drives it: its path, its copies on this test's session bus, its accessible
// tree and its mapped windows.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace velmora::test::program {

inline const QString appName = QStringLiteral("com.velmoracamera.App");

inline QString path() {
    return QFileInfo(QStringLiteral(VELMORA_BINARY_DIR) + "/bin/VelmoraCamera").canonicalFilePath();
}

// Runs one of the accessibility scripts against a process; gives its exit code and standard output.
inline std::pair<int, QString> atspi(const char* script, const QStringList& arguments) {
    QProcess p;
    p.start("/usr/bin/python3",
            QStringList{QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/") + script} + arguments);
    if (!p.waitForFinished(60000))
        return {-1, {}};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

// Whether a process is gone, or only a zombie that whoever adopted it has not reaped yet.
inline bool ended(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// The running processes of this program on this test's session bus (other tests run it on buses of their
// own).
inline QList<qint64> copiesOnThisBus() {
    const QByteArray bus = "DBUS_SESSION_BUS_ADDRESS=" + qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QList<qint64> pids;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || QFileInfo("/proc/" + entry + "/exe").canonicalFilePath() != path() || ended(pid))
            continue;
        QFile environment("/proc/" + entry + "/environ");
        if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(bus))
            pids << pid;
    }
    return pids;
}

inline QStringList commandLine(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList args;
    for (const QByteArray& a : f.readAll().split('\0'))
        if (!a.isEmpty())
            args << QString::fromUtf8(a);
    return args;
}

inline QString describeCopies() {
    QStringList seen;
    for (qint64 p : copiesOnThisBus())
        seen << QString::number(p) + ": " + commandLine(p).join(' ');
    return seen.join("; ");
}

// Ends every copy of this program on this test's bus, whoever started it (the case itself, or a copy that
// started another on its way out), so that the next case's copy finds the application's name free instead of
// handing over to a leftover and ending. Tells on the error output which copies it found.
inline bool endCopiesOnThisBus() {
    QList<qint64> left = copiesOnThisBus();
    if (!left.isEmpty())
        std::fprintf(stderr, "ending copies left on the bus: %s\n", qPrintable(describeCopies()));
    for (int signal : {SIGTERM, SIGKILL}) {
        for (qint64 pid : left)
            ::kill(pid_t(pid), signal);
        for (int i = 0; i < 1500 && !left.isEmpty(); ++i) {
            QThread::msleep(20);
            left = copiesOnThisBus();
        }
    }
    return left.isEmpty();
}

// A top-level X window of one process (by its _NET_WM_PID).
struct XWindow {
    uint32_t id = 0;
    QString name;
    bool mapped = false;
    QRect geometry; // on the root window
};

inline xcb_connection_t* x11() {
    auto* x = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x ? x->connection() : nullptr;
}

inline xcb_atom_t atom(const char* name) {
    xcb_connection_t* c = x11();
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

inline QList<XWindow> windowsOf(qint64 pid) {
    QList<XWindow> windows;
    xcb_connection_t* c = x11();
    if (!c)
        return windows;
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    if (!tree)
        return windows;
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_property_reply_t* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ours = p && xcb_get_property_value_length(p) == 4 &&
                          *static_cast<uint32_t*>(xcb_get_property_value(p)) == uint32_t(pid);
        free(p);
        if (!ours)
            continue;
        XWindow w;
        w.id = children[i];
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        w.mapped = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        xcb_get_property_reply_t* n = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        if (n)
            w.name = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(n)),
                                       xcb_get_property_value_length(n));
        free(n);
        if (xcb_get_geometry_reply_t* g =
                xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr)) {
            w.geometry = QRect(g->x, g->y, g->width, g->height);
            free(g);
        }
        windows << w;
    }
    free(tree);
    return windows;
}

inline std::optional<XWindow> mappedWindow(qint64 pid, const QString& name) {
    for (const XWindow& w : windowsOf(pid))
        if (w.mapped && w.name == name)
            return w;
    return std::nullopt;
}

// What the window manager sends when the user clicks a window's close button.
inline void sendClose(uint32_t window) {
    xcb_connection_t* c = x11();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

} // namespace velmora::test::program
