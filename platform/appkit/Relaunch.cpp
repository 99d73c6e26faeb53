#include "platform/appkit/Relaunch.h"

#include "platform/dispatch/DispatchQueue.h"

#include <QCoreApplication>
#include <QProcess>

namespace velmora::platform {

void relaunch(RelaunchRequest request) {
    DispatchQueue::main().asyncAfter(request.delay, [request = std::move(request)] {
        const QString program =
            request.program.isEmpty() ? QCoreApplication::applicationFilePath() : request.program;
        QProcess::startDetached(program, request.arguments);
        if (request.terminate)
            request.terminate();
        else
            QCoreApplication::quit();
    });
}

} // namespace velmora::platform
