"""A minimal notification area for the desktop tests (python3-xlib, run by the system
python): owns the system-tray selection of screen 0, accepts dock requests, embeds each
icon in its own window and reports on standard output:

  ready                 the selection is owned
  docked WINDOW         an icon asked to dock and was embedded
  gone WINDOW           that icon's window was destroyed or left
"""

import sys

from Xlib import X, display
from Xlib.protocol import event

SYSTEM_TRAY_REQUEST_DOCK = 0
XEMBED_EMBEDDED_NOTIFY = 0


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def main():
    d = display.Display()
    screen = d.screen()
    root = screen.root
    selection = d.intern_atom("_NET_SYSTEM_TRAY_S%d" % d.get_default_screen())
    opcode = d.intern_atom("_NET_SYSTEM_TRAY_OPCODE")
    manager = d.intern_atom("MANAGER")
    xembed = d.intern_atom("_XEMBED")
    owner = root.create_window(0, 0, 200, 64, 0, screen.root_depth,
                               event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
    owner.change_property(d.intern_atom("_NET_SYSTEM_TRAY_ORIENTATION"), d.intern_atom("CARDINAL"), 32, [0])
    owner.map()
    owner.set_selection_owner(selection, X.CurrentTime)
    d.sync()
    if d.get_selection_owner(selection) != owner:
        say("failed")
        return 1
    root.send_event(event.ClientMessage(window=root, client_type=manager,
                                        data=(32, [X.CurrentTime, selection, owner.id, 0, 0])),
                    event_mask=X.StructureNotifyMask)
    d.flush()
    say("ready")
    icons = {}
    while True:
        e = d.next_event()
        if e.type == X.ClientMessage and e.client_type == opcode:
            data = e.data[1]
            if data[1] != SYSTEM_TRAY_REQUEST_DOCK:
                continue
            icon = d.create_resource_object("window", data[2])
            x = 40 * len(icons)
            try:
                icon.change_attributes(event_mask=X.StructureNotifyMask)
                icon.reparent(owner, x, 0)
                icon.configure(width=32, height=32)
                icon.map()
                icon.send_event(event.ClientMessage(window=icon, client_type=xembed,
                                                    data=(32, [X.CurrentTime, XEMBED_EMBEDDED_NOTIFY, 0,
                                                               owner.id, 0])))
                d.sync()
            except Exception as exc:  # the icon went away meanwhile
                say("error %s" % exc)
                continue
            icons[icon.id] = x
            say("docked %d" % icon.id)
        elif e.type == X.DestroyNotify and e.window.id in icons:
            del icons[e.window.id]
            say("gone %d" % e.window.id)
        elif e.type == X.ReparentNotify and e.window.id in icons and e.parent.id != owner.id:
            del icons[e.window.id]
            say("gone %d" % e.window.id)


def close(window_id):
    """Asks window_id to close, as a window manager's close button does."""
    d = display.Display()
    window = d.create_resource_object("window", window_id)
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    window.send_event(event.ClientMessage(window=window, client_type=protocols,
                                          data=(32, [delete, X.CurrentTime, 0, 0, 0])))
    d.sync()
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "close":
        sys.exit(close(int(sys.argv[2], 0)))
    sys.exit(main())
