#!/usr/bin/env python3
"""Summarizes bench/cold_build.sh's rounds: per package the median wall time
of `cargo build -p`, its ratio to the floor's (of the medians, and the median
of the ratios taken round by round) and the medians of cargo's unit split.
Usage: cold_summary.py times.txt"""
import collections, statistics, sys

rows = collections.defaultdict(dict)  # package -> round -> (wall, bs, run, crate)
for line in open(sys.argv[1]):
    r, pkg, ms, bs, run, crate = line.split()
    rows[pkg][int(r)] = (int(ms) / 1000, float(bs), float(run), float(crate))

floor = rows["cold_floor"]
rounds = sorted(floor)
print(f"cold build, dev profile, not incremental, taskset -c 0,1, -j2: {len(rounds)} interleaved rounds")
print(f"{'package':14} {'median':>7} {'x floor':>8} {'per round':>10}   "
      f"{'script compile':>14} {'script run':>10} {'crate':>6}   all rounds (s)")
fm = statistics.median(floor[r][0] for r in rounds)
for pkg in ("velk_derive", "syn_identity", "cold_floor"):
    t = rows[pkg]
    wall = [t[r][0] for r in rounds]
    med = statistics.median(wall)
    per_round = statistics.median(t[r][0] / floor[r][0] for r in rounds)
    split = [statistics.median(t[r][i] for r in rounds) for i in (1, 2, 3)]
    print(f"{pkg:14} {med:7.2f} {med / fm:8.2f} {per_round:10.2f}   "
          f"{split[0]:14.2f} {split[1]:10.2f} {split[2]:6.2f}   "
          + " ".join(f"{w:.2f}" for w in wall))
