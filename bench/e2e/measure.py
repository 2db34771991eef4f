#!/usr/bin/env python3
"""Checks each user crate of the end-to-end workspace with rustc directly
(the command cargo uses), round by round in interleaved order, and reports
median expand_crate time and peak memory. Usage: measure.py WS_DIR ROUNDS."""
import json, os, re, statistics, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rustc_cmd import ENV, rustc_command  # noqa: E402

WS, ROUNDS = os.path.abspath(sys.argv[1]), int(sys.argv[2])
VARIANTS = ["user_ours", "user_noop", "user_walk", "user_replay", "user_spanreplay", "user_pasted"]


def once(cmd):
    r = subprocess.run(["/usr/bin/time", "-f", "MAXRSS_KB %M", "bash", "-c", cmd + " -Z time-passes"],
                       cwd=WS, env=ENV, capture_output=True, text=True)
    text = r.stdout + r.stderr
    if r.returncode != 0:
        sys.exit("measure.py: rustc failed:\n" + text[-3000:])
    expand = total = None
    for line in text.splitlines():
        m = re.match(r"time:\s*([0-9.]+);.*\s(\S+)$", line)
        if m and m.group(2) == "expand_crate":
            expand = float(m.group(1))
        if m and m.group(2) == "total":
            total = float(m.group(1))
    rss = int(re.search(r"MAXRSS_KB (\d+)", text).group(1))
    return expand, total, rss


def main():
    cmds = {v: rustc_command(WS, v) for v in VARIANTS}
    samples = {v: [] for v in VARIANTS}
    for r in range(ROUNDS):
        # Rotate the order so no variant always runs first.
        order = VARIANTS[r % len(VARIANTS):] + VARIANTS[:r % len(VARIANTS)]
        for v in order:
            samples[v].append(once(cmds[v]))
    med = {v: {"expand_s": statistics.median(s[0] for s in samples[v]),
               "total_s": statistics.median(s[1] for s in samples[v]),
               "maxrss_kb": statistics.median(s[2] for s in samples[v]),
               "expand_all": [s[0] for s in samples[v]]} for v in VARIANTS}
    print(json.dumps(med))


main()
