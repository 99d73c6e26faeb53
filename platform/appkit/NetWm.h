#pragma once

// What the roles of this folder say to an X11 window manager (EWMH) and read from it, over Qt's own xcb
// connection. Not for use outside platform/appkit.
#include <QByteArray>
#include <cstdint>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

class QWidget;

namespace velmora::platform::netwm {

// Qt's connection to the X server; none on Wayland or without a display.
xcb_connection_t* connection();
xcb_window_t rootWindow(xcb_connection_t* c);
xcb_atom_t atom(xcb_connection_t* c, const char* name);

std::vector<xcb_atom_t> atoms(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property);
std::vector<xcb_window_t> windows(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property);
std::optional<xcb_window_t> windowProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property);
// The first 32-bit value of a property of this type (a CARDINAL unless said).
std::optional<uint32_t> cardinalProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                         xcb_atom_t type = XCB_ATOM_CARDINAL);
QByteArray textProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property);

// A window manager announces itself (_NET_SUPPORTING_WM_CHECK, its own window naming itself).
bool windowManagerRuns(xcb_connection_t* c);

// Adds or removes one _NET_WM_STATE atom of the window: the property, which the manager reads when the
// window is mapped, and for a shown window the request to the manager.
void setState(QWidget* window, const char* stateName, bool on);
// The workspace the window is on (_NET_WM_DESKTOP); 0xFFFFFFFF is every workspace.
void setDesktop(QWidget* window, uint32_t desktop);

// The X server's time now: the time of a property change on a window of a connection of its own (Qt's
// connection hands its events to Qt). 0 where there is no display.
uint32_t serverTime();
// The same on the given connection, which must ask for no other events meanwhile (one of its own).
uint32_t serverTime(xcb_connection_t* c);

// A startup notification message to the root window (_NET_STARTUP_INFO), as a launcher sends it.
void sendStartupMessage(xcb_connection_t* c, const QByteArray& message);

// A client message to the root window as EWMH asks of applications (and pagers).
void sendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, const std::vector<uint32_t>& data);

} // namespace velmora::platform::netwm
