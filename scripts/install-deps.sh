#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  libncurses-dev libsqlite3-dev sqlite3 libarchive-dev libzip-dev zlib1g-dev liblzma-dev libbz2-dev python3
  arj unzip zip lhasa
  libgtest-dev libgmock-dev tmux bindfs
  clang libclang-rt-14-dev libarchive-tools
)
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
