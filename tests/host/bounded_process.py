"""Runs the programs a host test drives, each for a bounded time.

Each program runs in a session (and process group) of its own, so that ending it reaches what it
started in turn. It gets TERM when its time is up, or when the test itself is stopped, and KILL
two seconds later if anything of its group is still running, which is reported on stderr
("teardown: ardour7-lua (pid N) needed SIGKILL"). No wait is unbounded: a group that outlives
KILL (a process stuck in the kernel) is reported and left.
"""

import os
import signal
import subprocess
import sys
import time

from kestrelbox_state import Failure

GRACE_SECONDS = 2.0


def _group_alive (pgid):
    """Whether any process of the group is still running (zombies do not count)."""
    for entry in os.listdir ("/proc"):
        if not entry.isdigit ():
            continue
        try:
            with open ("/proc/%s/stat" % entry) as f:
                fields = f.read ().rsplit (")", 1)[1].split ()
        except OSError:
            continue
        if int (fields[2]) == pgid and fields[0] not in ("Z", "X"):
            return True
    return False


def _wait_group (pgid, seconds):
    deadline = time.monotonic () + seconds
    while _group_alive (pgid):
        if time.monotonic () >= deadline:
            return False
        time.sleep (0.05)
    return True


def stop_group (process, name):
    """TERM to the process's group, KILL after two seconds if any of it still runs; reaps the
    process. Returns whether KILL was needed."""
    pgid = process.pid
    needed_kill = False
    if _group_alive (pgid):
        try:
            os.killpg (pgid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        if not _wait_group (pgid, GRACE_SECONDS):
            needed_kill = True
            leader_ended = process.poll () is not None
            try:
                os.killpg (pgid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            what = ("what %s (pid %d) started" if leader_ended else "%s (pid %d)") % (name, pgid)
            print ("teardown: %s needed SIGKILL" % what, file = sys.stderr, flush = True)
            if not _wait_group (pgid, 5.0):
                print ("teardown: %s (pid %d) still runs after SIGKILL; left behind" % (name, pgid),
                       file = sys.stderr, flush = True)
    try:
        process.wait (timeout = 1.0)
    except subprocess.TimeoutExpired:
        pass
    return needed_kill


def run_bounded (command, seconds, name = None, **options):
    """Runs a command for at most `seconds`, its output captured as text; returns
    (status, stdout, stderr). A command still running then (or whose children still hold its
    output open) is stopped as stop_group does, and the test fails saying so."""
    name = name or os.path.basename (command[0])
    process = subprocess.Popen (command, stdout = subprocess.PIPE, stderr = subprocess.PIPE, text = True,
                                start_new_session = True, **options)
    try:
        stdout, stderr = process.communicate (timeout = seconds)
    except subprocess.TimeoutExpired:
        stop_group (process, name)
        try:
            process.communicate (timeout = 5.0)
        except subprocess.TimeoutExpired:
            pass
        raise Failure ("%s (pid %d) did not end within %g s" % (name, process.pid, seconds))
    except BaseException:
        # The test itself is being stopped (an interrupt, or TERM from the test runner).
        stop_group (process, name)
        raise
    # What it left running in its group (a helper it started and did not wait for).
    stop_group (process, name)
    return process.returncode, stdout, stderr


def end_on_terminate ():
    """Turns TERM (the test runner's timeout) into an exit, so that the programs still running are
    stopped on the way out rather than left behind."""
    signal.signal (signal.SIGTERM, lambda number, frame: sys.exit (128 + number))


def run_script (main, arguments, usage):
    """A test script's start: its usage and exit status 2 unless it was given `arguments`
    arguments, else main called with them, with TERM turned into an exit, its status the
    script's."""
    if len (sys.argv) != arguments + 1:
        print (usage)
        sys.exit (2)
    end_on_terminate ()
    sys.exit (main (*sys.argv[1:]))
