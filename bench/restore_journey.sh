# Sourced by bench/run.sh, with its folders and its hyperfine settings: the whole restore
# journey through arcpick (30,000 members, 200 tagged, Enter to the closing box), one
# unzip run with the same 200 names beside it, and the start-up of pkunzip alone.
# The same journey over the archive with its directory zeroed, with the sizes in the
# local headers and with data descriptors: the listing scans it and keeps what it chose,
# each restore reads that. The kinds take turns, run after run.
journey="$work/journey"
kinds=("sound list30k" "damaged damaged30k" "descr damaged30k_dd")
for kind in "${kinds[@]}"; do
  read -r name zip <<<"$kind"
  mkdir -p "$journey/$name"
  ln "$data/$zip.zip" "$journey/$name/LIST30K.ZIP"
done
export XDG_CACHE_HOME="$journey/cache"
for ((run = 0; run < ${JOURNEY_RUNS:-3}; run++)); do
  for kind in "${kinds[@]}"; do
    read -r name zip <<<"$kind"
    cd "$journey/$name"
    find . -mindepth 1 -maxdepth 1 ! -name LIST30K.ZIP -exec rm -rf {} +
    rm -rf "$XDG_CACHE_HOME"
    suffix=${name/#sound/}
    restore_journey "$bin/arcpick" LIST30K.ZIP | awk '/^journey_ms/ {print $2}' >>"$results/journey_ms${suffix:+_$suffix}.txt"
  done
done
unset XDG_CACHE_HOME
for kind in "${kinds[@]}"; do
  read -r name zip <<<"$kind"
  (cd "$journey/$name" && find . -type f ! -name LIST30K.ZIP | sed 's|^\./||' | sort) >"$journey/names_$name.txt"
  count=$(wc -l <"$journey/names_$name.txt")
  [ "$count" -eq 200 ] || { echo "bench: the journey ($name) restored $count members, not 200" >&2; exit 1; }
done
for kind in damaged descr; do
  diff -r --exclude=LIST30K.ZIP "$journey/sound" "$journey/$kind" >/dev/null || { echo "bench: the journey ($kind) restored other files" >&2; exit 1; }
done
mv "$journey/sound" "$journey/drive"
cp "$journey/names_sound.txt" "$journey/names.txt"

cd "$journey"
"${hyperfine[@]}" --runs 5 --prepare 'rm -rf ref' --export-json "$results/journey_unzip.0.json" \
  -n 'unzip 200 names' "unzip -o -q drive/LIST30K.ZIP -d ref $(tr '\n' ' ' <names.txt)" |
  grep -E '^Benchmark|Time \(mean' || true
diff -r --exclude=LIST30K.ZIP drive ref >/dev/null || { echo "bench: arcpick and unzip restored different files" >&2; exit 1; }

# No arguments: the usage line and exit code 1, which is all the start-up there is.
setsid -w hyperfine --style basic -N -i --warmup 20 --runs 300 --export-json "$results/pkunzip_startup.0.json" \
  -n 'pkunzip start-up' pkunzip 2>&1 | grep -E '^Benchmark|Time \(mean' || true
echo "pkunzip_shared_libraries $(ldd "$bin/pkunzip" | grep -c '=>')" >>"$results/probes.txt"
