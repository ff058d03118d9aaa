#!/usr/bin/python3
# Reads the window's status line the way a screen reader does: over the AT-SPI bus, from the
# accessible whose role is "status bar". Prints "ready" once it is found, then each new name of
# it, one a line, until a name starts with "Moved " (the cleanup's outcome). With "extents", prints
# the screen extents of the window's frame instead ("x y width height") and ends.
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

    def find(name, path, depth=0):
        role = node(name, path).GetRoleName(dbus_interface=ACCESSIBLE)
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

    wanted = "frame" if sys.argv[1:] == ["extents"] else "status bar"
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
            except dbus.DBusException:
                status = None
            if status:
                break
        if status is None:
            time.sleep(0.05)  # the window is still joining the bus
    if wanted == "frame":
        extents = node(*status).GetExtents(dbus.UInt32(0),
                                           dbus_interface="org.a11y.atspi.Component")
        print(" ".join(str(int(value)) for value in extents), flush=True)
        return 0
    print("ready", flush=True)
    seen = None
    while True:
        name = str(node(*status).Get(ACCESSIBLE, "Name",
                                     dbus_interface="org.freedesktop.DBus.Properties"))
        if name != seen:
            print(name, flush=True)
            seen = name
        if name.startswith("Moved "):
            return 0
        time.sleep(0.002)


sys.exit(main())
