#!/usr/bin/env bash
# Starts ARCPICK on a sample backup archive in the terminal, then lists what it restored.
# The scratch folder build/demo/ is drive C and the working folder; build/bin comes
# first on PATH, so the project's own pkunzip does the listing and the restoring.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/bin"
scratch="$root/build/demo"

if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "demo: ARCPICK needs a terminal to run in; start 'make demo' from one." >&2
  exit 1
fi
for program in arcpick pkunzip; do
  if [ ! -x "$bin/$program" ]; then
    echo "demo: $bin/$program is missing; 'make demo' builds it first." >&2
    exit 1
  fi
done

rm -rf "$scratch"
mkdir -p "$scratch"
python3 - "$scratch/backup.zip" <<'PYTHON'
import sys, zipfile

path = sys.argv[1]
members = {}
for month in ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"]:
    members[f"ACCOUNTS/1994/{month}.WK1"] = f"Ledger for {month} 1994\r\n"
for n in range(1, 11):
    members[f"LETTERS/LETTER{n:02}.TXT"] = f"Dear reader,\r\nthis is letter {n}.\r\n"
for name in ["AUTOEXEC.BAT", "CONFIG.SYS"]:
    members[f"SYSTEM/{name}"] = f"REM {name} of the old machine\r\n"
for n in range(1, 7):
    members[f"GAMES/SAVES/SLOT{n}.SAV"] = f"saved game {n}\r\n"
members["README.TXT"] = "Backup made before the move.\r\n"
members["NOTES/meeting minutes.txt"] = "A name with blanks in it.\r\n"
# An old code page 437 name: written as raw bytes without the UTF-8 flag below.
placeholder, cp437 = b"r@sum@", b"r\x82sum\x82"
members["LETTERS/" + placeholder.decode() + ".txt"] = "A name from the code page days.\r\n"

with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
    for name, text in members.items():
        archive.writestr(name, text)

# Same length, so every offset and size in the archive stays right.
data = open(path, "rb").read().replace(placeholder, cp437)
open(path, "wb").write(data)
print(f"demo: {len(members)} members in {path}")
PYTHON

# ARCPICK clears the screen as it starts, so the hint waits here until it has been read.
echo "demo: in ARCPICK, Space tags a member, Enter restores the tagged ones, Escape cancels."
read -r -p "demo: press Enter to start ARCPICK " _
status=0
(cd "$scratch" && PATH="$bin:$PATH" ARCPICK_DRIVE_C="$scratch" "$bin/arcpick" backup.zip) || status=$?
echo
echo "demo: ARCPICK ended with exit code $status; restored into $scratch:"
restored="$(cd "$scratch" && find . -type f ! -name backup.zip ! -name 'list.txt' | sed 's|^\./|  |' | sort)"
if [ -n "$restored" ]; then echo "$restored"; else echo "  (nothing)"; fi
exit "$status"
