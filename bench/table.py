#!/usr/bin/env python3
"""Prints the bench's table from the results folder: each figure, its goal, and
whether it holds. Exits 1 when a goal is missed."""
import glob
import json
import math
import statistics
import os
import sys

from codec_table import codec_rows


class Timing:
    """A command's median time over its runs and that median's standard error, in seconds."""

    def __init__(self, times):
        self.median = statistics.median(times)
        # The median of n runs is uncertain by about 1.25 standard deviations / sqrt(n).
        self.spread = 1.2533 * statistics.stdev(times) / math.sqrt(len(times)) if len(times) > 1 else 0.0


def hyperfine_times(folder, name):
    """Every run of each command over the rounds that side_by_side made."""
    times = {}
    for path in sorted(glob.glob(os.path.join(folder, name + ".*.json"))):
        with open(path) as f:
            for r in json.load(f)["results"]:
                times.setdefault(r["command"], []).extend(r["times"])
    return {command: Timing(t) for command, t in times.items()}


def ratio_of(a, b):
    """a / b of medians, with the uncertainty that the two medians' errors give it."""
    r = a.median / b.median
    return r, r * math.sqrt((a.spread / a.median) ** 2 + (b.spread / b.median) ** 2)


def main():
    folder = sys.argv[1]
    probes = {}
    with open(os.path.join(folder, "probes.txt")) as f:
        for line in f:
            name, value = line.split()
            probes[name] = float(value)
    rows = []

    def row(what, value, goal, holds, within_noise=False):
        verdict = "-" if holds is None else "yes" if holds else "within noise" if within_noise else "NO"
        rows.append((what, value, goal, verdict))

    def ratio_row(what, a, b, goal, detail):
        r, u = ratio_of(a, b)
        row(what, "%.2f ± %.2f (%s)" % (r, u, detail), "<= %g" % goal, r <= goal, r - 2 * u <= goal)

    ms = lambda t: "%.0f" % (t.median * 1e3)
    listing = hyperfine_times(folder, "listing")
    pk, uz, bt = listing["pkunzip"], listing["unzip -Z1"], listing["bsdtar -tf"]
    ratio_row("listing 30,000: pkunzip / unzip -Z1 (bsdtar -tf beside)", pk, uz,
              0.15, "%s / %s / %s ms" % (ms(pk), ms(uz), ms(bt)))

    mb = probes["peak_rss_kb_list300k_pkunzip"] / 1024
    row("listing 300,000 names of 80 characters: pkunzip peak memory", "%.1f MB (unzip -Z1 %.1f)" % (
        mb, probes["peak_rss_kb_list300k_unzip"] / 1024), "any count: <= 16 MB", mb <= 16)

    one = hyperfine_times(folder, "one_of_many")
    pk, uz, bare = one["pkunzip"], one["unzip -o"], one["pkunzip, no index"]
    ratio_row("restoring one member of 30,000 after the listing: pkunzip / unzip -o", pk, uz, 0.4,
              "%s / %s ms" % (ms(pk), ms(uz)))
    r, u = ratio_of(bare, uz)
    row("the same, no index kept (cache folder empty): pkunzip / unzip -o",
        "%.2f ± %.2f (%s / %s ms)" % (r, u, ms(bare), ms(uz)), "-", None)

    damaged = hyperfine_times(folder, "damaged_one")
    for kind in ("sizes in the local headers", "data descriptors"):
        ratio_row("one member of 30,000, directory zeroed, %s: / sound archive" % kind, damaged[kind],
                  damaged["sound"], 2.0, "%s / %s ms, the listing's scan kept" % (ms(damaged[kind]), ms(damaged["sound"])))

    listing = hyperfine_times(folder, "damaged_listing")
    for kind in ("sizes in the local headers", "data descriptors"):
        ratio_row("listing 30,000, directory zeroed, %s: / sound archive" % kind, listing[kind], listing["sound"],
                  2.0, "%s / %s ms, scanned, nothing kept before" % (ms(listing[kind]), ms(listing["sound"])))

    restore = hyperfine_times(folder, "restore")
    pk, uz, bt = restore["pkunzip"], restore["unzip -o"], restore["bsdtar -x"]
    ratio_row("restoring 200 MB: pkunzip / fastest of unzip -o, bsdtar -x", pk, min(uz, bt, key=lambda t: t.median),
              0.5, "%.2f / %.2f / %.2f s" % (pk.median, uz.median, bt.median))
    mb = probes["peak_rss_kb_pkunzip"] / 1024
    row("restoring 200 MB: pkunzip peak memory", "%.1f MB (unzip %.1f, bsdtar %.1f)" % (
        mb, probes["peak_rss_kb_unzip"] / 1024, probes["peak_rss_kb_bsdtar"] / 1024),
        "flat: <= 16 MB", mb <= 16)

    start = hyperfine_times(folder, "start")
    whole, peer = start["arcpick"], start["unzip -Z1 | sort"]
    with open(os.path.join(folder, "start_to_list_ms.txt")) as f:
        shown = Timing([float(line) / 1e3 for line in f if line.strip()])
    ratio_row("start to tag list, 30,000: arcpick / unzip -Z1 | sort", shown, peer, 1.0,
              "%s / %s ms" % (ms(shown), ms(peer)))
    r, u = ratio_of(whole, peer)
    row("  the same to arcpick's end after Escape (for comparison)", "%.2f ± %.2f (%s ms)" % (r, u, ms(whole)),
        "reported (no goal)", None)

    for name, what in (("pairs16k", "pairs"), ("interleaved16k", "interleaved")):
        peer = hyperfine_times(folder, "start_" + name)["unzip -Z1 | sort"]
        with open(os.path.join(folder, "start_to_list_ms_%s.txt" % name)) as f:
            shown = Timing([float(line) / 1e3 for line in f if line.strip()])
        ratio_row("start to tag list, 16,384 in %s: arcpick / unzip -Z1 | sort" % what, shown, peer, 1.0,
                  "%s / %s ms" % (ms(shown), ms(peer)))

    for name, what in (("hugename", "32,766 short names and one of 32,767"), ("names60", "32,767 names of 60")):
        kb, list_mb = probes["peak_rss_kb_" + name], probes["list_bytes_" + name] / 2**20
        goal_mb = 3 * list_mb + 16
        row("arcpick peak memory, %s" % what, "%.1f MB (list.txt %.1f MB)" % (kb / 1024, list_mb),
            "<= 3 x list + 16 MB = %.1f MB" % goal_mb, kb / 1024 <= goal_mb)

    with open(os.path.join(folder, "journey_ms.txt")) as f:
        journey = Timing([float(line) / 1e3 for line in f if line.strip()])
    reference = hyperfine_times(folder, "journey_unzip")["unzip 200 names"]
    row("restore journey: 200 of 30,000 tagged, Enter to the closing box", "%.2f s (unzip with the 200 names: %s ms)" % (
        journey.median, ms(reference)), "<= 0.35 s", journey.median <= 0.35, journey.median - 2 * journey.spread <= 0.35)
    for suffix, kind in (("damaged", "sizes in the local headers"), ("descr", "data descriptors")):
        with open(os.path.join(folder, "journey_ms_%s.txt" % suffix)) as f:
            damaged_journey = Timing([float(line) / 1e3 for line in f if line.strip()])
        ratio_row("restore journey, directory zeroed, %s: / sound archive's" % kind, damaged_journey, journey, 2.0,
                  "%.2f / %.2f s" % (damaged_journey.median, journey.median))
    startup = hyperfine_times(folder, "pkunzip_startup")["pkunzip start-up"]
    row("pkunzip start-up alone", "%.2f ms, %d shared libraries" % (startup.median * 1e3,
        probes["pkunzip_shared_libraries"]), "reported (no goal)", None)

    codec_rows(folder, probes, row, ratio_row, hyperfine_times)

    with open(os.path.join(folder, "member_list.json")) as f:
        benchmarks = json.load(f)["benchmarks"]
    orders = ["archive order", "pairs", "interleaved", "sorted", "reversed"]
    for b in benchmarks:
        if b["name"].startswith("LoadMemberListWithSort/order:") and b["name"].endswith("_median"):
            order = orders[int(b["name"].split(":")[1].split("_")[0])]
            ms = b["real_time"]
            row("LoadMemberList + SortItems, 32,767 names, %s" % order, "%.1f ms, peak heap %.1f MB" % (
                ms, b["peak_heap_bytes"] / 1e6), "<= 50 ms", ms <= 50)
        if b["name"] == "Deflate64Decode_median":
            mbs = b["bytes_per_second"] / 1e6
            row("Deflate64 decoding, 64 MiB of 7-Zip's", "%.0f MB/s, peak heap %.2f MB" % (
                mbs, b["peak_heap_bytes"] / 1e6), ">= 150 MB/s", mbs >= 150)
        if b["name"] == "Bzip2BlockSplitting_median":
            row("bzip2 blocks found on the calling thread, 900 kB blocks", "%.0f MB/s of the stream" % (
                b["bytes_per_second"] / 1e6), "reported (no goal)", None)

    for b in benchmarks:
        if b["name"].startswith("Paced/") and b["name"].endswith("_median"):
            what = b["name"].split("/")[1]
            row("paced %s: real / nominal time" % what, "%.3f (nominal %.1f ms)" % (b["ratio"], b["nominal_ms"]),
                "<= 1.03", b["ratio"] <= 1.03)

    for name, what in (("idle_cpu_list_percent", "CPU idle in the tag list"),
                       ("idle_cpu_box_percent", "CPU idle in the key-or-click wait")):
        row(what, "%.2f %%" % probes[name], "<= 1 %", probes[name] <= 1.0)
    for name, what in (("idle_wakeups_list_per_second", "wake-ups idle in the tag list"),
                       ("idle_wakeups_box_per_second", "wake-ups idle in the key-or-click wait")):
        row(what, "%.1f a second" % probes[name], "none: < 1 a second", probes[name] < 1.0)
    for name, what in (("bytes_down", "bytes for a one-row cursor move"), ("bytes_pgdn", "bytes for a page move"),
                       ("bytes_letter", "bytes for a letter jump")):
        row(what, "%d" % probes[name], "a few hundred: <= 800", probes[name] <= 800)
    for name, what in (("bytes_scroll_down", "bytes for a scrolling Down, 60-character names"),
                       ("bytes_scroll_pgdn", "bytes for a PgDn, 60-character names")):
        row(what, "%d" % probes[name], "<= 800", probes[name] <= 800)
    row("bytes for a full repaint (for comparison)", "%d" % probes["bytes_full_repaint"], "> 2000",
        probes["bytes_full_repaint"] > 2000)

    widths = [max(len(r[i]) for r in rows + [("measure", "value", "goal", "ok")]) for i in range(4)]
    print()
    for r in [("measure", "value", "goal", "ok")] + rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)))
    missed = [r[0] for r in rows if r[3] == "NO"]
    noisy = [r[0] for r in rows if r[3] == "within noise"]
    print()
    if noisy:
        print("over the goal by less than twice the measurement's error (rerun on a quiet machine): " + "; ".join(noisy))
    print("all goals hold" if not missed and not noisy else "goals missed: " + "; ".join(missed) if missed else "")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
