#!/usr/bin/env bash
# Installs the Debian packages a make target needs, only those that are missing, so a
# fresh machine needs no other set-up. The packages come in groups, one per kind of
# work; each target names the groups it needs:
#
#   scripts/install-deps.sh GROUP...          install what the groups need
#   scripts/install-deps.sh --print GROUP...  print the apt-get line for them, install nothing
#
# Groups: build (the two programs), demo, test, lint, bench, rescue-table, fuzz.
# Not root: through sudo; without sudo, the line to run as root is printed instead.
set -euo pipefail

group_packages() {
  case "$1" in
    # The compiler, the build tools and the codec and crypto libraries the programs link.
    build) echo cmake ninja-build g++ make pkg-config zlib1g-dev libbz2-dev liblzma-dev libzstd-dev \
                libisal-dev libdeflate-dev nettle-dev ;;
    # The demo writes its sample archive with Python's zipfile.
    demo) echo python3 ;;
    # The test programs, the second compiler with libFuzzer for the short fuzz runs, the
    # peer tools that write and read the test archives, groff for the manual pages.
    test) echo "$(group_packages build)" libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev \
               clang libclang-rt-14-dev zip unzip python3 xz-utils libarchive-tools p7zip-full zstd groff-base ;;
    lint) echo "$(group_packages test)" clang-tidy ;;
    bench) echo "$(group_packages test)" hyperfine ;;
    rescue-table) echo "$(group_packages build)" python3 zip unzip libarchive-tools ;;
    fuzz) echo "$(group_packages test)" ;;
    *) echo "install-deps.sh: unknown group '$1' (build, demo, test, lint, bench, rescue-table, fuzz)" >&2
       return 2 ;;
  esac
}

print_only=0
if [ "${1:-}" = "--print" ]; then
  print_only=1
  shift
fi
[ $# -gt 0 ] || set -- build

packages=()
for group in "$@"; do
  list=$(group_packages "$group") || exit 2
  for p in $list; do
    [[ " ${packages[*]} " == *" $p "* ]] || packages+=("$p")
  done
done

if [ "$print_only" = 1 ]; then
  echo "apt-get install --no-install-recommends ${packages[*]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps.sh: these packages are missing: ${missing[*]}" >&2
    echo "install-deps.sh: there is no sudo here; as root (su -), run:" >&2
    echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
