#pragma once

#include "tests/support/Wait.h"

#include <QProcess>
#include <QString>
#include <QWidget>
#include <functional>

namespace velmora::test {

// Types a key combination ("Escape", "Control_L+w") on the display as the keyboard does, into one window
// (it gets the focus first: tests share the display). Gives back whether the keys were sent.
inline bool typeKeys(const QString& keys, const QWidget* window) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/x_keys.py"), keys,
             QString::number(quintptr(window->window()->winId()))});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Holds the keys down for `seconds` in one window, the display repeating the last as for a held key; the
// window takes its keys meanwhile.
inline bool holdKeys(const QString& keys, double seconds, const QWidget* window) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/x_keys.py"), keys,
             QString::number(quintptr(window->window()->winId())), QString::number(seconds)});
    return waitFor([&] { return p.state() == QProcess::NotRunning; }, 60000 + int(seconds * 1000)) &&
           p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Types the keys `times` times into one window, `gapSeconds` apart, as a person typing quickly does.
inline bool typeKeysRepeatedly(const QString& keys, int times, double gapSeconds, const QWidget* window) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/x_keys.py"), keys,
             QString::number(quintptr(window->window()->winId())), QStringLiteral("0"),
             QString::number(times), QString::number(gapSeconds)});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Types a key combination to whichever window the display gives the keys now, as a person types without
// clicking first: for what the focus is after a window went.
inline bool typeKeysToTheFocus(const QString& keys) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/x_keys.py"), keys});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Types the keys, then waits for what they bring; types them again while it has not come (another test's
// window may have taken the focus in between).
inline bool typeKeysUntil(const QString& keys, const QWidget* window, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 6 && !done(); ++attempt) {
        if (!window->isVisible())
            break;
        typeKeys(keys, window);
        if (waitFor(done, 10000))
            return true;
    }
    return done();
}

} // namespace velmora::test
