#!/usr/bin/python3
"""Runs Debian's Orca, its own command (/usr/bin/orca, which takes the same arguments), for the
screen-reader test, with two changes that keep it to the test's private desktop:

- It never looks for other Orca instances of this user. The command refuses to start while one
  runs and, with --replace, kills them (SIGKILL): a developer's own screen reader, or a parallel
  run of this test. This process is not named "orca" either, so no other instance finds it.
- Its debug file is written a line at a time, so the test reads each line as Orca writes it.
- Its debug output describes in detail (the objects' states, names, actions, each read from the
  monitor anew) only the events the test looks for: notifications shown and focus changes. On a
  loaded machine the full description of every event the monitor sends, many a second while it
  streams, keeps Orca too busy to get to them.

usage: run_orca.py --debug-file FILE -u PREFS_DIR
"""
import functools
import importlib.machinery
import importlib.util
import re
import sys

ORCA = "/usr/bin/orca"

loader = importlib.machinery.SourceFileLoader("orca_command", ORCA)
command = importlib.util.module_from_spec(importlib.util.spec_from_loader("orca_command", loader))
loader.exec_module(command)
command.otherOrcas = lambda: []
command.setProcessName = lambda name: None
# The command opens the debug file by this name.
command.open = functools.partial(open, buffering=1)
command.debug.eventDebugFilter = re.compile(r"object:state-changed:(showing|focused)|focus:|window:")
sys.argv[0] = ORCA
sys.exit(command.main())
