# Sourced by bench/run.sh, with its folders and its hyperfine settings: one large
# member restored by pkunzip and by 7z, for bzip2 (a member of mixed data that Info-ZIP
# zip wrote, a text member that 7-Zip wrote), LZMA (7-Zip's, both kinds) and XZ. Each
# is checked against what 7z restores; the processors pkunzip may use are noted. And
# the bzip2 members on one processor, beside the bzip2 tool on the same stream.
python3 "$root/bench/codec_archives.py" "$data"
echo "usable_processors $(nproc)" >>"$results/probes.txt"
one_processor=$(python3 -c 'import os; print(max(os.sched_getaffinity(0)))')
for set in mixed_bzip2_zip:MIXED.BIN text_bzip2_7z:TEXT.BIN mixed_lzma_7z:MIXED.BIN text_lzma_7z:TEXT.BIN \
  mixed_xz:MIXED.BIN; do
  archive=${set%%:*} member=${set#*:}
  echo "== restoring one large member: $archive"
  mkdir -p "$work/$archive" && ln "$data/$archive.zip" "$work/$archive/A.ZIP" && cd "$work/$archive"
  side_by_side "codec_$archive" 4 2 --prepare "rm -f $member" -- \
    pkunzip "pkunzip A.ZIP $member -d" \
    7z "7z x -y -bso0 -bsp0 A.ZIP"
  rm -f "$member"
  pkunzip A.ZIP "$member" -d >/dev/null
  cmp -s "$member" <(7z x -so A.ZIP 2>/dev/null) || { echo "bench: pkunzip restored $archive differently" >&2; exit 1; }
  kb=$(rm -f "$member" && setsid -w peak_rss pkunzip A.ZIP "$member" -d 2>&1 >/dev/null | awk '/^peak_rss_kb/ {print $2}')
  echo "peak_rss_kb_codec_$archive $kb" >>"$results/probes.txt"
  rm -f "$member"
  case $archive in
    *bzip2*)
      # On one processor the stream decodes in one piece, as libbz2 alone decodes it.
      ln "$data/$archive.bz2" A.BZ2
      side_by_side "codec_one_$archive" 3 2 --prepare "rm -f $member" -- \
        pkunzip "taskset -c $one_processor pkunzip A.ZIP $member -d" \
        'bzip2 -dc' "taskset -c $one_processor bzip2 -dc A.BZ2 > $member"
      rm -f "$member" ;;
  esac
done
