#!/usr/bin/python3
"""The program's window read over the real accessibility bus, as a screen
reader reads it, with no reader: a list of the whole range's row count, and
the limit box. Run in a session (tools/with_session.sh) with a session bus of
its own (dbus-run-session).

Usage: test_atspi.py <accessible_window program>
Each call must answer at once: a client that walked the rows would wait for
hours, so the bound is far above what a loaded machine takes, and the
slowest answer is printed. Exits 77 (skipped) where the bus cannot be had;
where CI is set, that is a failure.
"""
import os
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# GetTextAtOffset is what readers still call, though libatspi deprecates it.
warnings.simplefilter("ignore", DeprecationWarning)

# The primes 2..2147483647, and the largest of them.
WHOLE_RANGE = 105097565
LARGEST = "2147483647"
# An answer slower than this counts as a hang.
ANSWER_BOUND = 1.0
# Rows visited one by one, as a client that reads them all would.
VISITED_ROWS = 20000
# What visiting them may add to the program's memory.
GROWTH_BOUND = 10 << 20

failures = []
slowest = [0.0, ""]


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}")


def timed(what, call, *args):
    """Calls the AT-SPI function and checks that it answers in time."""
    start = time.monotonic()
    result = call(*args)
    took = time.monotonic() - start
    if took > slowest[0]:
        slowest[:] = [took, what]
    check(took < ANSWER_BOUND, f"{what} took {took:.3f} s")
    return result


def pump(seconds):
    """Lets events from the bus arrive for that long."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.01)


def find(node, role, name, depth=0):
    """The first node of that role and name, looking no further than the
    first few children at each level: the list's rows are not walked."""
    if node is None or depth > 8:
        return None
    if node.get_role() == role and node.get_name() == name:
        return node
    for index in range(min(node.get_child_count(), 20)):
        found = find(node.get_child_at_index(index), role, name, depth + 1)
        if found:
            return found
    return None


def resident_bytes(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def key(*names):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *names], check=True)
    pump(0.5)


def check_limit_box(box):
    for limit in ("2", "100", LARGEST):
        timed("SetTextContents", Atspi.EditableText.set_text_contents, box, limit)
        count = timed("GetCharacterCount", Atspi.Text.get_character_count, box)
        check(count == len(limit), f"{limit}: {count} characters")
        for offset in range(len(limit) + 1):
            line = timed("GetTextAtOffset", Atspi.Text.get_text_at_offset, box, offset,
                         Atspi.TextBoundaryType.LINE_START)
            check(line.content == limit, f"{limit}: line at {offset} is {line.content!r}")
            # What a reader reads a line by: its runs must cover it whole,
            # also at the caret's place after the last character.
            run = timed("GetAttributeRun", Atspi.Text.get_attribute_run, box, offset, False)
            check(run.start_offset == 0 and run.end_offset == len(limit),
                  f"{limit}: attribute run {run.start_offset}..{run.end_offset}")
            try:
                string = timed("GetStringAtOffset", Atspi.Text.get_string_at_offset, box, offset,
                               Atspi.TextGranularity.LINE)
            except GLib.Error as error:
                # Qt's bridge before 6.5 offers no such call; a reader falls
                # back to GetTextAtOffset there.
                if "No such object path" not in error.message or not qt_before(6, 5):
                    check(False, f"{limit}: GetStringAtOffset: {error.message}")
                continue
            check(string.content == limit, f"{limit}: string at {offset} is {string.content!r}")
        check_character_boxes(box, limit)


