#!/usr/bin/env bash
# make install and make uninstall: the two programs, their manual pages and the README.
#
#   PREFIX=/usr/local DESTDIR= scripts/install.sh install BIN_FOLDER
#   PREFIX=/usr/local DESTDIR= scripts/install.sh uninstall
#
# BIN_FOLDER holds the built arcpick and pkunzip. DESTDIR, when set, is put in front
# of every installed path (a staging folder for packaging); the programs still find
# each other at run time: pkunzip is looked for along PATH and beside arcpick.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${PREFIX:-/usr/local}
destdir=${DESTDIR:-}
bindir="$destdir$prefix/bin"
man1dir="$destdir$prefix/share/man/man1"
docdir="$destdir$prefix/share/doc/arcpick"

case "${1:-}" in
  install)
    built=${2:?install.sh install BIN_FOLDER}
    for program in arcpick pkunzip; do
      [ -x "$built/$program" ] || { echo "install.sh: $built/$program is missing; run make first" >&2; exit 2; }
    done
    install -d "$bindir" "$man1dir" "$docdir"
    install -m 755 "$built/arcpick" "$built/pkunzip" "$bindir/"
    install -m 644 "$root/driver/arcpick.1" "$root/pkunzip/pkunzip.1" "$man1dir/"
    install -m 644 "$root/README.md" "$docdir/"
    echo "installed arcpick and pkunzip in $bindir, their manual pages in $man1dir"
    ;;
  uninstall)
    rm -f "$bindir/arcpick" "$bindir/pkunzip" "$man1dir/arcpick.1" "$man1dir/pkunzip.1" "$docdir/README.md"
    # The documentation folder is the project's own; the others are shared.
    rmdir "$docdir" 2>/dev/null || true
    echo "removed arcpick and pkunzip from $bindir, their manual pages from $man1dir"
    ;;
  *)
    echo "usage: install.sh install BIN_FOLDER | install.sh uninstall" >&2
    exit 2
    ;;
esac
