/*
 * Reads window properties from the X server and asks the window manager for changes, using raw xcb
 * calls. Reads send a request and wait for its reply, which is copied into a value type and freed
 * before returning. Changes are written as properties, sent to the root window as client messages,
 * or both, and then flushed, since xcb otherwise holds them in its buffer. The server's time is
 * fetched on a separate connection, because its loop discards the events it takes.
 */
#include "platform/appkit/NetWm.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace velmora::platform::netwm {

namespace {

// Waits for the server's answer. The length is in units of 4 bytes, and the caller must free the
// reply. A failed request, such as one for a window that is gone, gives null; a property that is
// not set gives a reply of length zero.
xcb_get_property_reply_t* property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type,
                                   uint32_t length) {
    return xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, length), nullptr);
}

// The whole list a 32-bit property holds.
template <typename T>
std::vector<T> values(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    std::vector<T> found;
    xcb_get_property_reply_t* reply = property(c, w, name, type, 4096);
    if (!reply)
        return found;
    auto* values = static_cast<T*>(xcb_get_property_value(reply));
    // The length is in bytes: 12 bytes are 3 atoms or windows. A missing property, or one of
    // another type, gives 0 and so an empty list.
    const int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(T));
    found.assign(values, values + count);
    free(reply);
    return found;
}

} // namespace

// Null before the application object exists as well. The connection belongs to Qt, so callers must
// not disconnect it.
xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The 0 lets the server create a name it does not know yet, so XCB_ATOM_NONE comes from a failed
// request, not from an unknown name. Each call is a round trip.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t a = reply->atom;
    free(reply);
    return a;
}

std::vector<xcb_atom_t> atoms(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name) {
    return values<xcb_atom_t>(c, w, name, XCB_ATOM_ATOM);
}

std::vector<xcb_window_t> windows(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name) {
    return values<xcb_window_t>(c, w, name, XCB_ATOM_WINDOW);
}

std::optional<xcb_window_t> windowProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name) {
    xcb_get_property_reply_t* reply = property(c, w, name, XCB_ATOM_WINDOW, 1);
    if (!reply)
        return std::nullopt;
    std::optional<xcb_window_t> value;
    // An unset property still gives a reply, so the length tells whether there is a value to read.
    if (xcb_get_property_value_length(reply) >= int(sizeof(xcb_window_t)))
        value = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
    free(reply);
    return value;
}

std::optional<uint32_t> cardinalProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name,
                                         xcb_atom_t type) {
    xcb_get_property_reply_t* reply = property(c, w, name, type, 1);
    if (!reply)
        return std::nullopt;
    std::optional<uint32_t> value;
    if (xcb_get_property_value_length(reply) >= int(sizeof(uint32_t)))
        value = *static_cast<uint32_t*>(xcb_get_property_value(reply));
    free(reply);
    return value;
}

QByteArray textProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name) {
    // Any type is accepted, so both STRING and UTF8_STRING text is read, up to 256 units or 1024
    // bytes. The bytes carry no closing NUL, hence the copy by length.
    xcb_get_property_reply_t* reply = property(c, w, name, XCB_GET_PROPERTY_TYPE_ANY, 256);
    if (!reply)
        return {};
    QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)),
                     xcb_get_property_value_length(reply));
    free(reply);
    return value;
}

bool windowManagerRuns(xcb_connection_t* c) {
    const xcb_atom_t supporting = atom(c, "_NET_SUPPORTING_WM_CHECK");
    if (supporting == XCB_ATOM_NONE)
        return false;
    // The manager's own window names itself; a stale root property of a manager that ended does not.
    const auto check = windowProperty(c, rootWindow(c), supporting);
    // If the root names window 0x400001, that window must name 0x400001 too. Once it is destroyed
    // the second read gives nothing, which is unequal to check.
    return check && windowProperty(c, *check, supporting) == check;
}

void sendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type,
                const std::vector<uint32_t>& data) {
    // Zeroed first, so that fields beyond the given data go out as 0; values after the fifth are
    // dropped. The message is not flushed here: the caller does that.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (size_t i = 0; i < std::min<size_t>(data.size(), 5); ++i)
        event.data.data32[i] = data[i];
    xcb_send_event(c, 0, rootWindow(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

uint32_t serverTime(xcb_connection_t* c) {
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, rootWindow(c), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    // Appending zero bytes changes nothing in the property but still raises a PropertyNotify,
    // which carries the server's time.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    // Without this the requests could stay in the buffer and the wait below would never end.
    xcb_flush(c);
    uint32_t time = 0;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        // The mask strips the bit that marks an event as sent by another client. A lost connection
        // ends the loop with a null event, leaving the time 0.
        const bool found = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                           reinterpret_cast<xcb_property_notify_event_t*>(event)->window == w;
        if (found)
            time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        free(event);
        if (found)
            break;
    }
    xcb_destroy_window(c, w);
    xcb_flush(c);
    return time;
}

uint32_t serverTime() {
    if (!connection())
        return 0;
    const QByteArray display = qgetenv("DISPLAY");
    // A null name makes xcb look up the display itself. xcb_connect returns an object even when it
    // fails, so the error is checked separately and the object is disconnected either way.
    xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    const uint32_t time = xcb_connection_has_error(c) ? 0 : serverTime(c);
    xcb_disconnect(c);
    return time;
}

void sendStartupMessage(xcb_connection_t* c, const QByteArray& message) {
    // 20 bytes a message, the first of type _BEGIN, with the closing NUL.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = rootWindow(c);
    // The NUL counts towards the length: a 45-byte message becomes 46 bytes, sent as 20, 20 and 6.
    const QByteArray text = message + '\0';
    for (qsizetype sent = 0; sent < text.size(); sent += 20) {
        event.type = atom(c, sent == 0 ? "_NET_STARTUP_INFO_BEGIN" : "_NET_STARTUP_INFO");
        // Clears the previous piece, so a short last one is padded with zeros.
        memset(event.data.data8, 0, sizeof(event.data.data8));
        memcpy(event.data.data8, text.constData() + sent,
               size_t(std::min<qsizetype>(20, text.size() - sent)));
        xcb_send_event(c, 0, rootWindow(c), XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(c);
}

void setState(QWidget* window, const char* stateName, bool on) {
    xcb_connection_t* c = connection();
    if (!c || !window || !window->windowHandle())
        return;
    // winId() would create a native window where none exists, hence the windowHandle() check
    // before it.
    const auto w = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t value = atom(c, stateName);
    if (state == XCB_ATOM_NONE || value == XCB_ATOM_NONE)
        return;
    // The window manager keeps the states of a window it shows: written here as well, the list would show
    // this change before the manager has handled the ones asked before it, and flip back meanwhile.
    if (!window->testAttribute(Qt::WA_Mapped)) {
        // The other states are kept, and the atom is taken out before it is added, so setting a
        // state twice lists it once.
        std::vector<xcb_atom_t> current = atoms(c, w, state);
        std::erase(current, value);
        if (on)
            current.push_back(value);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(current.size()), current.data());
    }
    // 1 _NET_WM_STATE_ADD, 0 _REMOVE; the last field: asked by an application.
    if (window->isVisible())
        sendToRoot(c, w, state, {on ? 1u : 0u, value, 0, 1});
    xcb_flush(c);
}

void setDesktop(QWidget* window, uint32_t desktop) {
    xcb_connection_t* c = connection();
    if (!c || !window || !window->windowHandle())
        return;
    const auto w = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t name = atom(c, "_NET_WM_DESKTOP");
    if (name == XCB_ATOM_NONE)
        return;
    // Written whether or not the window is shown, unlike the state list above; a visible window
    // also needs the request, in which 1 marks an application as the sender.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, name, XCB_ATOM_CARDINAL, 32, 1, &desktop);
    if (window->isVisible())
        sendToRoot(c, w, name, {desktop, 1});
    xcb_flush(c);
}

} // namespace velmora::platform::netwm
