#!/usr/bin/env bash
# Builds the Debian package the way a sysop would (a release build without
# tests, `cpack -G DEB`), then checks it: its dependencies are run-time
# packages only, the binaries are stripped, the man pages render, and the
# dizscout it installs runs. The package is unpacked into a scratch root
# (dpkg -x), so the machine is left as it was; with --install it is also
# installed for real (dpkg -i, as root) and run from /usr/bin.
#   scripts/check-package.sh [--install] [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
install=0
if [ "${1:-}" = "--install" ]; then
  install=1
  shift
fi
build=${1:-$top/build-package}
fail() {
  echo "check-package: $*" >&2
  exit 1
}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDZ_TESTS=OFF -DDZ_BENCH=OFF \
  -DDZ_SANITIZE=OFF >/dev/null
cmake --build "$build" -j "${DZ_PACKAGE_JOBS:-4}" >/dev/null
rm -f "$build"/dizscout_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/dizscout_*.deb)
echo "built $deb"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[ -n "$depends" ] || fail "the package names no dependencies"
for dep in ${depends//,/ }; do
  case "$dep" in
    *-dev | cmake | ninja-build | g++* | clang* | libgtest* | libgmock* | tmux)
      fail "a build or test package among the dependencies: $dep" ;;
  esac
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
for f in usr/bin/dizscout usr/bin/dizscout-command usr/share/man/man1/dizscout.1 \
  usr/share/man/man1/dizscout-command.1 usr/share/doc/dizscout/DIZSCOUT.DOC \
  usr/share/doc/dizscout/DIZSCOUT.HLP usr/share/doc/dizscout/DIZSCOUT.INI \
  usr/share/doc/dizscout/SMARTDIR.SQL usr/share/dizscout/DIZSCOUT.HLP; do
  [ -f "$root/$f" ] || fail "the package lacks /$f"
done
for b in dizscout dizscout-command; do
  if readelf -S "$root/usr/bin/$b" | grep -q '\.symtab'; then fail "/usr/bin/$b is not stripped"; fi
done
for page in dizscout dizscout-command; do
  text=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1" 2>&1 >/dev/null || true)
  [ -z "$text" ] || fail "man -l $page.1 warns: $text"
  MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1" | grep -q "^NAME" || fail "$page.1 does not render"
done
version=$("$root/usr/bin/dizscout" --version)
[ "$version" = "dizscout $(dpkg-deb -f "$deb" Version)" ] || fail "dizscout --version says: $version"
echo "unpacked: $version"

# A plain `cmake --install` strips too.
staged=$(mktemp -d)
cmake --install "$build" --prefix "$staged" >/dev/null
if readelf -S "$staged/bin/dizscout" | grep -q '\.symtab'; then
  rm -rf "$staged"
  fail "cmake --install leaves dizscout unstripped"
fi
rm -rf "$staged"

if [ $install -eq 1 ]; then
  [ "$(id -u)" -eq 0 ] || fail "--install needs root"
  dpkg -i "$deb" >/dev/null
  version=$(/usr/bin/dizscout --version)
  [ "$version" = "dizscout $(dpkg-deb -f "$deb" Version)" ] || fail "installed: $version"
  man -w dizscout >/dev/null || fail "man dizscout finds no page"
  echo "installed: $version"
fi
echo "package checked"