def check_character_boxes(box, limit):
    """Each character's box as a magnifier and a reader under the mouse are
    told it: not empty, each starting where the one before ends, inside the
    box, and a point at either edge answering that character."""
    screen = Atspi.CoordType.SCREEN
    outline = box.get_extents(screen)
    previous = None
    for offset in range(len(limit)):
        extents = timed("GetCharacterExtents", Atspi.Text.get_character_extents, box, offset, screen)
        check(extents.width > 0 and extents.height > 0,
              f"{limit}: character {offset} is {extents.width}x{extents.height}")
        check(outline.x <= extents.x and extents.x + extents.width <= outline.x + outline.width,
              f"{limit}: character {offset} lies outside the box")
        if previous is not None:
            check(extents.x == previous.x + previous.width,
                  f"{limit}: character {offset} starts at {extents.x}, not where {offset - 1} ends")
        middle = extents.y + extents.height // 2
        for x in (extents.x, extents.x + extents.width - 1):
            at = timed("GetOffsetAtPoint", Atspi.Text.get_offset_at_point, box, x, middle, screen)
            check(at == offset, f"{limit}: the point {x},{middle} answers {at}, not {offset}")
        previous = extents


def qt_before(major, minor):
    version = os.environ.get("PRIMORA_QT_VERSION", "6.4").split(".")
    return tuple(int(part) for part in version[:2]) < (major, minor)


def reviewed_rows(items):
    """The rows that a reader reviewing the screen reads, as Orca finds them:
    in a list with Table and Selection, the rows from the cell at its top left
    corner to the one at its bottom right; in any other, its children that
    are showing."""
    screen = Atspi.CoordType.SCREEN
    if items.get_table_iface() is not None and items.get_selection_iface() is not None:
        box = items.get_extents(screen)
        corners = [timed("GetAccessibleAtPoint", items.get_accessible_at_point, x, y, screen)
                   for x, y in ((box.x + 1, box.y + 1),
                                (box.x + box.width - 1, box.y + box.height - 1))]
        if any(corner is None or corner.get_role() != Atspi.Role.TABLE_CELL
               for corner in corners):
            return []
        first, last = (Atspi.Table.get_row_at_index(items, corner.get_index_in_parent())
                       for corner in corners)
        return [Atspi.Table.get_accessible_at(items, row, 0).get_name()
                for row in range(first, last + 1)]
    children = (timed("GetChildAtIndex", items.get_child_at_index, index)
                for index in range(timed("GetChildCount", items.get_child_count)))
    return [child.get_name() for child in children
            if child.get_state_set().contains(Atspi.StateType.SHOWING)]


