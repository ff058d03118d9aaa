#!/usr/bin/python3
# Reads the window's status line the way a screen reader does: over the AT-SPI bus, from the
# accessible whose role is "status bar". Prints "ready" once it is found, then each new name of
# it, one a line, until a name starts with "Moved " (the cleanup's outcome), or with PREFIX when
# called as "until PREFIX". With "extents", prints the screen extents of the window's frame
# instead ("x y width height") and ends. With "labels", prints the name of each label of the open
# dialog, one a line, and ends.
import sys
import time

import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"


def main():
    session = dbus.SessionBus()
    address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(
        dbus_interface="org.a11y.Bus")
    bus = dbus.bus.BusConnection(address)

    def node(name, path):
        return bus.get_object(name, path, introspect=False)

    def children(name, path):
        return node(name, path).GetChildren(dbus_interface=ACCESSIBLE)

    def role_of(name, path):
        return node(name, path).GetRoleName(dbus_interface=ACCESSIBLE)

    def name_of(name, path):
        return str(node(name, path).Get(ACCESSIBLE, "Name",
                                        dbus_interface="org.freedesktop.DBus.Properties"))

    def find(name, path, depth=0):
        role = role_of(name, path)
        if role == wanted:
            return name, path
        # Tables and menus hold nothing of interest and many children.
        if role in ("table", "menu bar", "menu") or depth > 12:
            return None
        for child_name, child_path in children(name, path):
            found = find(str(child_name), str(child_path), depth + 1)
            if found:
                return found
        return None

    def labels(name, path, depth=0):
        role = role_of(name, path)
        if role == "label":
            return [name_of(name, path)]
        if role in ("table", "menu bar", "menu") or depth > 12:
            return []
        found = []
        for child_name, child_path in children(name, path):
            found += labels(str(child_name), str(child_path), depth + 1)
        return found

    mode = sys.argv[1] if len(sys.argv) > 1 else "until"
    end = sys.argv[2] if mode == "until" and len(sys.argv) > 2 else "Moved "
    wanted = {"extents": "frame", "labels": "dialog"}.get(mode, "status bar")
    status = None
    deadline = time.monotonic() + 60
    while status is None:
        if time.monotonic() > deadline:
            print("no " + wanted + " on the bus", flush=True)
            return 2
        for app_name, app_path in children("org.a11y.atspi.Registry",
                                           "/org/a11y/atspi/accessible/root"):
            try:
                status = find(str(app_name), str(app_path))
                # A dialog still joining the bus may not show its labels yet.
                if status and mode == "labels" and not any(labels(*status)):
                    status = None
            except dbus.DBusException:
                status = None
            if status:
                break
        if status is None:
            time.sleep(0.05)  # the window is still joining the bus
    if mode == "extents":
        extents = node(*status).GetExtents(dbus.UInt32(0),
                                           dbus_interface="org.a11y.atspi.Component")
        print(" ".join(str(int(value)) for value in extents), flush=True)
        return 0
    if mode == "labels":
        for text in labels(*status):
            print(text, flush=True)
        return 0
    print("ready", flush=True)
    seen = None
    while True:
        name = name_of(*status)
        if name != seen:
            print(name, flush=True)
            seen = name
        if name.startswith(end):
            return 0
        time.sleep(0.002)


sys.exit(main())
