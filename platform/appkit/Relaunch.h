#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace velmora::platform {

// Starts a new copy of a program after a delay, then ends this one. The program is started directly with
// its argument list; no command text is built from a path.
struct RelaunchRequest {
    std::chrono::milliseconds delay{500};
    QString program; // empty: this program
    QStringList arguments;
    std::function<void()> terminate; // empty: quit the application
};

// Runs the request on the main queue. Gives back at once.
void relaunch(RelaunchRequest request);

} // namespace velmora::platform
