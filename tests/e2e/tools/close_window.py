"""Sends WM_DELETE_WINDOW to an X window, as a window manager's close button does."""

import sys

from Xlib import X, display, protocol


def main() -> int:
    window_id = int(sys.argv[1], 0)
    d = display.Display()
    window = d.create_resource_object("window", window_id)
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(
        window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])
    )
    window.send_event(event, event_mask=X.NoEventMask)
    # A round trip, not just a flush: disconnecting right after the request was seen to lose it.
    d.sync()
    d.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