def check_list(app_pid, items):
    # Built with a Qt before 6.8, the list is a table of cells; from 6.8 a
    # list of items. Either way its children are the rows on screen and the
    # current one.
    row_role = Atspi.Role.TABLE_CELL if qt_before(6, 8) else Atspi.Role.LIST_ITEM
    table = items.get_table_iface()
    check(table is not None, "the list offers no table interface")
    if table is None:
        return
    check(timed("NRows", Atspi.Table.get_n_rows, items) == WHOLE_RANGE, "row count")
    check(timed("NColumns", Atspi.Table.get_n_columns, items) == 1, "column count")
    count = timed("GetChildCount", items.get_child_count)
    check(0 < count < 100, f"{count} children, not the rows on screen")
    check(timed("GetSelectedRows", Atspi.Table.get_selected_rows, items) == [],
          "a row is selected before any is chosen")
    last = timed("GetAccessibleAt", Atspi.Table.get_accessible_at, items, WHOLE_RANGE - 1, 0)
    check(last.get_name() == LARGEST, f"the last row is {last.get_name()!r}")
    check(last.get_role() == row_role, f"the last row is a {last.get_role().value_nick}")
    if not qt_before(6, 8):
        attributes = timed("GetAttributes", items.get_attributes)
        check(attributes.get("setsize") == str(WHOLE_RANGE), f"the list's attributes {attributes}")
        attributes = timed("GetAttributes", last.get_attributes)
        check(attributes.get("posinset") == str(WHOLE_RANGE)
              and attributes.get("setsize") == str(WHOLE_RANGE),
              f"the last row's attributes {attributes}")

    # Into the list, to its end, out and back: the last focus event names
    # the current row.
    focused = []
    listener = Atspi.EventListener.new(
        lambda event: event.detail1 and focused.append(event.source))
    listener.register("object:state-changed:focused")
    key("Tab", "Tab")
    key("End")
    pump(1)
    selected = timed("GetSelectedRows", Atspi.Table.get_selected_rows, items)
    check(selected == [WHOLE_RANGE - 1], f"selected rows {selected}")
    key("shift+Tab")
    focused.clear()
    key("Tab")
    pump(1)
    check(focused and focused[-1].get_role() == row_role
          and focused[-1].get_name() == LARGEST,
          f"focus ends on {[(f.get_role().value_nick, f.get_name()) for f in focused]}")
    listener.deregister("object:state-changed:focused")
    if not focused:
        return
    current = focused[-1]
    # The current row among the children, where a reader asks for its place.
    index = timed("GetIndexInParent", current.get_index_in_parent)
    check(index >= 0 and items.get_child_at_index(index).get_name() == LARGEST,
          f"the current row is child {index}")
    check(timed("GetRowAtIndex", Atspi.Table.get_row_at_index, items, index) == WHOLE_RANGE - 1,
          "the current row's row")
    # Reviewed, the screen shows the list's last rows, down to the current.
    reviewed = reviewed_rows(items)
    check(0 < len(reviewed) < 100 and reviewed[-1] == LARGEST,
          f"a reader reviewing the screen reads the rows {reviewed}")

    # A reader that has been given the current row keeps it, however many
    # other rows it asks for meanwhile.
    for row in range(2000):
        other = Atspi.Table.get_accessible_at(items, row, 0)
        other.get_name()
        other.clear_cache()
    current.clear_cache()
    try:
        check(current.get_name() == LARGEST, "the current row's name after 2000 other rows")
    except GLib.Error as error:
        check(False, f"the current row is gone after 2000 other rows: {error.message}")

    # Rows visited one by one through the table, as a client that reads them
    # all would.
    def row_at(row):
        return Atspi.Table.get_accessible_at(items, row, 0)
    before = resident_bytes(app_pid)
    start = time.monotonic()
    for row in range(WHOLE_RANGE - VISITED_ROWS, WHOLE_RANGE):
        child = timed("GetAccessibleAt", row_at, row)
        child.get_name()
        child.get_state_set()
        # A fresh object per row: the client's cache would grow otherwise.
        child.clear_cache()
    took = time.monotonic() - start
    growth = resident_bytes(app_pid) - before
    print(f"{VISITED_ROWS} rows visited in {took:.1f} s; the program grew by {growth} bytes")
    check(growth < GROWTH_BOUND, f"the program grew by {growth} bytes")


def main():
    program = sys.argv[1]
    desktop = Atspi.get_desktop(0)
    try:
        desktop.get_child_count()
    except GLib.Error as error:
        print(f"skipped: the accessibility bus does not answer: {error.message}")
        return 1 if os.environ.get("CI") else 77
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    window = subprocess.Popen([program, str(WHOLE_RANGE)], env=environment)
    try:
        app = None
        # Filling the list takes some seconds.
        deadline = time.monotonic() + 300
        while app is None and time.monotonic() < deadline:
            for index in range(desktop.get_child_count()):
                child = desktop.get_child_at_index(index)
                if child is not None and child.get_process_id() == window.pid:
                    app = child
            pump(0.2)
        if app is None:
            print("FAIL: the window never came onto the accessibility bus")
            return 1
        box = items = None
        while (box is None or items is None) and time.monotonic() < deadline:
            box = find(app, Atspi.Role.TEXT, "Till")
            items = find(app, Atspi.Role.TABLE if qt_before(6, 8) else Atspi.Role.LIST,
                         "Prime numbers")
            pump(0.2)
        check(box is not None and items is not None, "the limit box and the list are there")
        if box is not None and items is not None:
            check_limit_box(box)
            check_list(window.pid, items)
    finally:
        window.kill()
        window.wait()
    print(f"slowest answer: {slowest[0] * 1000:.1f} ms ({slowest[1]})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
