#!/usr/bin/env bash
# Installs the Debian packages DIZSCOUT needs, through sudo when not root.
#   scripts/install-deps.sh             build, run, test and fuzz (run-tests.sh, CI)
#   scripts/install-deps.sh --build     build and run only (run-example.sh, cpack)
#   scripts/install-deps.sh --runtime   run an installed dizscout only
set -euo pipefail
# The shared libraries the binaries link, and the helpers the archive probe
# may spawn (Info-ZIP unzip, lha of lhasa for the early methods).
runtime=(libncursesw6 libsqlite3-0 libarchive13 libzip4 zlib1g liblzma5 libbz2-1.0 unzip lhasa)
build=(cmake ninja-build g++ pkg-config dpkg-dev
  libncurses-dev libsqlite3-dev sqlite3 libarchive-dev libzip-dev zlib1g-dev liblzma-dev libbz2-dev)
# Tests: archivers to build and check fixtures, tmux for the terminal, man
# for the pages, systemd-analyze for the units, jq for the report, bindfs;
# clang for the fuzz targets.
test=(python3 arj zip libarchive-tools libgtest-dev libgmock-dev tmux bindfs man-db systemd jq
  clang libclang-rt-14-dev)
case "${1:-}" in
  --runtime) packages=("${runtime[@]}") ;;
  --build) packages=("${runtime[@]}" "${build[@]}") ;;
  "") packages=("${runtime[@]}" "${build[@]}" "${test[@]}") ;;
  *)
    echo "usage: $0 [--runtime | --build]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
