"""The pass-or-fail lines of the script tests and their count of failures.

A script test imports this module by path (its folder is tests/), reports
each case through report() and ends with the count in `failures`.
"""

failures = 0


def report(ok, name, detail=""):
    global failures
    if ok:
        print("ok: " + name)
    else:
        failures += 1
        print("FAILED: %s\n%s" % (name, detail))
