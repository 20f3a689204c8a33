#!/usr/bin/python3
"""Prints what a screen reader learns about a running Primora, through the
AT-SPI bus: where the client area of the main window is on the screen, and
the texts of the message boxes that it shows. A test can read the running
program this way without reaching into it.

Usage: window_state.py <process id>
Prints "client <x> <y>" and one "box <text>" per message box, with line
breaks and carriage returns written as \\n and \\r.
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def escaped(text):
    return text.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n")


def children(node):
    return [node.get_child_at_index(i) for i in range(node.get_child_count())]


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        if app is None or app.get_process_id() != pid:
            continue
        for window in children(app):
            role = window.get_role()
            if role == Atspi.Role.FRAME:
                # The main window holds the menu bar and the client area.
                for part in children(window):
                    if part.get_role() != Atspi.Role.MENU_BAR:
                        place = part.get_extents(Atspi.CoordType.SCREEN)
                        print(f"client {place.x} {place.y}")
            elif role in (Atspi.Role.ALERT, Atspi.Role.DIALOG):
                for part in children(window):
                    if part.get_role() == Atspi.Role.LABEL:
                        print(f"box {escaped(part.get_name())}")


if __name__ == "__main__":
    main()
