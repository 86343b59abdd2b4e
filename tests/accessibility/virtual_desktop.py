"""A throwaway desktop for the screen-reader tests, inside the test's own D-Bus session.

It starts a virtual display (Xvfb), the accessibility bus, an unlocked keyring holding nothing
and the demo pipeline (skelda-nlos simulate, its CA trusted only in a throwaway data folder), and
runs the monitor there with Qt's AT-SPI bridge on. Everything lives in one private folder (the
home, configuration, cache, data and runtime folders of every process) that is removed at the
end; every process started is stopped in reverse order.
"""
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


FRAME_STATUS = re.compile(r"^Validated frame \d+ with (\d+) displayable track\(s\)\.$")
EVIDENCE = re.compile(r"^[A-Z ]+, L\d_[A-Z]+\.?$")


def frame_status_repeats(statuses):
    """Frame statuses heard one after another with the same count of tracks and no other status
    between them: the status line of each frame spoken, where only its changes should be. (A stream
    that keeps failing a frame and showing the next is heard at each change, as it should be.)"""
    repeats = []
    previous = None
    for line in statuses:
        if EVIDENCE.match(line):
            continue
        match, before = FRAME_STATUS.match(line), previous and FRAME_STATUS.match(previous)
        if match and before and match.group(1) == before.group(1):
            repeats.append((previous, line))
        previous = line
    return repeats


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


def dbus_name_owned(name):
    result = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                            capture_output=True, text=True, timeout=5)
    return "boolean true" in result.stdout


class Desktop:
    def __init__(self, work, processes):
        self.work = work
        self.processes = processes
        self.monitor_log = os.path.join(work, "monitor.log")

    def log(self, name):
        return open(os.path.join(self.work, name), "w")

    def start_display(self):
        """Xvfb on a display of its choosing. Another server starting at the same moment (a parallel
        test) can take the number it reported; it is tried again until clients reach it."""
        for _ in range(3):
            read_end, write_end = os.pipe()
            server = self.processes.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                           "-nolisten", "tcp"], pass_fds=(write_end,), stderr=self.log("xvfb.log"))
            os.close(write_end)
            with os.fdopen(read_end) as pipe:
                number = pipe.readline().strip()
            display = ":" + number
            reachable = lambda: server.poll() is None and subprocess.run(
                ["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=display),
                capture_output=True, timeout=10).returncode == 0
            if number and wait_until(reachable, 10, 0.1):
                os.environ["DISPLAY"] = display
                return
            server.terminate()
        raise RuntimeError("Xvfb did not start: " + open(os.path.join(self.work, "xvfb.log")).read())

    def start_accessibility_bus(self):
        self.processes.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], stderr=self.log("atspi.log"))
        if not wait_until(lambda: dbus_name_owned("org.a11y.Bus"), 10):
            raise RuntimeError("the accessibility bus did not start")

    def start_keyring(self):
        keyring = self.processes.start(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                       stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=self.log("keyring.log"))
        keyring.stdin.write(base64.b64encode(os.urandom(24)))
        keyring.stdin.close()
        if not wait_until(lambda: dbus_name_owned("org.freedesktop.secrets"), 10):
            raise RuntimeError("the keyring did not start")

    def start_pipeline(self, tool):
        """Returns the endpoint and the pairing token the demo pipeline printed."""
        out_path = os.path.join(self.work, "simulate.out")
        self.processes.start([tool, "simulate", "--dir", os.path.join(self.work, "sim")], stdout=open(out_path, "w"),
                             stderr=self.log("simulate.log"))

        def values():
            found = {}
            for line in open(out_path).read().splitlines():
                for key in ("CA certificate", "Endpoint", "Pairing token"):
                    if line.startswith(key + ": "):
                        found[key] = line[len(key) + 2:]
            return found if len(found) == 3 else None

        found = wait_until(values, 30)
        if not found:
            raise RuntimeError("the demo pipeline did not start: " + open(os.path.join(self.work, "simulate.log")).read())
        subprocess.run([tool, "trust", "add", found["CA certificate"]], check=True, stdout=subprocess.DEVNULL)
        return found["Endpoint"], found["Pairing token"]

    def start_monitor(self, monitor, *arguments):
        environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        return self.processes.start([monitor, *arguments], env=environment, stderr=open(self.monitor_log, "w"))


def run(exercise):
    """Runs exercise(desktop) on a fresh desktop; returns the exit status of the test."""
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("run inside dbus-run-session", file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="skelda-atspi-")
    os.chmod(work, 0o700)
    # Every process of the desktop keeps its files here, the services the bus starts on demand
    # (dconf, which the accessibility bus and Orca write settings through) included: nothing
    # reaches the user's own settings, and concurrent runs share nothing.
    for variable, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                             ("XDG_DATA_HOME", "data"), ("XDG_RUNTIME_DIR", "")):
        os.environ[variable] = os.path.join(work, folder) if folder else work
        os.makedirs(os.environ[variable], 0o700, exist_ok=True)
    subprocess.run(["dbus-update-activation-environment", "HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                    "XDG_DATA_HOME", "XDG_RUNTIME_DIR"], check=True)
    os.environ.pop("QT_QPA_PLATFORM", None)
    processes = Processes()
    desktop = Desktop(work, processes)
    try:
        desktop.start_display()
        desktop.start_accessibility_bus()
        desktop.start_keyring()
        exercise(desktop)
    except Exception:
        traceback.print_exc()
        failures.append("the run broke off")
    finally:
        processes.stop()
        if failures:
            for name in ("monitor.log", "orca-speech.log"):
                path = os.path.join(work, name)
                if os.path.exists(path):
                    sys.stderr.write("---- %s (end)\n%s\n" % (name, open(path).read()[-4000:]))
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures), file=sys.stderr)
        return 1
    print("passed")
    return 0
