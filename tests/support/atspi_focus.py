#!/usr/bin/python3
# Listens as a screen reader does for what takes the keyboard in one process, and prints the accessible name
# of each object as it gains the focus, one a line ("ready" first, once listening). Argument: the process id.
# Runs until it is ended.
import sys

import pyatspi


def main():
    pid = int(sys.argv[1])

    def focused(event):
        try:
            if not event.detail1 or event.source.get_process_id() != pid:
                return
            print(event.source.name or "(" + event.source.getRoleName() + ")", flush=True)
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(focused, "object:state-changed:focused")
    print("ready", flush=True)
    pyatspi.Registry.start()


if __name__ == "__main__":
    sys.exit(main())
