#!/usr/bin/python3
"""The monitor as a screen reader meets it, end to end over AT-SPI.

Runs inside its own D-Bus session (dbus-run-session) on a throwaway desktop (virtual_desktop.py):
the demo pipeline, then the monitor with Qt's AT-SPI bridge on. Walks the accessibility tree as
Orca would, types the endpoint and the token into the fields it finds by name, presses "Connect
secure stream" through the AT-SPI action interface and listens for what the monitor announces (its
notifications being shown); then disconnects, forgets the token and runs a validation the same way.

usage: dbus-run-session -- screen_reader_test.py --monitor PATH --tool PATH
"""
import argparse
import re
import sys
import time

from virtual_desktop import check, frame_status_repeats, run, wait_until


# ---- reading the tree as a screen reader does ------------------------------------------------

def on_page(node):
    """Shown on the page: showing now, or laid out further down the page. Qt reports the nodes a
    scrolled-out part of the page holds as neither visible nor showing, but keeps their extents;
    a hidden item has neither."""
    import pyatspi
    if node.getState().contains(pyatspi.STATE_VISIBLE):
        return True
    try:
        # What a node offers is cached from when it was first met, perhaps while hidden.
        node.clear_cache()
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except Exception:
        return False
    return extents.width > 0 and extents.height > 0


def walk(node, shown_only=True):
    """The nodes under `node` in reading order (depth first, document order)."""
    out = []

    def visit(current):
        try:
            if shown_only and not on_page(current):
                return
        except Exception:
            return
        out.append(current)
        for i in range(current.childCount):
            child = current.getChildAtIndex(i)
            if child is not None:
                visit(child)

    visit(node)
    return out


def names(nodes):
    return [node.name or "" for node in nodes]


def find(application, name, role=None, shown_only=True):
    for node in walk(application, shown_only):
        if node.name == name and (role is None or node.getRoleName() == role):
            return node
    return None


def act(node, name):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            return action.doAction(i)
    return False


def press(node):
    return act(node, "Press")


def type_into(field, text):
    """Focuses the field through its SetFocus action and types on the virtual keyboard. The display
    has no window manager, so the keyboard follows the pointer: it rests on the field first."""
    import pyatspi
    action = field.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "SetFocus":
            action.doAction(i)
    check(wait_until(lambda: field.getState().contains(pyatspi.STATE_FOCUSED), 5), field.name + " takes the focus")
    # Taking the focus scrolled the field into view.
    check(wait_until(lambda: field.getState().contains(pyatspi.STATE_SHOWING), 5), field.name + " is scrolled into view")
    extents = field.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(extents.x + extents.width // 2, extents.y + extents.height // 2, "abs")
    time.sleep(0.2)
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)


def text_of(node):
    try:
        return node.queryText().getText(0, -1)
    except NotImplementedError:
        return ""


class Announcements:
    """What the monitor announces, as a screen reader hears it wherever the focus is: a
    notification being shown, read by its name."""

    def __init__(self):
        import pyatspi
        self.heard = []
        pyatspi.Registry.registerEventListener(self.on_event, "object:state-changed:showing")

    def on_event(self, event):
        import pyatspi
        if not event.detail1:
            return
        try:
            if event.source.getRole() == pyatspi.ROLE_NOTIFICATION:
                # Read from the monitor, not from what this client cached of the node before.
                event.source.clear_cache()
                self.heard.append(event.source.name or "")
        except Exception:
            pass  # an item shown and gone again before the event was read

    def pump(self, seconds):
        from gi.repository import GLib
        end = time.time() + seconds
        context = GLib.MainContext.default()
        while time.time() < end:
            while context.pending():
                context.iteration(False)
            time.sleep(0.02)

    def wait_for(self, matches, seconds):
        """Pumps events until something heard matches (a text, or a test of one)."""
        test = matches if callable(matches) else (lambda name: name == matches)
        end = time.time() + seconds
        while time.time() < end:
            self.pump(0.1)
            if any(test(name) for name in self.heard):
                return True
        return False


class TextChanges:
    """The texts that `object:text-changed` events of nodes of one role carry."""

    def __init__(self, role):
        import pyatspi
        self.role = role
        self.texts = []
        pyatspi.Registry.registerEventListener(self.on_event, "object:text-changed")

    def on_event(self, event):
        try:
            if event.source.getRole() == self.role:
                self.texts.append(str(event.any_data))
        except Exception:
            pass


def in_order(sequence, expected):
    position = 0
    for name in sequence:
        if position < len(expected) and name == expected[position]:
            position += 1
    return position == len(expected)


