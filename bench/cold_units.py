#!/usr/bin/env python3
"""Prints one package's unit times from cargo's --timings page, in seconds:
the build script's compile, its run, the crate (0 for a unit it lacks).
Usage: cold_units.py cargo-timing.html PACKAGE"""
import json, re, sys

page, package = open(sys.argv[1]).read(), sys.argv[2]
data = json.loads(re.search(r"const UNIT_DATA = (\[.*?\]);\n", page, re.S).group(1))
times = {"build-script": 0.0, "build-script (run)": 0.0, "": 0.0}
for unit in data:
    if unit["name"] == package:
        times[unit["target"].strip()] = unit["duration"]
print(times["build-script"], times["build-script (run)"], times[""])
