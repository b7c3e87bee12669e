#!/usr/bin/env bash
# make bench: measures ARCPICK and pkunzip side by side with the standard tools in one
# run and prints a table of ratios with their goals. Needs the optimised build in
# build/ (make bench builds it first). Exits non-zero when a goal is missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# BENCH_BUILD names another build folder to measure (default build/).
bin="$(cd "${BENCH_BUILD:-$root/build}" && pwd)/bin"
data="$root/build/bench-data"
results="$root/build/bench-results"
for tool in arcpick pkunzip pty_probe restore_journey peak_rss arcpick_bench; do
  [ -x "$bin/$tool" ] || { echo "bench: $bin/$tool is missing; run make bench" >&2; exit 2; }
done

python3 "$root/bench/make_archives.py" "$data"
rm -rf "$results"
mkdir -p "$results"
work=$(mktemp -d "$root/build/bench-work.XXXXXX")
trap 'rm -rf "$work"' EXIT
export PATH="$bin:$PATH"
# The drive settings of the caller would lead the programs elsewhere.
for name in $(compgen -e | grep '^ARCPICK_DRIVE_' || true); do unset "$name"; done
# Without a controlling terminal nothing can stop a run to ask a question.
hyperfine=(setsid -w hyperfine --style basic --shell bash)

# side_by_side NAME ROUNDS RUNS [hyperfine options] -- LABEL COMMAND [LABEL COMMAND ...]
# Runs the commands in ROUNDS rounds of RUNS runs each, the order turned by one place
# every round, so that a change in the machine's load falls on all of them alike.
side_by_side() {
  local name=$1 rounds=$2 runs=$3
  shift 3
  local options=()
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  local pairs=("$@") count=$(($# / 2)) round i k
  for ((round = 0; round < rounds; round++)); do
    local args=()
    for ((i = 0; i < count; i++)); do
      k=$(((i + round) % count))
      args+=(-n "${pairs[$((2 * k))]}" "${pairs[$((2 * k + 1))]}")
    done
    "${hyperfine[@]}" --runs "$runs" "${options[@]}" --export-json "$results/$name.$round.json" "${args[@]}" |
      grep -E '^Benchmark|Time \(mean' || true
  done
}

echo "== listing 30,000 members"
mkdir -p "$work/list" && ln "$data/list30k.zip" "$work/list/LIST30K.ZIP" && cd "$work/list"
side_by_side listing 4 5 --warmup 2 -- \
  pkunzip 'pkunzip LIST30K.ZIP -@list.txt' \
  'unzip -Z1' 'unzip -Z1 LIST30K.ZIP > list.txt' \
  'bsdtar -tf' 'bsdtar -tf LIST30K.ZIP > list.txt'

echo "== listing 300,000 members of 80 characters: peak memory"
mkdir -p "$work/names300k" && ln "$data/names300k.zip" "$work/names300k/N.ZIP"
for tool in pkunzip unzip; do
  case $tool in
    pkunzip) cmd=(pkunzip N.ZIP -@list.txt) ;;
    unzip) cmd=(bash -c 'unzip -Z1 N.ZIP > list.txt') ;;
  esac
  kb=$(cd "$work/names300k" && setsid -w peak_rss "${cmd[@]}" 2>&1 >/dev/null | awk '/^peak_rss_kb/ {print $2}')
  echo "peak_rss_kb_list300k_$tool $kb" >>"$results/probes.txt"
done
rm -rf "$work/names300k"

