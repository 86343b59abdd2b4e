#!/usr/bin/python3
"""What Orca itself speaks, against the real monitor and the demo pipeline, driven by the keyboard.

On a throwaway desktop (virtual_desktop.py) Orca runs with its own preferences: speech on without
a speech server (Orca then only writes what it would say, as the `SPEECH OUTPUT:` lines of its debug
file), no braille, no sound, no key echo. The monitor runs with OpenNI2's Dummy test device.
Keyboard only (xdotool on the virtual display): Tab to the endpoint, type it, Tab, type the token,
Return; Tab to Disconnect, Return; Shift+Tab back to "Start 45 second validation", Return; Esc
during the wall scan. Every wait waits for Orca: for the focus change it reports or for the line it
speaks, within a generous deadline.

usage: dbus-run-session -- orca_test.py --monitor PATH --tool PATH
"""
import argparse
import json
import os
import re
import subprocess
import sys

from virtual_desktop import check, failures, frame_status_repeats, run, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
DEADLINE = 60

SPEECH = re.compile(r" - SPEECH OUTPUT: '(.*?)'(?: voice=\w+)?\s*\{.*\}$")
FOCUS = re.compile(r" - ORCA: Changing locusOfFocus from .* to \[(.+?) \| (.*)\]\. Notify: ")
SHOWN_FRAME = re.compile(r"\[label \| Validated frame (\d+) with \d+ displayable track\(s\)\.\]")
FRAME_STATUS = re.compile(r"^Validated frame (\d+) with 3 displayable track\(s\)\.$")
REMAINING = re.compile(r"^(\d+) seconds remaining\.?$")
# Orca's own words when its event queue overflowed (more than 50 waiting, as on a loaded machine)
# and it dropped events of objects without the focus, the announcements among them.
FLOODED = "due to flood"
ATTEMPTS = 3


def said(text):
    """A test for one spoken line: Orca ends an utterance with a full stop where it has none."""
    return lambda line: line == text or line == text + "."


class Orca:
    """Orca on the test's desktop, and what its debug file says, read as it is written."""

    def __init__(self, desktop):
        prefs = os.path.join(desktop.work, "orca")
        os.mkdir(prefs, 0o700)
        general = {
            # Speech on with no speech server: every utterance is written to the debug file only.
            "enableSpeech": True, "speechServerFactory": "",
            "enableBraille": False, "enableSound": False, "enableMouseReview": False,
            "enableKeyEcho": False, "enableEchoByCharacter": False, "enableEchoByWord": False,
            "enableEchoBySentence": False, "enableTutorialMessages": False,
        }
        with open(os.path.join(prefs, "user-settings.conf"), "w") as settings:
            json.dump({"general": general, "profiles": {"default": {"profile": ["Default", "default"]}},
                       "pronunciations": {}, "keybindings": {}}, settings)
        self.path = os.path.join(desktop.work, "orca-debug.log")
        desktop.processes.start(["/usr/bin/python3", "-B", os.path.join(HERE, "run_orca.py"),
                                 "--debug-file", self.path, "-u", prefs],
                                stdout=desktop.log("orca.out"), stderr=subprocess.STDOUT)
        self.speech_log = os.path.join(desktop.work, "orca-speech.log")
        self.offset = 0
        self.partial = ""
        self.spoken = []       # what Orca said, in order
        self.focus = []        # (role, name) of each focus change Orca reported, in order
        self.last_shown_frame = 0

    def poll(self):
        if not os.path.exists(self.path):
            return
        with open(self.path, encoding="utf-8", errors="replace") as debug:
            debug.seek(self.offset)
            data = debug.read()
            self.offset = debug.tell()
        lines = (self.partial + data).split("\n")
        self.partial = lines.pop()
        for line in lines:
            speech = SPEECH.search(line)
            if speech:
                self.spoken.append(speech.group(1))
                with open(self.speech_log, "a") as out:
                    out.write(speech.group(1) + "\n")
                continue
            focus = FOCUS.search(line)
            if focus:
                self.focus.append((focus.group(1), focus.group(2)))
            shown = SHOWN_FRAME.search(line)
            if shown:
                self.last_shown_frame = max(self.last_shown_frame, int(shown.group(1)))

    def wait_for(self, test, start=0, seconds=DEADLINE):
        """Index of the first line spoken from `start` on that passes `test`, or None."""
        def found():
            self.poll()
            return next((i for i in range(start, len(self.spoken)) if test(self.spoken[i])), None)
        index = wait_until(lambda: found() is not None, seconds, 0.05)
        return found() if index else None

    def hears_in_order(self, texts, start, what):
        """Waits for each text in turn; returns the index after the last one heard."""
        for text in texts:
            index = self.wait_for(said(text), start)
            if not check(index is not None, "%s: Orca says %r; it said: %s" % (what, text, self.since(start))):
                return start
            start = index + 1
        return start

    def since(self, start):
        self.poll()
        return " | ".join(self.spoken[start:])

    def whole_log(self):
        with open(self.path, encoding="utf-8", errors="replace") as debug:
            return debug.read()


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, timeout=DEADLINE)


