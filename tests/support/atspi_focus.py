#!/usr/bin/python3
# Listens as a screen reader does for what takes the keyboard in one process, and prints the accessible name
# of each object as it gains the focus, one a line ("focus <name>"; an object without a name as its role in
# brackets). A new accessible description of an object of the process prints "fence <its name>": the test
# sends such a marker to know that everything before it was heard. "ready" comes first, once listening.
# Argument: the process id. Runs until it is ended.
import sys

import pyatspi


def main():
    pid = int(sys.argv[1])

    def ours(event):
        return event.source.get_process_id() == pid

    def focused(event):
        try:
            if event.detail1 and ours(event):
                print("focus " + (event.source.name or "(" + event.source.getRoleName() + ")"), flush=True)
        except Exception:
            pass

    def fence(event):
        try:
            if ours(event):
                print("fence " + event.source.name, flush=True)
        except Exception:
            pass

    # A screen reader also follows names as they change, which keeps its copy of each name current.
    pyatspi.Registry.registerEventListener(lambda event: None, "object:property-change:accessible-name")
    pyatspi.Registry.registerEventListener(focused, "object:state-changed:focused")
    pyatspi.Registry.registerEventListener(fence, "object:property-change:accessible-description")
    print("ready", flush=True)
    pyatspi.Registry.start()


if __name__ == "__main__":
    sys.exit(main())
