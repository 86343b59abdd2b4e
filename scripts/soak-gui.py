#!/usr/bin/python3
"""The monitor through a scripted field session (`scripts/soak --gui`), watching its memory.

Runs inside its own D-Bus session (dbus-run-session): a virtual display (Xvfb), the accessibility
bus, a throwaway unlocked keyring and the demo pipeline (skelda-nlos simulate, its CA trusted only
in a throwaway data folder), as the screen-reader test sets them up. The real monitor connects
through its fields and button (AT-SPI), then for SECONDS: the window is resized between 320 and
1920 points wide (xdotool; 1000 high), the canvas switches between its modes every second, the
stream is reconnected every few cycles and the session idles 3 to 27 s at times. Every SAMPLE
seconds the monitor's resident memory and CPU are sampled; after the first WARMUP seconds and at
the end the window rests in one reference state (430 points wide, plan view, streaming) and its
memory there is taken. Fails when the monitor dies (its log is kept and its path printed), when a
reconnect brings no frames, or when the memory in the reference state grew by GOAL_MB or more.

usage: dbus-run-session -- soak-gui.py --monitor PATH --tool PATH [--seconds N] [--sample S]
       [--warmup S] [--goal-mb MB] [--seed N]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "accessibility"))
from screen_reader_test import find, press, type_into  # noqa: E402
from virtual_desktop import Desktop, Processes, wait_until  # noqa: E402

MIN_WIDTH = 320
MAX_WIDTH = 1920
HEIGHT = 1000
# Where the memory is compared: a phone-wide window streaming the plan view.
REFERENCE_WIDTH = 430


def say(text):
    print("soak: " + text, file=sys.stderr, flush=True)


def start_display(processes, work):
    """A screen that holds the widest window the session asks for."""
    read_end, write_end = os.pipe()
    processes.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "2048x1280x24", "-nolisten", "tcp"],
                    pass_fds=(write_end,), stderr=open(os.path.join(work, "xvfb.log"), "w"))
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + number


class Sampler(threading.Thread):
    """Resident memory (kB) and CPU (% of one core since the previous sample) of one process."""

    def __init__(self, pid, period, state):
        super().__init__(daemon=True)
        self.pid = pid
        self.period = period
        self.state = state
        self.samples = []
        self.stopped = threading.Event()
        self.ticks = os.sysconf("SC_CLK_TCK")
        self.began = time.monotonic()

    def read(self):
        with open("/proc/%d/status" % self.pid) as status:
            rss = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
        with open("/proc/%d/stat" % self.pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return rss, (int(fields[11]) + int(fields[12])) / self.ticks

    def run(self):
        start = self.began
        try:
            _, last_cpu = self.read()
        except (OSError, StopIteration):
            return
        last = start
        while not self.stopped.wait(self.period):
            try:
                rss, cpu = self.read()
            except (OSError, StopIteration):
                return
            now = time.monotonic()
            self.samples.append((now - start, rss, 100 * (cpu - last_cpu) / (now - last), self.state["width"],
                                 self.state["activity"]))
            last, last_cpu = now, cpu


class Session:
    def __init__(self, app, window, endpoint, token, rng):
        self.app = app
        self.window = window
        self.endpoint = endpoint
        self.token = token
        self.rng = rng
        self.nodes = {}

    def node(self, name, role):
        cached = self.nodes.get((name, role))
        try:
            if cached is not None and cached.name == name:
                return cached
        except Exception:
            pass
        found = find(self.app, name, role, shown_only=False)
        if found is not None:
            self.nodes[(name, role)] = found
        return found

    def resize(self, width, height):
        subprocess.run(["xdotool", "windowsize", self.window, str(width), str(height)], check=True)

    def streaming(self, seconds):
        """Frames are shown: the page offers Disconnect and a synthetic watermark."""
        return wait_until(lambda: find(self.app, "Disconnect", "push button", shown_only=False) is not None and
                          find(self.app, "SYNTHETIC", "label", shown_only=False) is not None, seconds, 0.5)

    def connect_first(self):
        endpoint = find(self.app, "Secure WebSocket endpoint", "text")
        token = find(self.app, "Pairing token", "password text")
        if endpoint is None or token is None:
            raise RuntimeError("the transport fields were not found")
        type_into(endpoint, self.endpoint)
        type_into(token, self.token)
        press(self.node("Connect secure stream", "push button"))
        if not self.streaming(30):
            raise RuntimeError("the first connection brought no frames")

    def reconnect(self):
        disconnect = self.node("Disconnect", "push button")
        if disconnect is not None:
            press(disconnect)
            wait_until(lambda: find(self.app, "Disconnect", "push button", shown_only=False) is None, 10, 0.2)
        # The token went to the keyring with the first connection.
        press(self.node("Connect secure stream", "push button"))
        return self.streaming(30)

    def rest(self, monitor_pid, state):
        """The reference state: resized, the plan view, a few seconds of streaming, then the mean
        resident memory over three seconds (kB)."""
        state["width"], state["activity"] = REFERENCE_WIDTH, "reference"
        self.resize(REFERENCE_WIDTH, HEIGHT)
        self.switch_mode("TRACKS")
        time.sleep(8)
        values = []
        for _ in range(4):
            with open("/proc/%d/status" % monitor_pid) as status:
                values.append(next(int(line.split()[1]) for line in status if line.startswith("VmRSS:")))
            time.sleep(1)
        return sum(values) / len(values)

    def switch_mode(self, tab):
        node = self.node(tab, "page tab")
        if node is not None:
            press(node)


def widths(rng):
    """Both ends and the stock sizes first, so the first minute meets every layout; then anywhere."""
    for width in (430, 1920, 320, 1280, 900, 1600):
        yield width
    while True:
        yield rng.choice((MIN_WIDTH, MAX_WIDTH, rng.randint(MIN_WIDTH, MAX_WIDTH)))


def report(samples, warmup, reference, goal_mb):
    print("%8s %7s %10s %8s  %s" % ("seconds", "width", "RSS MB", "CPU %", "activity"))
    for t, rss, cpu, width, activity in samples:
        print("%8.0f %7d %10.1f %8.1f  %s" % (t, width, rss / 1024, cpu, activity))
    later = [s for s in samples if s[0] > warmup]
    if len(reference) < 2 or len(later) < 2:
        say("too few samples to judge; run longer than the warm-up")
        return False
    (start_t, start_rss), (end_t, end_rss) = reference[0], reference[-1]
    growth = (end_rss - start_rss) / 1024
    early_peak = max(s[1] for s in samples if s[0] <= max(warmup, samples[0][0])) / 1024
    later_peak = max(s[1] for s in later) / 1024
    # Least-squares slope after the warm-up, MB per minute (the width changes all along).
    n = len(later)
    mean_t = sum(s[0] for s in later) / n
    mean_r = sum(s[1] for s in later) / n / 1024
    var_t = sum((s[0] - mean_t) ** 2 for s in later)
    slope = 60 * sum((s[0] - mean_t) * (s[1] / 1024 - mean_r) for s in later) / var_t if var_t else 0
    print()
    print("RSS: %.1f MB at the first sample; peak %.1f MB in the first %d s, %.1f MB after them"
          % (samples[0][1] / 1024, early_peak, warmup, later_peak))
    print("RSS at %d points wide, streaming the plan view: %.1f MB at %.0f s, %.1f MB at %.0f s: %+.1f MB "
          "(goal < %d); trend of all samples after %d s: %+.2f MB per minute"
          % (REFERENCE_WIDTH, start_rss / 1024, start_t, end_rss / 1024, end_t, growth, goal_mb, warmup, slope))
    # Streaming CPU by window width, early and late: it must not grow.
    buckets = ((MIN_WIDTH, 600, "320-600"), (601, 1500, "601-1500"), (1501, MAX_WIDTH, "1501-1920"))
    half = samples[-1][0] / 2
    for low, high, name in buckets:
        def mean(part):
            values = [s[2] for s in part if low <= s[3] <= high and s[4] in ("idle", "reference")]
            return "%.1f" % (sum(values) / len(values)) if values else "-"
        print("CPU while streaming without input at %s px: %s %% first half, %s %% second half"
              % (name, mean([s for s in samples if s[0] <= half]), mean([s for s in samples if s[0] > half])))
    return growth < goal_mb


def keep_log(monitor_log):
    kept = tempfile.NamedTemporaryFile(prefix="skelda-nlos-monitor.", suffix=".log", delete=False)
    with open(monitor_log, "rb") as source:
        shutil.copyfileobj(source, kept)
    kept.close()
    return kept.name


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--monitor", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--seconds", type=int, default=600)
    parser.add_argument("--sample", type=float, default=5)
    parser.add_argument("--warmup", type=int, default=60)
    parser.add_argument("--goal-mb", type=int, default=16)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        say("run inside dbus-run-session")
        return 2
    rng = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="skelda-soak-gui-")
    os.chmod(work, 0o700)
    os.environ["XDG_RUNTIME_DIR"] = work
    os.environ["XDG_DATA_HOME"] = os.path.join(work, "data")
    os.environ.pop("QT_QPA_PLATFORM", None)
    processes = Processes()
    monitor_log = os.path.join(work, "monitor.log")
    state = {"width": 0, "activity": "starting"}
    sampler = None
    monitor = None
    ok = False
    try:
        virtual = Desktop(work, processes)
        start_display(processes, work)
        virtual.start_accessibility_bus()
        virtual.start_keyring()
        endpoint, token = virtual.start_pipeline(args.tool)
        environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                           XDG_CONFIG_HOME=os.path.join(work, "config"))
        monitor = processes.start([args.monitor], env=environment, stderr=open(monitor_log, "w"))
        sampler = Sampler(monitor.pid, args.sample, state)
        sampler.start()

        import pyatspi
        desktop = pyatspi.Registry.getDesktop(0)

        def application():
            for i in range(desktop.childCount):
                candidate = desktop.getChildAtIndex(i)
                if candidate is not None and candidate.name == "skelda-nlos-monitor" and candidate.childCount > 0:
                    return candidate
            return None

        app = wait_until(application, 30, 0.5)
        if app is None or not wait_until(lambda: find(app, "Connect secure stream"), 15, 0.5):
            raise RuntimeError("the monitor did not come up on the accessibility bus")
        window = subprocess.run(["xdotool", "search", "--sync", "--pid", str(monitor.pid), "--name", "Skelda NLOS"],
                                capture_output=True, text=True, timeout=30).stdout.split()
        if not window:
            raise RuntimeError("the monitor's window was not found")
        session = Session(app, window[0], endpoint, token, rng)
        state["width"], state["activity"] = REFERENCE_WIDTH, "connecting"
        session.resize(REFERENCE_WIDTH, HEIGHT)
        session.connect_first()
        say("connected; the scripted session runs for %d s (a sample every %.0f s)" % (args.seconds, args.sample))

        started = time.monotonic()
        deadline = started + args.seconds
        tabs = ("POINT CLOUD", "TRACKS")
        cycle = 0
        schedule = widths(rng)
        crashed = False
        reference = []
        while time.monotonic() < deadline:
            if monitor.poll() is not None:
                crashed = True
                break
            if not reference and time.monotonic() - started >= args.warmup:
                reference.append((time.monotonic() - sampler.began, session.rest(monitor.pid, state)))
            width = next(schedule)
            state["width"], state["activity"] = width, "switching"
            session.resize(width, HEIGHT)
            for step in range(rng.randint(4, 8)):
                if time.monotonic() >= deadline or monitor.poll() is not None:
                    break
                session.switch_mode(tabs[(cycle + step) % 2])
                time.sleep(1)
            cycle += 1
            if cycle % 3 == 0 and monitor.poll() is None and time.monotonic() < deadline:
                state["activity"] = "reconnecting"
                if not session.reconnect():
                    raise RuntimeError("a reconnect brought no frames")
            if cycle % 4 == 1 and monitor.poll() is None:
                state["activity"] = "idle"
                time.sleep(max(0.0, min(rng.uniform(3, 27), deadline - time.monotonic())))
        if crashed or monitor.poll() is not None:
            code = monitor.returncode
            how = "was killed by signal %d" % -code if code < 0 else "exited with status %d" % code
            say("the monitor %s during the session; its log is kept in %s" % (how, keep_log(monitor_log)))
        else:
            if reference:
                reference.append((time.monotonic() - sampler.began, session.rest(monitor.pid, state)))
            state["activity"] = "done"
            sampler.stopped.set()
            sampler.join()
            ok = report(sampler.samples, args.warmup, reference, args.goal_mb)
            say("goals met" if ok else "GOAL MISSED")
    except Exception:
        traceback.print_exc()
        code = monitor.poll() if monitor is not None else None
        how = "" if code is None else (" (the monitor was killed by signal %d)" % -code if code < 0 else
                                       " (the monitor exited with status %d)" % code)
        say("the session broke off%s; the monitor's log is kept in %s" % (how, keep_log(monitor_log)))
    finally:
        if sampler is not None:
            sampler.stopped.set()
        processes.stop()
        shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
