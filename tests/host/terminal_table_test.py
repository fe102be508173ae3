#!/usr/bin/python3
"""The live table of orvex-host in a real terminal of fixed size: a private
tmux server runs the tool on its embedded PLC with 40 variables, first at
80 x 24, then resized to 120 x 40 (SIGWINCH), and the screen is read back
with capture-pane. On each screen the table must fit: one header, no line
wrapped (every line starts as a line of the table does), no more lines than
the height allows, and a line saying how many variables are hidden when
they do not all fit.

    terminal_table_test.py ORVEX_HOST

Exits 77 (skipped) when tmux is not installed.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIMEOUT_S = 20
VARIABLES = 40

# How each line of the table begins: the header, a variable (v0..v39), the
# hidden-count line, the statistics, or nothing.
LINE_STARTS = re.compile(r"^(name +station|v\d+ +\d|variables \d+-\d+ of \d+ shown|\d+ scans, |station \d+: |$)")


def tmux(sock, *args):
    return subprocess.run(["tmux", "-S", sock, *args], check=True, capture_output=True, text=True).stdout


def screen(sock, rows):
    return tmux(sock, "capture-pane", "-p", "-t", "table", "-S", "0", "-E", str(rows - 1)).split("\n")[:rows]


def check(lines, columns, rows, all_fit):
    """The faults of one screen, in words; empty when it is right."""
    faults = []
    if sum(1 for l in lines if l.startswith("name ")) != 1:
        faults.append("the header is not there exactly once")
    for l in lines:
        if len(l) > columns:
            faults.append("a line wider than the terminal: %r" % l)
        if not LINE_STARTS.match(l):
            faults.append("a line that is no line of the table (wrapped?): %r" % l)
    shown = sum(1 for l in lines if re.match(r"^v\d+ ", l))
    hidden = [l for l in lines if l.startswith("variables ")]
    if all_fit and (shown != VARIABLES or hidden):
        faults.append("all %d variables should show, %d do" % (VARIABLES, shown))
    if not all_fit:
        if len(hidden) != 1:
            faults.append("no line says how many variables are hidden")
        elif "%d hidden" % (VARIABLES - shown) not in hidden[0]:
            faults.append("the hidden count is wrong: %r with %d shown" % (hidden[0], shown))
    if not any(l.startswith("station 1: ") for l in lines):
        faults.append("station 1's statistics are missing")
    used = len([l for l in lines if l]) + sum(1 for l in lines if not l)
    if used > rows:
        faults.append("more lines than the terminal has")
    return faults


def settled(sock, columns, rows, all_fit):
    """Waits until the screen is a whole table of that size; its faults else."""
    deadline = time.monotonic() + TIMEOUT_S
    faults = ["nothing drawn"]
    while time.monotonic() < deadline:
        lines = screen(sock, rows)
        if any(l.startswith("station 1: ") for l in lines):
            faults = check(lines, columns, rows, all_fit)
            if not faults:
                return [], lines
        time.sleep(0.2)
    return faults, screen(sock, rows)


def main():
    host = sys.argv[1]
    if not shutil.which("tmux"):
        print("tmux is not installed")
        return 77
    work = tempfile.mkdtemp(prefix="orvex-table-")
    sock = os.path.join(work, "tmux.sock")
    variables = os.path.join(work, "vars.json")
    with open(variables, "w", encoding="ascii") as out:
        json.dump([{"name": "v%d" % i, "station": 1, "area": 3, "address": str(2 * i)}
                   for i in range(VARIABLES)], out)
    # exec: the pane's process is the tool itself, to be ended by its PID.
    command = "exec %s --vars %s --poll-delay 20" % (host, variables)
    failed = []
    tool = None
    try:
        tmux(sock, "-f", "/dev/null", "new-session", "-d", "-s", "table", "-x", "80", "-y", "24", command)
        tool = int(tmux(sock, "display-message", "-p", "-t", "table", "#{pane_pid}"))
        for columns, rows, all_fit in ((80, 24, False), (120, 40, False), (120, 60, True)):
            if (columns, rows) != (80, 24):
                tmux(sock, "resize-window", "-t", "table", "-x", str(columns), "-y", str(rows))
            faults, lines = settled(sock, columns, rows, all_fit)
            if faults:
                failed.append("%dx%d:\n  %s\n--- screen ---\n%s" % (columns, rows, "\n  ".join(faults), "\n".join(lines)))
    finally:
        # The tool takes the hangup of its terminal as SIGHUP, which it reads
        # as "reload": ended as a service manager ends it, or it would run on.
        if tool is not None:
            try:
                os.kill(tool, signal.SIGTERM)
            except ProcessLookupError:
                pass
        subprocess.run(["tmux", "-S", sock, "kill-server"], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)
    for f in failed:
        print(f)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
