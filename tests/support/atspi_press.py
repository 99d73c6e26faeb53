#!/usr/bin/python3
# Presses one item of a process's accessible tree, as a screen reader user would: the first node with the
# given role and name. Arguments: process id, role name ("menu item"), accessible name. Exit code 0 when
# pressed, 3 when no such node is listed (yet).
import sys

import pyatspi


def find(node, role, name, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if node.getRoleName() == role and node.name == name:
            return node
        count = node.childCount
    except Exception:
        return None
    for i in range(count):
        try:
            found = find(node.getChildAtIndex(i), role, name, depth + 1)
        except Exception:
            continue
        if found is not None:
            return found
    return None


def main():
    pid, role, name = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        node = find(app, role, name)
        if node is None:
            continue
        action = node.queryAction()
        index = 0
        for i in range(action.nActions):
            if action.getName(i) in ("press", "click", "activate", "Press"):
                index = i
                break
        # The press is sent once: the program may answer only after what the item does has run, later
        # than the bus waits, which is no reason to press again.
        try:
            action.doAction(index)
        except Exception:
            pass
        return 0
    return 3


if __name__ == "__main__":
    sys.exit(main())
