#!/usr/bin/python3
"""The monitor as a screen reader meets it, end to end over AT-SPI.

Runs inside its own D-Bus session (dbus-run-session): starts a virtual display (Xvfb), the
accessibility bus, a throwaway unlocked keyring and the demo pipeline (skelda-nlos simulate, its
CA trusted only in a throwaway data folder), then the monitor with Qt's AT-SPI bridge on. Walks the
accessibility tree as Orca would, types the endpoint and the token into the fields it finds by
name, presses "Connect secure stream" through the AT-SPI action interface and listens for the
status the monitor then announces; then disconnects the same way.

usage: dbus-run-session -- screen_reader_test.py --monitor PATH --tool PATH
"""
import argparse
import base64
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)
    return condition


def wait_until(condition, seconds, step=0.1):
    end = time.time() + seconds
    while time.time() < end:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


class Processes:
    """Everything started here, stopped in reverse order."""

    def __init__(self):
        self.started = []

    def start(self, argv, **kwargs):
        process = subprocess.Popen(argv, **kwargs)
        self.started.append(process)
        return process

    def stop(self):
        for process in reversed(self.started):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in reversed(self.started):
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def start_display(processes, work):
    read_end, write_end = os.pipe()
    processes.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                    pass_fds=(write_end,), stderr=open(os.path.join(work, "xvfb.log"), "w"))
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + number


def dbus_name_owned(name):
    result = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                            capture_output=True, text=True, timeout=5)
    return "boolean true" in result.stdout


def start_keyring(processes, work):
    home = os.path.join(work, "home")
    os.mkdir(home, 0o700)
    environment = dict(os.environ, HOME=home)
    keyring = processes.start(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(work, "keyring.log"), "w"), env=environment)
    keyring.stdin.write(base64.b64encode(os.urandom(24)))
    keyring.stdin.close()
    if not wait_until(lambda: dbus_name_owned("org.freedesktop.secrets"), 10):
        raise RuntimeError("the keyring did not start")


def start_pipeline(processes, work, tool):
    out_path = os.path.join(work, "simulate.out")
    processes.start([tool, "simulate", "--dir", os.path.join(work, "sim")], stdout=open(out_path, "w"),
                    stderr=open(os.path.join(work, "simulate.log"), "w"))

    def values():
        lines = open(out_path).read().splitlines()
        found = {}
        for line in lines:
            for key in ("CA certificate", "Endpoint", "Pairing token"):
                if line.startswith(key + ": "):
                    found[key] = line[len(key) + 2:]
        return found if len(found) == 3 else None

    found = wait_until(values, 30)
    if not found:
        raise RuntimeError("the demo pipeline did not start: " + open(os.path.join(work, "simulate.log")).read())
    subprocess.run([tool, "trust", "add", found["CA certificate"]], check=True, stdout=subprocess.DEVNULL)
    return found["Endpoint"], found["Pairing token"]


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
    """Name changes the monitor reports, as Orca hears them."""

    def __init__(self):
        import pyatspi
        self.heard = []
        pyatspi.Registry.registerEventListener(self.on_event, "object:property-change:accessible-name")

    def on_event(self, event):
        # The name the event carried: the node may have changed again since.
        self.heard.append(str(event.source_name or ""))

    def pump(self, seconds):
        from gi.repository import GLib
        end = time.time() + seconds
        context = GLib.MainContext.default()
        while time.time() < end:
            while context.pending():
                context.iteration(False)
            time.sleep(0.02)

    def wait_for(self, name, seconds):
        end = time.time() + seconds
        while time.time() < end:
            self.pump(0.1)
            if name in self.heard:
                return True
        return False


def in_order(sequence, expected):
    position = 0
    for name in sequence:
        if position < len(expected) and name == expected[position]:
            position += 1
    return position == len(expected)


