# Sourced by bench/run.sh, with its folders and its hyperfine settings: the whole restore
# journey through arcpick (30,000 members, 200 tagged, Enter to the closing box), one
# unzip run with the same 200 names beside it, and the start-up of pkunzip alone.
journey="$work/journey"
mkdir -p "$journey/drive"
ln "$data/list30k.zip" "$journey/drive/LIST30K.ZIP"
cd "$journey/drive"
for ((run = 0; run < ${JOURNEY_RUNS:-3}; run++)); do
  find . -mindepth 1 -maxdepth 1 ! -name LIST30K.ZIP -exec rm -rf {} +
  restore_journey "$bin/arcpick" LIST30K.ZIP | awk '/^journey_ms/ {print $2}' >>"$results/journey_ms.txt"
done
find . -type f ! -name LIST30K.ZIP | sed 's|^\./||' | sort >"$journey/names.txt"
count=$(wc -l <"$journey/names.txt")
[ "$count" -eq 200 ] || { echo "bench: the journey restored $count members, not 200" >&2; exit 1; }

cd "$journey"
"${hyperfine[@]}" --runs 5 --prepare 'rm -rf ref' --export-json "$results/journey_unzip.0.json" \
  -n 'unzip 200 names' "unzip -o -q drive/LIST30K.ZIP -d ref $(tr '\n' ' ' <names.txt)" |
  grep -E '^Benchmark|Time \(mean' || true
diff -r --exclude=LIST30K.ZIP drive ref >/dev/null || { echo "bench: arcpick and unzip restored different files" >&2; exit 1; }

# No arguments: the usage line and exit code 1, which is all the start-up there is.
setsid -w hyperfine --style basic -N -i --warmup 20 --runs 300 --export-json "$results/pkunzip_startup.0.json" \
  -n 'pkunzip start-up' pkunzip 2>&1 | grep -E '^Benchmark|Time \(mean' || true
echo "pkunzip_shared_libraries $(ldd "$bin/pkunzip" | grep -c '=>')" >>"$results/probes.txt"
