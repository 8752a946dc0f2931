#!/usr/bin/env python3
"""Turns the Google Benchmark JSON files of scripts/bench into one table: measure, ours, peer, ratio.

Rows pair "ours/<measure>" with "peer:<peer>/<measure>"; the figure and the ratio follow the rules in the
header of scripts/bench. Each figure is the median of the benchmark's repetitions.
"""
import argparse
import datetime
import json
import os
import re
import statistics
import subprocess
import sys
from pathlib import Path

# Segments Google Benchmark appends to a benchmark's name; they do not belong to the measure.
GENERATED = re.compile(r"^(real_time|manual_time|process_time|(iterations|repeats|threads|min_time|min_warmup_time):.*)$")
TIME_UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def split_name(name):
    """('ours' or the peer's name, measure), or None for a name outside the convention."""
    segments = [s for s in name.split("/") if not GENERATED.match(s)]
    if len(segments) < 2:
        return None
    role, measure = segments[0], "/".join(segments[1:])
    if role == "ours":
        return "ours", measure
    if role.startswith("peer:") and len(role) > 5:
        return role[5:], measure
    return None


def figures(entry):
    """Every figure an entry offers: {key: (value, kind)} with kind 'time' (seconds, lower is better),
    'size' (bytes, lower is better) or 'rate' (per second, higher is better)."""
    out = {}
    for key, value in entry.items():
        if key.startswith("s_per_") and isinstance(value, (int, float)):
            out[key] = (float(value), "time")
        if key.startswith("size_") and isinstance(value, (int, float)):
            out[key] = (float(value), "size")
    for key in ("bytes_per_second", "items_per_second"):
        if isinstance(entry.get(key), (int, float)):
            out[key] = (float(entry[key]), "rate")
    if isinstance(entry.get("real_time"), (int, float)):
        out["real_time"] = (float(entry["real_time"]) * TIME_UNITS.get(entry.get("time_unit", "ns"), 1e-9), "time")
    return out


def load(results):
    """{name: {figure key: (median, kind)}} over the per-repetition entries of every file; failed
    benchmarks are left out and listed."""
    samples, failed = {}, []
    for path in sorted(Path(results).glob("*.json")):
        if path.stat().st_size == 0:  # a program whose benchmarks the filter left out
            continue
        try:
            data = json.loads(path.read_text())
        except (OSError, ValueError) as e:
            failed.append(f"{path.name}: unreadable ({e})")
            continue
        for entry in data.get("benchmarks", []):
            if entry.get("run_type", "iteration") != "iteration":
                continue
            name = entry.get("run_name") or entry.get("name", "")
            if entry.get("error_occurred") or entry.get("skipped"):
                failed.append(f"{name}: {entry.get('error_message', 'skipped')}")
                continue
            for key, (value, kind) in figures(entry).items():
                samples.setdefault(name, {}).setdefault(key, (kind, []))[1].append(value)
    medians = {name: {key: (statistics.median(values), kind) for key, (kind, values) in keys.items()}
               for name, keys in samples.items()}
    return medians, failed


def pick(ours, peer):
    """The figure both have, by the rule's order."""
    for key in sorted(k for k in ours if k.startswith("s_per_") or k.startswith("size_")):
        if key in peer:
            return key
    for key in ("bytes_per_second", "items_per_second", "real_time"):
        if key in ours and key in peer:
            return key
    return None


def show(value, kind, key):
    if kind == "time":
        for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
            if value >= scale or unit == "ns":
                text = f"{value / scale:.3g} {unit}"
                break
        return text + (f" per {key[6:]}" if key.startswith("s_per_") else "")
    if kind == "size":
        return f"{value / 2**20:.4g} MiB {key[5:]}"
    if key == "bytes_per_second":
        return f"{value / 1e6:.4g} MB/s"
    return f"{value:.4g} /s"


def table(medians):
    ours, peers = {}, {}
    for name, figs in medians.items():
        split = split_name(name)
        if not split:
            continue
        role, measure = split
        if role == "ours":
            ours[measure] = figs
        else:
            peers.setdefault(measure, []).append((role, figs))
    rows, unpaired = [], []
    for measure in sorted(ours):
        if measure not in peers:
            unpaired.append(f"ours/{measure}: no peer")
            continue
        for peer, figs in sorted(peers[measure]):
            key = pick(ours[measure], figs)
            if key is None:
                unpaired.append(f"ours/{measure} and peer:{peer}: no figure in common")
                continue
            mine, kind = ours[measure][key]
            theirs, _ = figs[key]
            ratio = theirs / mine if kind == "rate" else mine / theirs
            shown = f"{ratio:.3g}×"
            if kind == "size":  # a size's budget is usually a difference: say it too
                shown += f" ({(mine - theirs) / 2**20:+.3g} MiB)"
            rows.append((measure, show(mine, kind, key), f"{peer}: {show(theirs, kind, key)}", shown))
    unpaired += [f"peer:{peer}/{m}: no ours" for m in sorted(peers) if m not in ours for peer, _ in peers[m]]
    return rows, unpaired


def machine(load_before):
    model = ""
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    try:
        commit = subprocess.run(["git", "-C", os.path.dirname(__file__), "describe", "--always", "--dirty"],
                                capture_output=True, text=True, check=False).stdout.strip()
    except OSError:
        commit = ""
    load_after = " ".join(Path("/proc/loadavg").read_text().split()[:3])
    return (f"{datetime.datetime.now():%Y-%m-%d %H:%M}, commit {commit or '?'}, {os.cpu_count()} cores ({model}), "
            f"load average {load_before} before and {load_after} after the run")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("results")
    parser.add_argument("--repetitions", default="?")
    parser.add_argument("--load-before", default="?")
    parser.add_argument("--out")
    args = parser.parse_args()
    medians, failed = load(args.results)
    rows, unpaired = table(medians)
    lines = [
        "# Benchmarks beside their peers",
        "",
        f"Release build, median of {args.repetitions} repetitions run in random order; {machine(args.load_before)}.",
        "Ratio: our time (or size) over the peer's (for rates, the peer's rate over ours); below 1 means ours is faster (or smaller).",
        "",
        "| measure | ours | peer | ratio |",
        "|---|---|---|---|",
    ]
    lines += [f"| {m} | {o} | {p} | {r} |" for m, o, p, r in rows]
    if unpaired or failed:
        lines += ["", "Not in the table:"] + [f"- {u}" for u in unpaired + failed]
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    if args.out:
        Path(args.out).parent.mkdir(parents=True, exist_ok=True)
        Path(args.out).write_text(text)


if __name__ == "__main__":
    main()
