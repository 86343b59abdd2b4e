#!/usr/bin/python3
"""Runs Debian's Orca, its own command (/usr/bin/orca, which takes the same arguments), for the
screen-reader test, with two changes that keep it to the test's private desktop:

- It never looks for other Orca instances of this user. The command refuses to start while one
  runs and, with --replace, kills them (SIGKILL): a developer's own screen reader, or a parallel
  run of this test. This process is not named "orca" either, so no other instance finds it.
- Its debug file is written a line at a time, so the test reads each line as Orca writes it.

usage: run_orca.py --debug-file FILE -u PREFS_DIR
"""
import functools
import importlib.machinery
import importlib.util
import sys

ORCA = "/usr/bin/orca"

loader = importlib.machinery.SourceFileLoader("orca_command", ORCA)
command = importlib.util.module_from_spec(importlib.util.spec_from_loader("orca_command", loader))
loader.exec_module(command)
command.otherOrcas = lambda: []
command.setProcessName = lambda name: None
# The command opens the debug file by this name.
command.open = functools.partial(open, buffering=1)
sys.argv[0] = ORCA
sys.exit(command.main())
