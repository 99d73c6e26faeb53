#!/usr/bin/python3
# Prints the accessible tree of one process, read over the accessibility bus, one JSON object a line:
# {"role": ..., "name": ..., "path": ..., "showing": ..., "enabled": ..., "extents": [x, y, width, height]}
# (extents on the screen, when the node has any). Argument: the process id.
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
        walk(app, "", out)
    for node in out:
        print(json.dumps(node))
    return 0 if out else 3


if __name__ == "__main__":
    sys.exit(main())
