#!/usr/bin/env bash
# Checks that every library the build links, and every header the compiler read, comes from a package
# that the project's own lists (scripts/packages*.txt) install, directly or through their Depends. A library
# present here only because someone installed it by hand breaks both README commands on a fresh machine.
# Usage (from the project root, after a build): scripts/check-packages.sh [BUILD_DIR ...]
# Default build folders: build/test and build/release (those that exist). Exit 1 when something is missing.
set -u
root=$(pwd)
dirs=("$@"); [ ${#dirs[@]} -gt 0 ] || for d in build/test build/release; do [ -f "$d/build.ninja" ] && dirs+=("$d"); done
[ ${#dirs[@]} -gt 0 ] || { echo "no build folder with build.ninja (build first)"; exit 2; }
lists=$(cat "$root"/scripts/packages*.txt 2>/dev/null | sed 's/#.*//' | awk 'NF{print $1}' | sort -u)
[ -n "$lists" ] || { echo "no scripts/packages*.txt"; exit 2; }
# Every package the lists bring in: themselves and their Depends/Pre-Depends, recursively (no Recommends:
# the README's commands install with --no-install-recommends).
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
  --no-enhances $lists 2>/dev/null | awk '/^[a-z0-9]/{print $1} /Depends:/{print $NF}' | tr -d '<>' | sed 's/:any$//' | sort -u)
[ -n "$closure" ] || { echo "apt knows none of the listed packages (no package lists: apt-get update)"; exit 2; }
# Libraries named on the link lines (-lNAME) and absolute library paths outside the build folders.
libs=$(for d in "${dirs[@]}"; do ninja -C "$d" -t commands 2>/dev/null; done | tr ' ' '\n' |
  grep -E '^-l[A-Za-z0-9_+.-]+$|^/usr/.*\.(so|a)(\.[0-9.]+)?$' | sort -u)
missing=0
# Resolve each library to its file (the linker's search, through gcc), then ask dpkg once for all of them.
files=$(for l in $libs; do
  case $l in
    -l*) f=$(gcc -print-file-name="lib${l#-l}.so"); [ "$f" = "lib${l#-l}.so" ] && f=$(gcc -print-file-name="lib${l#-l}.a") ;;
    *) f=$l ;;
  esac
  [ -e "$f" ] && realpath -s "$f" || echo "missing:$l" >&2
done 2>"${TMPDIR:-/tmp}/check-packages.$$" | sort -u)
while read -r m; do [ -n "$m" ] && { echo "${m#missing:}: no file on this machine"; missing=1; }; done < "${TMPDIR:-/tmp}/check-packages.$$"
rm -f "${TMPDIR:-/tmp}/check-packages.$$"
# The compiler's own runtime (libstdc++, libasan …) is owned by no package by that path: dpkg skips it.
while IFS= read -r line; do
  pkg=${line%%:*}; f=${line#*: }
  grep -qx "$pkg" <<<"$closure" || { echo "$f comes from $pkg, which scripts/packages*.txt do not bring in"; missing=1; }
done < <(xargs -r dpkg -S <<<"$files" 2>/dev/null | sed 's/:[a-z0-9]*: /: /')
# Headers the compiler read from /usr (ninja's dependency log), by the package that owns them.
for pkg in $(for d in "${dirs[@]}"; do ninja -C "$d" -t deps 2>/dev/null; done | awk '/^    \/usr\//{print $1}' | sort -u |
    xargs -r dpkg -S 2>/dev/null | cut -d: -f1 | tr ',' '\n' | sed 's/^ //' | sort -u); do
  case $pkg in libc6-dev|libgcc-*-dev|libstdc++-*-dev|linux-libc-dev) continue ;; esac   # the compiler's own
  grep -qx "$pkg" <<<"$closure" || { echo "headers from $pkg, which scripts/packages*.txt do not bring in"; missing=1; }
done
[ $missing = 0 ] && echo "every linked library and included header comes from the package lists" || exit 1
