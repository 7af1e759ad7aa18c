#!/usr/bin/env bash
# Installs what is needed, builds the program and runs it in batch mode over
# the bundled example upload directory (a fresh copy, so it can run again).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" --build
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDZ_TESTS=OFF >/dev/null
cmake --build "$top/build"
work="$top/build/example-run"
rm -rf "$work"
cp -r "$top/examples" "$work"
cd "$work"
sqlite3 SMARTDIR < SMARTDIR.SQL
"$top/build/dizscout"
for listing in UPLOADS.DIR FONTS.DIR; do
  echo
  echo "--- $work/$listing ---"
  cat "$listing" 2>/dev/null || echo "(not written)"
done
