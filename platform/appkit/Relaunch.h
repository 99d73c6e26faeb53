#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace velmora::platform {

// Starts a new copy of a program after a delay, then ends this one. The program is started directly with
// its argument list; no command text is built from a path, and no shell is involved (an installed desktop
// entry's Exec line is split into its arguments, never handed to a shell).
//
// The hand-over of a single-instance program: this copy lets go of what makes it the one instance (its bus
// name) before the new copy starts, and the new copy, told by relaunchedArgument, waits until that name is
// free before it claims it. So the new copy never finds the old one still holding it and hands over to a
// program that is quitting.
struct RelaunchRequest {
    std::chrono::milliseconds delay{500};
    QString program; // empty: this program
    QStringList arguments;
    std::function<void()> terminate; // empty: quit the application
    std::function<void()> release;   // run just before the new copy starts
    // With no program named: the identifier of the application's desktop entry. When that entry is
    // installed the new copy is the one it starts (its Exec line), otherwise this program.
    QString desktopEntry;
};

// Runs the request on the main queue. Gives back at once.
void relaunch(RelaunchRequest request);

// Given to the new copy, so that it waits for the old copy's bus name.
inline const QString relaunchedArgument = QStringLiteral("--relaunched");
// In the new copy: waits (running the event loop) until nobody owns the session bus name, for at most the
// time-out. True when the name is free.
bool waitUntilBusNameIsFree(const QString& busName, std::chrono::milliseconds timeout);

} // namespace velmora::platform
