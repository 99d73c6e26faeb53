#!/usr/bin/python3
# Prints the accessible tree of one process, read over the accessibility bus, one JSON object a line:
# {"role": ..., "name": ..., "path": ..., "showing": ..., "enabled": ..., "extents": [x, y, width, height]}
# (extents on the screen, when the node has any). Arguments: the process id, and optionally the roles of the
# windows to read (comma-separated, "alert,dialog"): only those windows are walked, which spares reading a
# main window with a whole web page in it when a test wants only its alert.
import json
import sys

import pyatspi

MAX_NODES = 20000


def walk(node, path, out):
    if node is None or len(out) >= MAX_NODES:
        return
    try:
        role = node.getRoleName()
        name = node.name or ""
        states = node.getState()
        showing = states.contains(pyatspi.STATE_SHOWING)
        enabled = states.contains(pyatspi.STATE_ENABLED)
    except Exception:
        return
    here = path + " / " + (name or role) if path else (name or role)
    node_out = {"role": role, "name": name, "path": here, "showing": bool(showing), "enabled": bool(enabled)}
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        node_out["extents"] = [box.x, box.y, box.width, box.height]
    except Exception:
        pass
    out.append(node_out)
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, here, out)


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    out = []
    for app in desktop:
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        if len(sys.argv) > 2:
            roles = sys.argv[2].split(",")
            for i in range(app.childCount):
                try:
                    window = app.getChildAtIndex(i)
                    if window is not None and window.getRoleName() in roles:
                        walk(window, app.name or "application", out)
                except Exception:
                    continue
        else:
            walk(app, "", out)
    for node in out:
        print(json.dumps(node))
    return 0 if out else 3


if __name__ == "__main__":
    sys.exit(main())
