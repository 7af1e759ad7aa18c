#!/usr/bin/env bash
# Fails when a file includes a header of a layer above its own. Layers, from
# the bottom: services/ < rules/ < finder/ and picker/ < shell/ (finder and
# picker are side by side and include neither each other); inside services/,
# the archive formats (services/archive) lie below the interpreter
# (services/command).
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top"
declare -A above=(
  [services/archive]="services/command"
  [services]="rules finder picker shell"
  [rules]="finder picker shell"
  [finder]="picker shell"
  [picker]="finder shell"
)
status=0
for layer in "${!above[@]}"; do
  [ -d "$layer" ] || continue
  for up in ${above[$layer]}; do
    if hits=$(grep -rn --include='*.h' --include='*.cpp' "^#include \"$up/" "$layer"); then
      echo "$hits" | sed "s|\$| <- $layer/ must not include $up/|" >&2
      status=1
    fi
  done
done
exit $status
