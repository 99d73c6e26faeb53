#pragma once

#include "tests/support/Wait.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <dlfcn.h>
#include <functional>
#include <thread>

namespace velmora::test {

namespace xkeys {

// The display's XTEST extension, as tests/support/x_keys.py reaches it, loaded into this process: a key
// typed here costs no interpreter started on a loaded machine (seconds each there, and a walk through a
// window types dozens).
struct XTest {
    void* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(void*) = nullptr;
    unsigned long (*stringToKeysym)(const char*) = nullptr;
    unsigned char (*keysymToKeycode)(void*, unsigned long) = nullptr;
    int (*setInputFocus)(void*, unsigned long, int, unsigned long) = nullptr;
    int (*sync)(void*, int) = nullptr;
    int (*fakeKeyEvent)(void*, unsigned int, int, unsigned long) = nullptr;
    int (*fakeMotionEvent)(void*, int, int, int, unsigned long) = nullptr;
    int (*fakeButtonEvent)(void*, unsigned int, int, unsigned long) = nullptr;
    bool loaded = false;
};

inline const XTest& xtest() {
    static const XTest x = [] {
        XTest t;
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        void* xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!x11 || !xtst)
            return t;
        t.openDisplay = reinterpret_cast<decltype(t.openDisplay)>(dlsym(x11, "XOpenDisplay"));
        t.closeDisplay = reinterpret_cast<decltype(t.closeDisplay)>(dlsym(x11, "XCloseDisplay"));
        t.stringToKeysym = reinterpret_cast<decltype(t.stringToKeysym)>(dlsym(x11, "XStringToKeysym"));
        t.keysymToKeycode = reinterpret_cast<decltype(t.keysymToKeycode)>(dlsym(x11, "XKeysymToKeycode"));
        t.setInputFocus = reinterpret_cast<decltype(t.setInputFocus)>(dlsym(x11, "XSetInputFocus"));
        t.sync = reinterpret_cast<decltype(t.sync)>(dlsym(x11, "XSync"));
        t.fakeKeyEvent = reinterpret_cast<decltype(t.fakeKeyEvent)>(dlsym(xtst, "XTestFakeKeyEvent"));
        t.fakeMotionEvent =
            reinterpret_cast<decltype(t.fakeMotionEvent)>(dlsym(xtst, "XTestFakeMotionEvent"));
        t.fakeButtonEvent =
            reinterpret_cast<decltype(t.fakeButtonEvent)>(dlsym(xtst, "XTestFakeButtonEvent"));
        t.loaded = t.openDisplay && t.closeDisplay && t.stringToKeysym && t.keysymToKeycode &&
                   t.setInputFocus && t.sync && t.fakeKeyEvent && t.fakeMotionEvent && t.fakeButtonEvent;
        return t;
    }();
    return x;
}

// Types the combinations ("Control_L+w", several joined by ",") `times` times, `gapSeconds` apart, each
// held `holdSeconds` while the display repeats its last key; into the window first given the focus (0: to
// whichever window has it). The event loop runs while a key is held, as the window takes its repeats then.
inline bool send(const QString& keys, unsigned long window, double holdSeconds = 0, int times = 1,
                 double gapSeconds = 0) {
    const XTest& x = xtest();
    if (!x.loaded)
        return false;
    void* display = x.openDisplay(nullptr);
    if (!display)
        return false;
    if (window) {
        // RevertToParent (2), CurrentTime (0).
        x.setInputFocus(display, window, 2, 0);
        x.sync(display, 0);
    }
    QList<QList<unsigned int>> combinations;
    for (const QString& combination : keys.split(QLatin1Char(','))) {
        QList<unsigned int> codes;
        for (const QString& name : combination.split(QLatin1Char('+'))) {
            const unsigned int code =
                x.keysymToKeycode(display, x.stringToKeysym(name.toLatin1().constData()));
            if (code == 0) {
                x.closeDisplay(display);
                return false;
            }
            codes << code;
        }
        combinations << codes;
    }
    for (qsizetype i = 0; i < times * combinations.size(); ++i) {
        const QList<unsigned int>& codes = combinations[i % combinations.size()];
        // The rhythm of a person's or a tool's typing, not a wait for anything: the events queue at the
        // display meanwhile, as they did while the typing program ran.
        if (i > 0 && gapSeconds > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(gapSeconds));
        for (unsigned int code : codes)
            x.fakeKeyEvent(display, code, 1, 0);
        if (holdSeconds > 0) {
            x.sync(display, 0);
            QDeadlineTimer held(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::duration<double>(holdSeconds)));
            while (!held.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            x.fakeKeyEvent(display, *code, 0, 0);
        x.sync(display, 0);
    }
    x.closeDisplay(display);
    return true;
}

// Moves the pointer to a point of the screen and clicks the button there (1 left, 3 right), as
// tests/support/x_click.py does: the display decides which window takes it.
inline bool click(int x, int y, unsigned int button) {
    const XTest& t = xtest();
    if (!t.loaded)
        return false;
    void* display = t.openDisplay(nullptr);
    if (!display)
        return false;
    // The default screen (-1), CurrentTime (0).
    t.fakeMotionEvent(display, -1, x, y, 0);
    t.sync(display, 0);
    t.fakeButtonEvent(display, button, 1, 0);
    t.sync(display, 0);
    t.fakeButtonEvent(display, button, 0, 0);
    t.sync(display, 0);
    t.closeDisplay(display);
    return true;
}

} // namespace xkeys

// Types a key combination ("Escape", "Control_L+w") on the display as the keyboard does, into one window
// (it gets the focus first: tests share the display). Gives back whether the keys were sent.
inline bool typeKeys(const QString& keys, const QWidget* window) {
    return xkeys::send(keys, window->window()->winId());
}

// Holds the keys down for `seconds` in one window, the display repeating the last as for a held key; the
// window takes its keys meanwhile.
inline bool holdKeys(const QString& keys, double seconds, const QWidget* window) {
    return xkeys::send(keys, window->window()->winId(), seconds);
}

// Types the keys `times` times into one window, `gapSeconds` apart, as a person typing quickly does.
inline bool typeKeysRepeatedly(const QString& keys, int times, double gapSeconds, const QWidget* window) {
    return xkeys::send(keys, window->window()->winId(), 0, times, gapSeconds);
}

// Types a key combination to whichever window the display gives the keys now, as a person types without
// clicking first: for what the focus is after a window went.
inline bool typeKeysToTheFocus(const QString& keys) {
    return xkeys::send(keys, 0);
}

// A real click of the left button at that point of the screen, wherever the display shows what lies there.
inline bool clickOnTheDisplay(const QPoint& at) {
    return xkeys::click(at.x(), at.y(), 1);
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