def key(name):
    xdotool("key", name)


def type_text(text):
    xdotool("type", "--delay", "20", text)


def move_focus(orca, key_name, role, name, presses=20):
    """Presses the key until Orca reports the focus on the control; returns the index of the first
    line spoken after it took the focus, or None."""
    for _ in range(presses):
        orca.poll()
        changes, spoken = len(orca.focus), len(orca.spoken)
        key(key_name)
        if not wait_until(lambda: orca.poll() or len(orca.focus) > changes, DEADLINE, 0.05):
            check(False, "%s moves the focus; it stays on %s" % (key_name, orca.focus[-1:]))
            return None
        if orca.focus[-1] == (role, name):
            return spoken
    check(False, "%s reaches the %s %r; the focus went %s" % (key_name, role, name, orca.focus[-presses:]))
    return None


def exercise(desktop, monitor, tool, attempt):
    endpoint, token = desktop.start_pipeline(tool)
    orca = Orca(desktop)
    attempt["orca"] = orca
    if not check(orca.wait_for(said("Screen reader on")) is not None, "Orca starts"):
        return
    desktop.start_monitor(monitor, "--depth-device", "Dummy")

    def window():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Skelda NLOS( — .*)?$"],
                               capture_output=True, text=True, timeout=DEADLINE)
        return found.stdout.split()[0] if found.stdout.split() else None

    # No window manager: the window, once shown, takes the keyboard focus itself, as one would
    # give it.
    def focused():
        shown = window()
        return shown is not None and subprocess.run(["xdotool", "windowfocus", "--sync", shown],
                                                    capture_output=True, timeout=DEADLINE).returncode == 0

    if not check(wait_until(focused, DEADLINE, 0.2), "the monitor's window is shown and takes the focus"):
        return
    if not check(orca.wait_for(lambda line: line.startswith("Skelda NLOS")) is not None,
                 "Orca presents the window; it said: " + orca.since(0)):
        return

    # The empty endpoint field reads its name, then the example placeholder.
    spoken = move_focus(orca, "Tab", "text", "Secure WebSocket endpoint")
    if spoken is None:
        return
    orca.hears_in_order(["Secure WebSocket endpoint text", "wss://pipeline.example.org/api/v1/nlos/ws"], spoken,
                        "the empty endpoint field")
    type_text(endpoint)
    spoken = move_focus(orca, "Tab", "password text", "Pairing token")
    if spoken is None:
        return
    orca.hears_in_order(["Pairing token password text"], spoken, "the token field")
    type_text(token)
    connect = len(orca.spoken)
    key("Return")

    # Every change of the status line, then the evidence of the first frame, as they come.
    heard = orca.hears_in_order(["Opening authenticated secure stream\u2026",
                                 "Secure stream connected; waiting for validated evidence."], connect, "connecting")
    frame = orca.wait_for(lambda line: FRAME_STATUS.match(line), heard)
    if not check(frame is not None, "the first frame's status is spoken; Orca said: " + orca.since(connect)):
        return
    orca.hears_in_order(["SYNTHETIC, L0_SYNTHETIC"], frame + 1, "the first frame's evidence")
    # Not on every frame: ten more frames shown, and no frame status spoken again without a change.
    first = int(FRAME_STATUS.match(orca.spoken[frame]).group(1))
    check(wait_until(lambda: orca.poll() or orca.last_shown_frame >= first + 10, DEADLINE, 0.1),
          "ten more frames are shown")
    repeats = frame_status_repeats(orca.spoken[connect:])
    check(not repeats, "the frame status is spoken once per change, not per frame: %s" % repeats)

    # The keyboard focus stayed in the token field: the next Tab goes on from there, to Disconnect
    # in Connect's place.
    if move_focus(orca, "Tab", "push button", "Disconnect", presses=1) is None:
        return
    disconnect = len(orca.spoken)
    key("Return")
    orca.hears_in_order(["Disconnected; all tracks are hidden."], disconnect, "disconnecting")
    # Disconnect is gone: the focus is on Connect, which took its place, and Orca says so.
    check(orca.wait_for(said("Connect secure stream push button"), disconnect) is not None,
          "the focus moves to Connect when Disconnect disappears; Orca said: " + orca.since(disconnect))

    # Back to the endpoint: it reads the endpoint typed, not the placeholder.
    spoken = move_focus(orca, "shift+Tab", "text", "Secure WebSocket endpoint")
    if spoken is not None:
        orca.hears_in_order(["Secure WebSocket endpoint text", endpoint], spoken, "the filled endpoint field")
        check(orca.wait_for(said("wss://pipeline.example.org/api/v1/nlos/ws"), spoken, 0) is None,
              "the filled endpoint field does not read the placeholder: " + orca.since(spoken))

    # The self-check: its state words, instructions and countdown, then its end.
    if move_focus(orca, "shift+Tab", "push button", "Start 45 second validation") is None:
        return
    run_start = len(orca.spoken)
    key("Return")
    heard = orca.hears_in_order(["CALIBRATION 15S",
                                 "Calibration: point at a visible textured surface and move slowly for 15 seconds."],
                                run_start, "calibration")
    countdown = orca.wait_for(lambda line: REMAINING.match(line), heard)
    if check(countdown is not None, "the seconds remaining are spoken; Orca said: " + orca.since(run_start)):
        check(0 < int(REMAINING.match(orca.spoken[countdown]).group(1)) <= 10,
              "the countdown speaks at ten seconds: " + orca.spoken[countdown])
    wall_scan = orca.hears_in_order(["WALL SCAN 30S", "Wall scan: keep the visible wall in frame and move slowly side to "
                                     "side for 30 seconds."], heard, "the wall scan")
    check(len([line for line in orca.spoken[run_start:wall_scan] if REMAINING.match(line)]) == 1,
          "the calibration's countdown is spoken once: " + orca.since(run_start))
    key("Escape")
    orca.hears_in_order(["CANCELLED", "Validation cancelled. Aggregate metrics are available locally; no sensor "
                         "samples were saved."], wall_scan, "cancelling")

    # Nothing Orca heard or said holds the token.
    check(token not in orca.whole_log(), "the pairing token never reaches Orca")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--monitor", required=True)
    parser.add_argument("--tool", required=True)
    args = parser.parse_args()
    # A walk in which Orca itself dropped events in a flood proves nothing either way: it is walked
    # again on a fresh desktop. A walk that misses a line while Orca kept every event fails.
    for number in range(1, ATTEMPTS + 1):
        attempt = {}

        def walk(desktop):
            try:
                exercise(desktop, args.monitor, args.tool, attempt)
            finally:
                orca = attempt.get("orca")
                attempt["flooded"] = orca is not None and FLOODED in orca.whole_log()

        status = run(walk)
        if status == 0 or not attempt.get("flooded") or number == ATTEMPTS:
            if status != 0 and attempt.get("flooded"):
                print("Orca dropped events in a flood in each of %d walks" % ATTEMPTS, file=sys.stderr)
            return status
        print("Orca dropped events in a flood during walk %d; walking again" % number, file=sys.stderr)
        failures.clear()
    return 1


if __name__ == "__main__":
    sys.exit(main())
