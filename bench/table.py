#!/usr/bin/env python3
"""Prints the bench's table from the results folder: each figure, its goal, and
whether it holds. Exits 1 when a goal is missed."""
import json
import os
import sys


def hyperfine_means(path):
    with open(path) as f:
        return {r["command"]: r["mean"] for r in json.load(f)["results"]}


def main():
    folder = sys.argv[1]
    probes = {}
    with open(os.path.join(folder, "probes.txt")) as f:
        for line in f:
            name, value = line.split()
            probes[name] = float(value)
    rows = []

    def row(what, value, goal, holds):
        rows.append((what, value, goal, "yes" if holds else "NO"))

    listing = hyperfine_means(os.path.join(folder, "listing.json"))
    fastest = min(listing["unzip -Z1"], listing["bsdtar -tf"])
    ratio = listing["pkunzip"] / fastest
    row("listing 30,000: pkunzip / fastest of unzip -Z1, bsdtar -tf", "%.2f (%.1f / %.1f / %.1f ms)" % (
        ratio, listing["pkunzip"] * 1e3, listing["unzip -Z1"] * 1e3, listing["bsdtar -tf"] * 1e3), "<= 1.0", ratio <= 1.0)

    restore = hyperfine_means(os.path.join(folder, "restore.json"))
    fastest = min(restore["unzip -o"], restore["bsdtar -x"])
    ratio = restore["pkunzip"] / fastest
    row("restoring 200 MB: pkunzip / fastest of unzip -o, bsdtar -x", "%.2f (%.2f / %.2f / %.2f s)" % (
        ratio, restore["pkunzip"], restore["unzip -o"], restore["bsdtar -x"]), "<= 1.0", ratio <= 1.0)
    mb = probes["peak_rss_kb_pkunzip"] / 1024
    row("restoring 200 MB: pkunzip peak memory", "%.1f MB (unzip %.1f, bsdtar %.1f)" % (
        mb, probes["peak_rss_kb_unzip"] / 1024, probes["peak_rss_kb_bsdtar"] / 1024),
        "flat: <= 16 MB", mb <= 16)

    start = hyperfine_means(os.path.join(folder, "start.json"))
    ratio = start["arcpick"] / start["unzip -Z1 | sort"]
    row("start to tag list, 30,000: arcpick / unzip -Z1 | sort", "%.2f (%.0f / %.0f ms)" % (
        ratio, start["arcpick"] * 1e3, start["unzip -Z1 | sort"] * 1e3), "<= 1.5", ratio <= 1.5)

    with open(os.path.join(folder, "member_list.json")) as f:
        benchmarks = json.load(f)["benchmarks"]
    for b in benchmarks:
        if b["name"] == "LoadMemberListWithSort_median":
            ms = b["real_time"]
            row("LoadMemberList + SortItems, 32,767 names", "%.1f ms, peak heap %.1f MB" % (
                ms, b["peak_heap_bytes"] / 1e6), "<= 50 ms", ms <= 50)

    for name, what in (("idle_cpu_list_percent", "CPU idle in the tag list"),
                       ("idle_cpu_box_percent", "CPU idle in the key-or-click wait")):
        row(what, "%.2f %%" % probes[name], "<= 1 %", probes[name] <= 1.0)
    for name, what in (("bytes_down", "bytes for a one-row cursor move"), ("bytes_pgdn", "bytes for a page move"),
                       ("bytes_letter", "bytes for a letter jump")):
        row(what, "%d" % probes[name], "<= 600", probes[name] <= 600)
    row("bytes for a full repaint (for comparison)", "%d" % probes["bytes_full_repaint"], "> 2000",
        probes["bytes_full_repaint"] > 2000)

    widths = [max(len(r[i]) for r in rows + [("measure", "value", "goal", "ok")]) for i in range(4)]
    print()
    for r in [("measure", "value", "goal", "ok")] + rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)))
    missed = [r[0] for r in rows if r[3] == "NO"]
    print()
    print("all goals hold" if not missed else "goals missed: " + "; ".join(missed))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
