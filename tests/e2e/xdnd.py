"""A small XDND drag source: drops files on an X window the way a Linux file
manager does, through the X server's drag-and-drop protocol (version 5):
enter, position, status, drop, the text/uri-list selection, finished."""

import time
import urllib.parse

from Xlib import X, Xatom, display
from Xlib.protocol import event

XDND_VERSION = 5


class DropFailure(Exception):
    pass


def file_uris(paths):
    return "".join("file://" + urllib.parse.quote(p) + "\r\n" for p in paths).encode()


class DragSource:
    def __init__(self):
        self.d = display.Display()
        self.atom = lambda name: self.d.intern_atom(name)
        root = self.d.screen().root
        self.window = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, event_mask=X.PropertyChangeMask)

    def close(self):
        self.window.destroy()
        self.d.close()

    def aware_window(self, window_id):
        """The window itself or the nearest ancestor that announces XdndAware."""
        w = self.d.create_resource_object("window", window_id)
        while w:
            if w.get_full_property(self.atom("XdndAware"), Xatom.ATOM):
                return w
            parent = w.query_tree().parent
            w = parent if parent and parent.id != self.d.screen().root.id else None
        raise DropFailure(f"no XdndAware window at or above {window_id:#x}")

    def send(self, target, name, data):
        message = event.ClientMessage(window=target, client_type=self.atom(name),
                                      data=(32, [self.window.id] + data + [0] * (4 - len(data))))
        target.send_event(message, event_mask=0)
        self.d.flush()

    def next_event(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.d.pending_events():
                return self.d.next_event()
            time.sleep(0.01)
        return None

    def answer_selection(self, request, payload):
        uri_list = self.atom("text/uri-list")
        prop = request.property or request.target
        ok = request.target == uri_list
        if ok:
            request.requestor.change_property(prop, uri_list, 8, payload)
        notify = event.SelectionNotify(time=request.time, requestor=request.requestor, selection=request.selection,
                                       target=request.target, property=prop if ok else X.NONE)
        request.requestor.send_event(notify)
        self.d.flush()

    def drop(self, window_id, x, y, paths, timeout=10.0):
        """Drops `paths` at root position (x, y) on the window; returns once the
        target has said it finished. Fails if it refuses or goes quiet."""
        target = self.aware_window(window_id)
        uri_list = self.atom("text/uri-list")
        self.window.set_selection_owner(self.atom("XdndSelection"), X.CurrentTime)
        self.send(target, "XdndEnter", [XDND_VERSION << 24, uri_list, 0, 0])
        self.send(target, "XdndPosition", [0, (x << 16) | y, X.CurrentTime, self.atom("XdndActionCopy")])
        dropped = False
        payload = file_uris(paths)
        while True:
            e = self.next_event(timeout)
            if e is None:
                raise DropFailure("the target went quiet" + (" after the drop" if dropped else ""))
            if e.type == X.ClientMessage and e.client_type == self.atom("XdndStatus"):
                if dropped:
                    continue
                if not e.data[1][1] & 1:
                    self.send(target, "XdndLeave", [0])
                    raise DropFailure("the target does not accept the drop")
                self.send(target, "XdndDrop", [0, X.CurrentTime])
                dropped = True
            elif e.type == X.SelectionRequest:
                self.answer_selection(e, payload)
            elif e.type == X.ClientMessage and e.client_type == self.atom("XdndFinished"):
                return


def drop_files(window_id, x, y, paths):
    source = DragSource()
    try:
        source.drop(int(window_id), x, y, paths)
    finally:
        source.close()
