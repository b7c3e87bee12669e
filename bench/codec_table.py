"""The bench table's rows for the library codecs: one large member restored by pkunzip
and by 7z in the same run (bench/codecs.sh)."""

# The bzip2 goal holds where blocks can be decoded side by side on 4 or more processors.
BZIP2_PROCESSORS = 4
# Threads that decode bzip2 blocks at most, and the memory each may hold: libbz2's
# block of 3.6 MB, the block cut out for it and its output on the way.
BZIP2_THREADS = 8
BZIP2_MB_PER_THREAD = 8


def codec_rows(folder, probes, row, ratio_row, hyperfine_times):
    processors = int(probes.get("usable_processors", 1))
    threads = min(processors, BZIP2_THREADS)
    rows = (
        ("mixed_bzip2_zip", "bzip2, 50 MB of mixed data by Info-ZIP zip", 0.5),
        ("text_bzip2_7z", "bzip2, 48 MB of text by 7-Zip", 0.5),
        ("mixed_lzma_7z", "LZMA, 50 MB of mixed data by 7-Zip", 0.8),
        ("text_lzma_7z", "LZMA, 48 MB of text by 7-Zip", 0.8),
        ("mixed_xz", "XZ, 50 MB of mixed data by xz", 1.0),
    )
    for name, what, goal in rows:
        times = hyperfine_times(folder, "codec_" + name)
        pk, peer = times["pkunzip"], times["7z"]
        detail = "%.2f / %.2f s" % (pk.median, peer.median)
        if "bzip2" in name and processors < BZIP2_PROCESSORS:
            row("restoring %s: pkunzip / 7z" % what, detail + ", %d processors" % processors,
                "<= %g on 4+ processors" % goal, None)
        else:
            ratio_row("restoring %s: pkunzip / 7z" % what, pk, peer, goal, detail)
        mb = probes["peak_rss_kb_codec_" + name] / 1024
        if "bzip2" in name:
            one = hyperfine_times(folder, "codec_one_" + name)
            pk1, tool = one["pkunzip"], one["bzip2 -dc"]
            ratio_row("  the same on one processor: pkunzip / bzip2 -dc (libbz2 in one piece)", pk1, tool, 1.0,
                      "%.2f / %.2f s" % (pk1.median, tool.median))
            limit = 16 + threads * BZIP2_MB_PER_THREAD
            row("  its peak memory, %d decoding threads" % threads, "%.1f MB" % mb,
                "<= 16 + %d x %d MB" % (threads, BZIP2_MB_PER_THREAD), mb <= limit)
