#!/usr/bin/env python3
"""What Ardour's limit of automatable parameters per plug-in does to a session with the
instrument, and that raising it, as the README says, ends its warnings.

A session with one VST3 and one LV2 track is made, then opened with Ardour's default limit
(limit-n-automatables, 512) and again with the limit raised to 3000, more than the instrument's
parameters, in Ardour's preferences file (where its Preferences window keeps it). Ardour logs "Ignored automation data for non-automatable parameter" once for each
parameter past the limit that the session holds automation data for: the counts are printed,
and there must be none with the limit raised.

Usage: ardour-automatables.py <folder holding Kestrelbox.lv2> <Kestrelbox.vst3 bundle>
"""

import importlib.util
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname (os.path.abspath (__file__))
sys.path.insert (0, HERE)
from bounded_process import run_script   # noqa: E402
from kestrelbox_state import Failure, check   # noqa: E402

# The session machinery lives in the session test's script (not a module name Python imports).
_found = importlib.util.spec_from_file_location ("ardour_session", os.path.join (HERE, "ardour-session.py"))
session = importlib.util.module_from_spec (_found)
_found.loader.exec_module (session)

WARNING = "Ignored automation data for non-automatable parameter"
RAISED = 3000


def open_counting (ardour):
    """Opens the session; returns the limit in force and the number of warnings."""
    output = ardour.run ("open.lua")
    lines = output.splitlines ()
    in_force = [l.split ()[-1] for l in lines if l.startswith ("limit-n-automatables ")]
    check (len (in_force) == 1, "open.lua did not say which limit it ran with:\n" + output[-2000:])
    return int (in_force[0]), sum (WARNING in l for l in lines)


def main (lv2_folder, vst3_bundle):
    work = tempfile.mkdtemp (prefix = "kestrelbox-ardour-automatables-")
    try:
        check (shutil.which ("ardour7-lua") is not None, "ardour7-lua is not installed (the ardour package)")
        ardour = session.Ardour (work, lv2_folder, vst3_bundle)
        ardour.scan_vst3 ()
        ardour.create (tracks = "VST3:vst3:strict,LV2:lv2:strict")

        default_limit, before = open_counting (ardour)
        # Raised as a user does: Ardour keeps its preferences in this file.
        config = os.path.join (ardour.home, ".config", "ardour7", "config")
        os.makedirs (os.path.dirname (config), exist_ok = True)
        check (not os.path.exists (config), "Ardour wrote preferences of its own at " + config)
        with open (config, "w", encoding = "utf-8") as f:
            f.write ('<?xml version="1.0" encoding="UTF-8"?>\n<Ardour>\n  <Config>\n'
                     '    <Option name="limit-n-automatables" value="%d"/>\n  </Config>\n</Ardour>\n' % RAISED)
        raised_limit, after = open_counting (ardour)
        print ("ardour: opening the session with limit-n-automatables %d: %d \"%s\" warnings"
               % (default_limit, before, WARNING))
        print ("ardour: opening the session with limit-n-automatables %d: %d warnings" % (raised_limit, after))
        check (raised_limit == RAISED, "Ardour kept the limit at %d, not %d" % (raised_limit, RAISED))
        check (after == 0, "%d warnings with the limit raised to %d" % (after, RAISED))
        print ("PASS")
        return 0
    except Failure as failure:
        print ("FAIL: %s" % failure)
        return 1
    finally:
        if os.environ.get ("KESTRELBOX_KEEP_WORK") == "1":
            print ("kept " + work)
        else:
            shutil.rmtree (work, ignore_errors = True)


if __name__ == "__main__":
    run_script (main, 2, __doc__)