echo "== restoring one member of the 30,000"
member=$(sed -n 15000p list.txt | tr -d '\r')
dos_member=${member//\//\\}
# As ARCPICK runs it: the listing first (not timed), which keeps the directory's index
# in the bench's own cache folder; and beside it a restore with an empty cache folder.
export XDG_CACHE_HOME="$work/cache-one"
pkunzip LIST30K.ZIP -@list.txt >/dev/null
mkdir -p "$work/cache-none"
side_by_side one_of_many 3 5 --prepare "rm -rf ${member%%/*}" -- \
  pkunzip "pkunzip LIST30K.ZIP '$dos_member' -d" \
  'pkunzip, no index' "XDG_CACHE_HOME=$work/cache-none pkunzip LIST30K.ZIP '$dos_member' -d" \
  'unzip -o' "unzip -o -q LIST30K.ZIP '$member'"
unset XDG_CACHE_HOME
[ -f "$member" ] || { echo "bench: $member was not restored" >&2; exit 1; }

echo "== restoring one member of 30,000 from the archive with its directory zeroed"
mkdir -p "$work/damaged" && cd "$work/damaged"
ln "$data/list30k.zip" SOUND.ZIP && ln "$data/damaged30k.zip" DAMAGED.ZIP && ln "$data/damaged30k_dd.zip" DESCR.ZIP
# The listing keeps what its scan found in the bench's own cache folder, for the restores.
export XDG_CACHE_HOME="$work/cache"
for archive in DAMAGED.ZIP DESCR.ZIP; do pkunzip "$archive" -@list.txt >/dev/null; done
side_by_side damaged_one 3 5 --prepare "rm -rf ${member%%/*}" -- \
  sound "pkunzip SOUND.ZIP '$dos_member' -d" \
  'sizes in the local headers' "pkunzip DAMAGED.ZIP '$dos_member' -d" \
  'data descriptors' "pkunzip DESCR.ZIP '$dos_member' -d"
echo "== listing 30,000 members from the archive with its directory zeroed: the scan itself"
# Every listing finds no kept scan (the one after it would read what this one kept).
side_by_side damaged_listing 3 5 --prepare "rm -rf $XDG_CACHE_HOME" -- \
  sound 'pkunzip SOUND.ZIP -@list.txt' \
  'sizes in the local headers' 'pkunzip DAMAGED.ZIP -@list.txt' \
  'data descriptors' 'pkunzip DESCR.ZIP -@list.txt'
unset XDG_CACHE_HOME
cmp -s "$member" <(unzip -p SOUND.ZIP "$member") || { echo "bench: the member restored from damage differs" >&2; exit 1; }

echo "== restoring one 200 MB member"
mkdir -p "$work/restore" && ln "$data/big200.zip" "$work/restore/BIG.ZIP" && cd "$work/restore"
side_by_side restore 6 1 --prepare 'rm -f BIG.BIN' -- \
  pkunzip 'pkunzip BIG.ZIP BIG.BIN -d' \
  'unzip -o' 'unzip -o -q BIG.ZIP' \
  'bsdtar -x' 'bsdtar -xf BIG.ZIP'
# pkunzip last, so that what it restored is what is compared below.
for tool in bsdtar unzip pkunzip; do
  rm -f BIG.BIN
  case $tool in
    pkunzip) cmd=(pkunzip BIG.ZIP BIG.BIN -d) ;;
    unzip) cmd=(unzip -o -q BIG.ZIP) ;;
    bsdtar) cmd=(bsdtar -xf BIG.ZIP) ;;
  esac
  kb=$(setsid -w peak_rss "${cmd[@]}" 2>&1 >/dev/null | awk '/^peak_rss_kb/ {print $2}')
  echo "peak_rss_kb_$tool $kb" >>"$results/probes.txt"
done
cmp -s BIG.BIN <(unzip -p BIG.ZIP BIG.BIN) || { echo "bench: the restored member differs" >&2; exit 1; }
rm -f BIG.BIN
echo "-- the inflaters on it (figures only, no goal)"
inflater_compare BIG.ZIP

echo "== start to the tag list on 30,000 members"
cd "$work/list"
rm -rf list.txt "${member%%/*}"  # a list.txt of the user's own would be set aside and put back
# hyperfine times the whole run, Escape and the end included; the probe notes when the
# list showed, which is what the goal is about.
side_by_side start 4 3 -- \
  arcpick "PROBE_TIMES_FILE=$results/start_to_list_ms.txt pty_probe list arcpick LIST30K.ZIP" \
  'unzip -Z1 | sort' 'unzip -Z1 LIST30K.ZIP | LC_ALL=C sort > /dev/null'

# The orders a sort can do badly on, and the memory a list costs: each archive in a
# folder of its own, its list.txt's size noted beside the figures.
for set in pairs16k interleaved16k hugename names60; do
  mkdir -p "$work/$set" && ln "$data/$set.zip" "$work/$set/B.ZIP"
  (cd "$work/$set" && pkunzip B.ZIP -@list.txt >/dev/null && echo "list_bytes_$set $(stat -c %s list.txt)" >>"$results/probes.txt" && rm list.txt)
done
for set in pairs16k interleaved16k; do
  echo "== start to the tag list on $set"
  cd "$work/$set"
  side_by_side "start_$set" 4 3 -- \
    arcpick "PROBE_TIMES_FILE=$results/start_to_list_ms_$set.txt pty_probe list arcpick B.ZIP" \
    'unzip -Z1 | sort' 'unzip -Z1 B.ZIP | LC_ALL=C sort > /dev/null'
done
echo "== peak memory at the tag list"
for set in hugename names60; do
  (cd "$work/$set" && PROBE_NAME=$set pty_probe peak arcpick B.ZIP | tee -a "$results/probes.txt")
done

echo "== in the tag list: bytes per move, idle CPU"
cd "$work/list"
pty_probe keys arcpick LIST30K.ZIP | tee -a "$results/probes.txt"
pty_probe idle-box arcpick NOSUCH.ZIP | tee -a "$results/probes.txt"
mkdir -p "$work/wide" && ln "$data/wide1k.zip" "$work/wide/WIDE1K.ZIP" && cd "$work/wide"
pty_probe scroll arcpick WIDE1K.ZIP | tee -a "$results/probes.txt"
cd "$work/list"

echo "== the restore journey: 200 of 30,000 members tagged in arcpick"
. "$root/bench/restore_journey.sh"

. "$root/bench/codecs.sh"
cd "$work/list"

echo "== LoadMemberList and SortItems"
"$bin/arcpick_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$results/member_list.json" --benchmark_out_format=json

python3 "$root/bench/table.py" "$results"
