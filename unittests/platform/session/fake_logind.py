#!/usr/bin/env python3
"""A stand-in login manager on a private system bus for the brightness tests
(the real one cannot run in a container): it owns org.freedesktop.login1 and
serves the caller's session object, whose SetBrightness appends
"<subsystem> <device> <value>" to a record file.

    fake_logind.py <bus address> <record file> <ready file> [fail]

With "fail" every SetBrightness answers an error. The ready file is written
once the name is owned."""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SESSION_INTERFACE = "org.freedesktop.login1.Session"


class Session(dbus.service.Object):
    def __init__(self, bus, record, fail):
        super().__init__(bus, "/org/freedesktop/login1/session/auto")
        self.record = record
        self.fail = fail

    @dbus.service.method(SESSION_INTERFACE, in_signature="ssu", out_signature="")
    def SetBrightness(self, subsystem, device, value):
        if self.fail:
            raise dbus.exceptions.DBusException(
                "not allowed", name="org.freedesktop.DBus.Error.AccessDenied")
        with open(self.record, "a") as out:
            out.write("%s %s %d\n" % (subsystem, device, value))


def main():
    address, record, ready = sys.argv[1:4]
    fail = len(sys.argv) > 4 and sys.argv[4] == "fail"
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    name = dbus.service.BusName("org.freedesktop.login1", bus)
    session = Session(bus, record, fail)
    with open(ready, "w") as out:
        out.write("ready\n")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
