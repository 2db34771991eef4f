#!/usr/bin/env python3
"""Checks each user crate of the end-to-end workspace with rustc directly
(the command cargo uses), round by round in interleaved order, and reports
median expand_crate time and peak memory. Then, for the time alone, many more
rounds that stop after expansion (-Z no-analysis: the expansion is the same,
the run a tenth as long), with the median of the per-round ratios besides the
medians. Every rustc runs pinned to one CPU (checking is single-threaded).
Usage: measure.py WS_DIR ROUNDS [EXPAND_ROUNDS]."""
import json, os, re, statistics, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rustc_cmd import ENV, rustc_command  # noqa: E402

WS, ROUNDS = os.path.abspath(sys.argv[1]), int(sys.argv[2])
EXPAND_ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 25
VARIANTS = ["user_ours", "user_noop", "user_walk", "user_replay", "user_spanreplay", "user_pasted"]
# One CPU for every run: a run that migrates between CPUs starts over with
# cold caches, which the ratio would pick up as noise.
PIN = str(max(os.sched_getaffinity(0)))


def once(cmd, extra="", pin=None):
    argv = ["/usr/bin/time", "-f", "MAXRSS_KB %M"]
    if pin is not None:
        argv += ["taskset", "-c", pin]
    r = subprocess.run(argv + ["bash", "-c", cmd + " -Z time-passes" + extra],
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


def rounds(cmds, n, **kw):
    samples = {v: [] for v in VARIANTS}
    for r in range(n):
        # Rotate the order so no variant always runs first.
        order = VARIANTS[r % len(VARIANTS):] + VARIANTS[:r % len(VARIANTS)]
        for v in order:
            samples[v].append(once(cmds[v], **kw))
    return samples


def main():
    cmds = {v: rustc_command(WS, v) for v in VARIANTS}
    full = rounds(cmds, ROUNDS, pin=PIN)
    med = {v: {"expand_s": statistics.median(s[0] for s in full[v]),
               "total_s": statistics.median(s[1] for s in full[v]),
               "maxrss_kb": statistics.median(s[2] for s in full[v]),
               "expand_all": [s[0] for s in full[v]]} for v in VARIANTS}
    if EXPAND_ROUNDS > 0:
        quick = rounds(cmds, EXPAND_ROUNDS, extra=" -Z no-analysis", pin=PIN)
        med["expand_only"] = {"rounds": EXPAND_ROUNDS, "cpu": PIN,
                              **{v: [s[0] for s in quick[v]] for v in VARIANTS}}
    print(json.dumps(med))


main()
