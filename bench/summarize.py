#!/usr/bin/env python3
"""Prints the figures of one bench/run.sh run and checks them against the targets."""
import json, statistics, sys

out = sys.argv[1]


def core(path):
    # With repetitions, the median of each benchmark stands for it.
    rows = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                rows[b["run_name"]] = b
        else:
            rows.setdefault(b["name"], b)
    return rows


c1, c2 = core(f"{out}/core-shipped.json"), core(f"{out}/core-O2.json")
e = json.load(open(f"{out}/e2e.json"))

print("\nCore (entry, lexer-made tokens; core built as the crate's build script builds it)")
print(f"{'benchmark':28} {'time/iter':>12} {'in tok':>8} {'out tok':>9} {'ns/in':>8} {'ns/out':>8}")
for name, b in c1.items():
    if "ns/in_token" not in b:
        continue
    t = b["real_time"]
    unit = b["time_unit"]
    print(f"{name:28} {t:10.1f}{unit:>2} {b.get('in_tokens', 0):8.0f} {b.get('out_tokens', 0):9.0f} "
          f"{b['ns/in_token']:8.1f} {b['ns/out_token']:8.1f}")

ok = lambda c: "met" if c else "NOT met"
print("\nGrowth (ns per input token, 100,000 case / 100 case; target <= 1.2)")
for series in ["struct_fields", "enum_variants"]:
    r = c1[f"{series}/100000"]["ns/in_token"] / c1[f"{series}/100"]["ns/in_token"]
    print(f"  {series:14} {r:5.2f}  {ok(r <= 1.2)}")
if "floor_struct_fields/100" in c1 and "floor_struct_fields/100000" in c1:
    r = c1["floor_struct_fields/100000"]["ns/in_token"] / c1["floor_struct_fields/100"]["ns/in_token"]
    print(f"  floor (only writing the struct series' output tokens into a fresh buffer): {r:5.2f}")
try:
    per = {}
    for line in open(f"{out}/growth-instructions.txt"):
        series, n, collected, in_tokens, reps = line.split()
        per[(series, int(n))] = int(collected) / int(reps) / int(in_tokens)
    for series in ["struct", "enum"]:
        print(f"  instructions per input token, {series}: {per[(series, 100)]:.0f} at 100, "
              f"{per[(series, 100000)]:.0f} at 100,000 ({per[(series, 100000)] / per[(series, 100)]:.2f})")
except FileNotFoundError:
    pass
deep = sorted((n for n in c1 if n.startswith("nested_type/")), key=lambda n: int(n.split('/')[1].split('_')[0]))
r = c1[deep[-1]]["ns/in_token"] / c1[deep[0]]["ns/in_token"]
print(f"  nested_type    {r:5.2f}  ({deep[-1]} / {deep[0]}; deepest the parser accepts)")

print("\nAs shipped vs everything at -O2 (time per iteration, shipped/O2)")
for name in c2:
    if name in c1:
        print(f"  {name:24} {c1[name]['real_time'] / c2[name]['real_time']:5.2f}")

print("\nEnd to end: 2,000 declarations, rustc check, medians of "
      f"{len(e['user_ours']['expand_all'])} interleaved rounds")
print(f"{'variant':16} {'expand_crate s':>15} {'total s':>9} {'peak RSS MB':>12}")
quick = e.pop("expand_only", None)
for v, d in e.items():
    print(f"{v:16} {d['expand_s']:15.3f} {d['total_s']:9.3f} {d['maxrss_kb'] / 1024:12.1f}")
noop = e["user_noop"]["expand_s"]
ours = e["user_ours"]["expand_s"] - noop
replay = e["user_replay"]["expand_s"] - noop
r1 = ours / replay
print(f"\n(ours - noop) / (replay - noop) = {r1:.2f}  (target <= 1.3: {ok(r1 <= 1.3)})")
# The span-keeping floor: our recorded core output handed back by our crate's
# own rebuilding code, with the user's spans, and no core work.
span = e["user_spanreplay"]["expand_s"] - noop
print(f"span-keeping floor (spanreplay): (spanreplay - noop) / (replay - noop) = {span / replay:.2f}, "
      f"(ours - noop) / (spanreplay - noop) = {ours / span:.2f}")
if quick:
    # Many short rounds: the medians, and the median and quartiles of the
    # ratio taken round by round (a round's variants run seconds apart, so
    # slow drift of the machine cancels within it).
    n = quick["rounds"]
    qm = {v: statistics.median(quick[v]) for v in ("user_ours", "user_noop", "user_replay", "user_spanreplay")}
    rq = (qm["user_ours"] - qm["user_noop"]) / (qm["user_replay"] - qm["user_noop"])
    per = sorted((o - z) / (r - z) for o, z, r in zip(quick["user_ours"], quick["user_noop"], quick["user_replay"]))
    sq = (qm["user_spanreplay"] - qm["user_noop"]) / (qm["user_replay"] - qm["user_noop"])
    print(f"expansion only (-Z no-analysis), {n} interleaved rounds on CPU {quick['cpu']}: "
          f"ours {qm['user_ours']:.3f}, no-op {qm['user_noop']:.3f}, replay {qm['user_replay']:.3f}, "
          f"spanreplay {qm['user_spanreplay']:.3f} s")
    print(f"  (ours - noop) / (replay - noop) = {rq:.2f}  (target <= 1.3: {ok(rq <= 1.3)}); "
          f"round by round: median {statistics.median(per):.2f}, quartiles {per[len(per) // 4]:.2f} - "
          f"{per[(3 * len(per)) // 4]:.2f}; spanreplay {sq:.2f}")
try:
    ins = json.load(open(f"{out}/instructions.json"))
    base = ins["user_noop"]
    ri = (ins["user_ours"] - base) / (ins["user_replay"] - base)
    print(f"the same in instructions (callgrind, expand_crate): ours {ins['user_ours'] / 1e6:.0f} M, "
          f"no-op {base / 1e6:.0f} M, replay {ins['user_replay'] / 1e6:.0f} M: {ri:.2f}  (target <= 1.3: {ok(ri <= 1.3)})")
    si = ins["user_spanreplay"] - base
    print(f"  span-keeping floor: spanreplay {ins['user_spanreplay'] / 1e6:.0f} M; "
          f"(spanreplay - noop) / (replay - noop) = {si / (ins['user_replay'] - base):.2f}, "
          f"(ours - noop) / (spanreplay - noop) = {(ins['user_ours'] - base) / si:.2f}")
except FileNotFoundError:
    pass
corpus = c1["corpus_abi/all"]["real_time"] / 1000.0  # ms -> s
r2 = corpus / e["user_ours"]["expand_s"]
print(f"core over the same 2,000 declarations through the C ABI: {corpus * 1000:.1f} ms "
      f"= {100 * r2:.1f}% of our expand_crate  (target <= 10%: {ok(r2 <= 0.10)})")
m = e["user_ours"]["maxrss_kb"] / e["user_pasted"]["maxrss_kb"] - 1
mr = e["user_replay"]["maxrss_kb"] / e["user_pasted"]["maxrss_kb"] - 1
ms = e["user_spanreplay"]["maxrss_kb"] / e["user_pasted"]["maxrss_kb"] - 1
print(f"peak RSS vs pasted source: ours {100 * m:+.1f}%, replay {100 * mr:+.1f}%, spanreplay {100 * ms:+.1f}%  "
      f"(target ours <= +2%: {ok(m <= 0.02)})")
print()
print(open(f"{out}/cold.txt").read().rstrip())
