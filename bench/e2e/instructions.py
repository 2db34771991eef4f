#!/usr/bin/env python3
"""Counts the instructions rustc spends in expand_crate for the ours, no-op,
replay and span-keeping replay crates of the end-to-end workspace (callgrind,
one run each, all at once), a figure the machine's load does not move.
Usage: instructions.py WS_DIR"""
import json, os, re, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rustc_cmd import ENV, rustc_command  # noqa: E402

WS = os.path.abspath(sys.argv[1])
VARIANTS = ["user_ours", "user_noop", "user_replay", "user_spanreplay"]


def count(crate, cmd):
    out = f"{WS}/callgrind.{crate}.out"
    r = subprocess.run(["bash", "-c", "valgrind --tool=callgrind --collect-atstart=no "
                        f"--toggle-collect='*expand_crate*' --callgrind-out-file={out} " + cmd],
                       cwd=WS, env=ENV, capture_output=True, text=True)
    m = re.search(r"Collected : (\d+)", r.stderr)
    if r.returncode != 0 or not m:
        sys.exit(f"instructions.py: callgrind failed for {crate}:\n" + r.stderr[-2000:])
    return int(m.group(1))


cmds = {v: rustc_command(WS, v) for v in VARIANTS}
with ThreadPoolExecutor(len(VARIANTS)) as pool:
    counts = dict(zip(VARIANTS, pool.map(lambda v: count(v, cmds[v]), VARIANTS)))
print(json.dumps(counts))
