#!/usr/bin/python3
# Types a key combination on the display as the keyboard would (XTEST), to whichever window has the focus.
# Arguments: keys joined by "+", X key names ("Control_L+q", "Escape", "Right"); optionally a window id to
# give the focus to first (tests share one display: another test's window may hold it); optionally the
# seconds to hold the keys down, while the display repeats the last as a held key does; optionally how many
# times to type them and the seconds between two. Several combinations joined by "," ("Return,Tab") are
# typed one after the other, the same seconds apart. Exit code 0 when sent.
import ctypes
import sys
import time


def main():
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        return 2
    if len(sys.argv) > 2:
        # RevertToParent (2), CurrentTime (0).
        x11.XSetInputFocus(display, int(sys.argv[2], 0), 2, 0)
        x11.XSync(display, 0)
    combinations = []
    for combination in sys.argv[1].split(","):
        codes = []
        for name in combination.split("+"):
            code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
            if code == 0:
                return 3
            codes.append(code)
        combinations.append(codes)
    hold = float(sys.argv[3]) if len(sys.argv) > 3 else 0
    times = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    gap = float(sys.argv[5]) if len(sys.argv) > 5 else 0
    for time_ in range(times * len(combinations)):
        codes = combinations[time_ % len(combinations)]
        if time_ > 0 and gap > 0:
            time.sleep(gap)
        for code in codes:
            xtst.XTestFakeKeyEvent(display, code, 1, 0)
        if hold > 0:
            x11.XSync(display, 0)
            time.sleep(hold)
        for code in reversed(codes):
            xtst.XTestFakeKeyEvent(display, code, 0, 0)
        x11.XSync(display, 0)
    x11.XCloseDisplay(display)
    return 0


if __name__ == "__main__":
    sys.exit(main())