def exercise(monitor_pid):
    import pyatspi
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
    # Hidden controls are not offered.
    for hidden in ("Disconnect", "Forget stored token", "Cancel validation", "Open the visual explainer",
                   "Test guide and feedback", "Open issue 1690 to submit feedback", "Share diagnostic JSON"):
        check(hidden not in read, hidden + " is not offered while hidden")
    token = find(app, "Pairing token", "password text")
    endpoint = find(app, "Secure WebSocket endpoint", "text")
    if not check(token is not None and endpoint is not None, "both fields are there by name"):
        return

    # Typing and pressing as a screen-reader user does.
    endpoint_text, token_text = exercise.pipeline
    type_into(endpoint, endpoint_text)
    check(wait_until(lambda: text_of(endpoint) == endpoint_text, 10), "the endpoint was typed: " + text_of(endpoint))
    type_into(token, token_text)
    time.sleep(0.5)
    check(token_text not in text_of(token) and token_text not in (token.name or ""),
          "the token never reaches the accessibility bus: " + repr(text_of(token)))
    check(press(find(app, "Connect secure stream", "push button")), "Press on connect is accepted")
    # The demo pipeline's first frame follows its acknowledgement at once: a reader hears the status
    # line change to opening or connected and then to the frames (the name an event carries is
    # read when the event is handled, so a quickly replaced sentence may be heard as the next).
    connection_statuses = ("Opening authenticated secure stream\u2026",
                           "Secure stream connected; waiting for validated evidence.")
    check(wait_until(lambda: any(name in announcements.heard for name in connection_statuses) or
                     announcements.pump(0.1), 15),
          "the connection status is announced; heard: " + " | ".join(announcements.heard))
    frame_status = re.compile(r"^Validated frame \d+ with 3 displayable track\(s\)\.$")
    check(wait_until(lambda: any(frame_status.match(name) for name in announcements.heard) or
                     announcements.pump(0.1), 15), "the frame status is announced")
    status_line = wait_until(lambda: [n for n in walk(app) if frame_status.match(n.name or "")], 10, 0.2)
    check(bool(status_line) and status_line[0].getRoleName() == "label", "the status line reads the frame")
    check(wait_until(lambda: find(app, "SYNTHETIC", "label"), 15, 0.5), "a synthetic frame is shown")
    check(find(app, "Reconnect secure stream", "push button") is not None, "connect now reads reconnect")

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
        check(wait_until(lambda: any(name.startswith("Pairing token removed from") for name in announcements.heard)
                         or announcements.pump(0.1), 10), "the removal is announced")
        check(wait_until(lambda: find(app, "Forget stored token", "push button") is None, 5, 0.2),
              "Forget stored token is withdrawn")

    # A validation run (this machine has no depth camera: it fails at once and says why); its state
    # word is announced, then consent, preparation and the file's path, all through AT-SPI.
    start = find(app, "Start 45 second validation", "push button")
    if check(start is not None, "the validation start is offered"):
        press(start)
        check(announcements.wait_for("FAILED", 10), "the run's state word is announced")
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
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("run inside dbus-run-session", file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="skelda-atspi-")
    os.chmod(work, 0o700)
    os.environ["XDG_RUNTIME_DIR"] = work
    os.environ["XDG_DATA_HOME"] = os.path.join(work, "data")
    os.environ.pop("QT_QPA_PLATFORM", None)
    processes = Processes()
    monitor_log = os.path.join(work, "monitor.log")
    try:
        start_display(processes, work)
        processes.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                        stderr=open(os.path.join(work, "atspi.log"), "w"))
        if not wait_until(lambda: dbus_name_owned("org.a11y.Bus"), 10):
            raise RuntimeError("the accessibility bus did not start")
        start_keyring(processes, work)
        exercise.pipeline = start_pipeline(processes, work, args.tool)
        environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        monitor = processes.start([args.monitor], env=environment, stderr=open(monitor_log, "w"))
        exercise(monitor.pid)
    except Exception:
        traceback.print_exc()
        failures.append("the run broke off")
    finally:
        processes.stop()
        if failures and os.path.exists(monitor_log):
            sys.stderr.write(open(monitor_log).read()[-4000:])
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures), file=sys.stderr)
        return 1
    print("screen reader test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