def exercise(desktop_session, monitor, tool):
    import pyatspi
    endpoint_text, token_text = desktop_session.start_pipeline(tool)
    desktop_session.start_monitor(monitor)
    desktop = pyatspi.Registry.getDesktop(0)

    def application():
        for i in range(desktop.childCount):
            candidate = desktop.getChildAtIndex(i)
            if candidate is not None and candidate.name == "skelda-nlos-monitor" and candidate.childCount > 0:
                return candidate
        return None

    app = wait_until(application, 30, 0.5)
    if not check(app is not None, "the monitor is on the accessibility bus"):
        return
    announcements = Announcements()
    wait_until(lambda: find(app, "Connect secure stream"), 15, 0.5)

    # Every text a sighted user reads is there by its text, in reading order; groups stay one node.
    read = names(walk(app))
    reading_order = [
        "SKELDA / MOBILE FIELD LAB", "DISCONNECTED", "NLOS FIELD MONITOR",
        "Review authenticated evidence, sensor provenance, and privacy controls in one fail closed instrument.",
        "STREAM, OFFLINE", "EVIDENCE, NONE", "PRIVACY GUARD ACTIVE, FAIL CLOSED",
        "01 / EVIDENCE", "Current signal state", "DISCONNECTED",
        "Disconnected; no track evidence is displayed.",
        "02 / SPATIAL", "Hidden target hypotheses", "Spatial visualization",
        "Only validated, fresh tracks are shown. Uncertainty rings represent the reported position covariance.",
        "Plan view with 0 gated hidden target hypotheses", "NO DISPLAYABLE TRACKS",
        "04 / DEVICE", "Visible depth validation", "DIRECT_DEPTH", "READY", "Start 45 second validation",
        "05 / TRANSPORT", "Authenticated stream", "SECURE ENDPOINT", "Secure WebSocket endpoint",
        "PAIRING TOKEN", "Pairing token", "Connect secure stream",
        "05 / STREAM HEALTH", "Stream health", "Frames accepted, 0", "Frames rejected, 0", "Last rejection, none",
        "Frames per second, 0.0", "Capture \u2192 shown, no frame yet", "Session time left, no session",
        "06 / CAPABILITY", "Raw photon histograms, unavailable",
        "07 / BOUNDARY", "Interpretation boundary",
        "Unknown, stale, malformed, replayed, oversized, or unauthenticated input is hidden by default.",
        "EVIDENCE LEGEND, VERIFIED, UNVERIFIED, SYNTHETIC, A label describes evidence provenance, not certainty "
        "about the physical world.",
    ]
    check(in_order(read, reading_order), "the page reads in order: " + " | ".join(read))
    status = find(app, "Disconnected; no track evidence is displayed.")
    check(status is not None and status.getRoleName() == "label", "the status line is a label")
    check(read.count("PRIVACY GUARD ACTIVE") == 0, "the privacy strip is one element")
    # Each line of the stream-health card is one label; its label and value are not met apart.
    health_line = find(app, "Frames accepted, 0")
    check(health_line is not None and health_line.getRoleName() == "label", "a stream-health line is one label")
    check(read.count("Frames accepted") == 0 and read.count("no session") == 0,
          "the stream-health texts are met only as their lines")
    # Hidden controls are not offered.
    for hidden in ("Disconnect", "Forget stored token", "Cancel validation", "Open the visual explainer",
                   "Test guide and feedback", "Open issue 1690 to submit feedback", "Share diagnostic JSON"):
        check(hidden not in read, hidden + " is not offered while hidden")
    # About (the header's link, or F1): a dialog that reads the version and each bundled part's
    # licence, closed again by its Close button.
    about_link = find(app, "About Skelda NLOS", "push button")
    if check(about_link is not None, "the About link is offered") and check(press(about_link), "Press on About"):
        dialog = wait_until(lambda: find(app, "About Skelda NLOS", "dialog"), 10, 0.2)
        if check(dialog is not None, "About opens as a dialog"):
            about_read = names(walk(dialog))
            check(any(re.match(r"^Version \d+\.\d+\.\d+", name) for name in about_read),
                  "About reads the version: " + " | ".join(about_read))
            check(in_order(about_read, ["Skelda NLOS", "Outfit, font, SIL Open Font License 1.1",
                                        "JetBrains Mono, font, SIL Open Font License 1.1",
                                        "Material Symbols, icons, Apache License 2.0", "Close"]),
                  "About reads each bundled part with its licence: " + " | ".join(about_read))
            close = find(dialog, "Close", "push button")
            check(close is not None and press(close), "Press on Close is accepted")
            check(wait_until(lambda: find(app, "About Skelda NLOS", "dialog") is None, 5, 0.2), "About closes")

    token = find(app, "Pairing token", "password text")
    endpoint = find(app, "Secure WebSocket endpoint", "text")
    if not check(token is not None and endpoint is not None, "both fields are there by name"):
        return

    # Typing and pressing as a screen-reader user does.
    type_into(endpoint, endpoint_text)
    check(wait_until(lambda: text_of(endpoint) == endpoint_text, 10), "the endpoint was typed: " + text_of(endpoint))
    token_changes = TextChanges(pyatspi.ROLE_PASSWORD_TEXT)
    type_into(token, token_text)
    check(wait_until(lambda: len(text_of(token)) == len(token_text), 10), "the token was typed")
    check(token_text not in text_of(token) and token_text not in (token.name or ""),
          "the token never reaches the accessibility bus: " + repr(text_of(token)))
    check(press(find(app, "Connect secure stream", "push button")), "Press on connect is accepted")
    # A started connection empties the field; what its change events carry is the mask alone.
    check(wait_until(lambda: announcements.pump(0.05) or text_of(token) == "", 15), "the token field is emptied")
    announcements.pump(0.5)
    check(token_changes.texts and all(set(text) <= {"\u25cf"} for text in token_changes.texts),
          "the token field's changes carry only its mask: %r" % token_changes.texts)
    # Each status is announced as it comes, and a frame's status once, not again for every frame.
    frame_status = re.compile(r"^Validated frame \d+ with 3 displayable track\(s\)\.$")
    check(announcements.wait_for("SYNTHETIC, L0_SYNTHETIC", 20),
          "the first frame's evidence is announced; heard: " + " | ".join(announcements.heard))
    check(in_order(announcements.heard, ["Opening authenticated secure stream\u2026",
                                         "Secure stream connected; waiting for validated evidence."]),
          "the connection statuses are announced in order; heard: " + " | ".join(announcements.heard))
    check(any(frame_status.match(name) for name in announcements.heard) and
          not frame_status_repeats(announcements.heard),
          "the frame status is announced once per change; heard: " + " | ".join(announcements.heard))
    status_line = wait_until(lambda: [n for n in walk(app) if frame_status.match(n.name or "")], 10, 0.2)
    check(bool(status_line) and status_line[0].getRoleName() == "label", "the status line reads the frame")
    check(wait_until(lambda: find(app, "SYNTHETIC", "label"), 15, 0.5), "a synthetic frame is shown")
    accepted = re.compile(r"^Frames accepted, [1-9]\d*$")
    check(wait_until(lambda: [n for n in walk(app) if accepted.match(n.name or "")], 10, 0.2),
          "the stream-health card counts the accepted frames")
    check(find(app, "Connect secure stream", "push button") is None and
          find(app, "Reconnect secure stream", "push button") is not None,
          "Connect gives way to Disconnect, with Reconnect beside it")

    disconnect = find(app, "Disconnect", "push button")
    if check(disconnect is not None, "Disconnect is offered while streaming"):
        check(press(disconnect), "Press on disconnect is accepted")
        check(announcements.wait_for("Disconnected; all tracks are hidden.", 10),
              "the disconnected status is announced")
        check(wait_until(lambda: find(app, "Disconnect", "push button") is None, 5, 0.2),
              "Disconnect is withdrawn again")

    # The typed token went to the keyring; forgetting it is a press away.
    forget = wait_until(lambda: find(app, "Forget stored token", "push button"), 5, 0.2)
    if check(forget is not None, "Forget stored token is offered while a token is stored"):
        check(press(forget), "Press on forget is accepted")
        check(announcements.wait_for(lambda name: name.startswith("Pairing token removed from"), 10),
              "the removal is announced")
        check(wait_until(lambda: find(app, "Forget stored token", "push button") is None, 5, 0.2),
              "Forget stored token is withdrawn")

    # A validation run (this machine has no depth camera: it fails at once and says why); its state
    # word and its reason are announced, then consent, preparation and the file's path, all through
    # AT-SPI.
    start = find(app, "Start 45 second validation", "push button")
    if check(start is not None, "the validation start is offered"):
        press(start)
        check(announcements.wait_for("FAILED", 10), "the run's state word is announced")
        check(announcements.wait_for(lambda name: name.startswith("No depth camera found."), 10),
              "the run's failure is announced; heard: " + " | ".join(announcements.heard))
        consent = wait_until(lambda: find(app, "I choose to export aggregate diagnostics", "check box"), 10, 0.2)
        prepare = find(app, "Prepare local JSON", "push button")
        if check(consent is not None and prepare is not None, "consent and preparation are offered"):
            check(act(consent, "Toggle"), "Toggle on the consent switch is accepted")
            check(wait_until(lambda: consent.getState().contains(pyatspi.STATE_CHECKED), 5, 0.1),
                  "the consent switch reads checked")
            check(press(prepare), "Press on prepare is accepted")
            path = wait_until(lambda: [n for n in walk(app) if re.match(r"^/.*/skelda-visible-depth-[0-9a-f-]+\.json$",
                                                                          n.name or "")], 10, 0.2)
            check(bool(path), "the prepared file's path is read out")
            check(find(app, "Share diagnostic JSON", "push button") is not None, "sharing is offered")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--monitor", required=True)
    parser.add_argument("--tool", required=True)
    args = parser.parse_args()
    return run(lambda desktop_session: exercise(desktop_session, args.monitor, args.tool))


if __name__ == "__main__":
    sys.exit(main())
