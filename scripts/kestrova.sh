#!/usr/bin/env bash
# Set-up entry point for a fresh Debian 12 machine.
#   scripts/kestrova.sh run [COMMAND]   install, build and start the program (COMMAND is passed on)
#   scripts/kestrova.sh test            install, build and run the whole test suite
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
shift || true

install_packages() {
  local wanted=() missing=()
  for list in "$@"; do
    while read -r pkg; do
      [[ -z "$pkg" || "$pkg" == \#* ]] && continue
      wanted+=("$pkg")
    done <"$here/scripts/$list"
  done
  for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  local sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

jobs=${KESTROVA_JOBS:-$(nproc)}
# Paths relative to the checkout, so a fresh clone elsewhere reuses the compiler cache.
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
# Precompiled headers are cached only when ccache may ignore their time stamps.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
case "$mode" in
  run)
    install_packages packages.txt
    cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$here/build/release" -j "$jobs"
    exec "$here/build/release/ui/kestrova" "$@"
    ;;
  test)
    install_packages packages.txt packages-test.txt
    cmake -S "$here" -B "$here/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DKESTROVA_TESTS=ON -DKESTROVA_SANITIZE=ON >/dev/null
    cmake --build "$here/build/test" -j "$jobs"
    # Everything the build linked and included must come from the package lists, or the next fresh
    # machine fails where this one passed.
    # The check asks apt for the lists' dependencies: it needs apt's package lists.
    if ! ls /var/lib/apt/lists/*_Packages >/dev/null 2>&1; then
      if [[ $(id -u) -ne 0 ]]; then sudo apt-get update -qq; else apt-get update -qq; fi
    fi
    (cd "$here" && bash scripts/check-packages.sh build/test)
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
    export QT_QPA_PLATFORM=offscreen
    cd "$here/build/test"
    exec ctest --output-on-failure -j "$jobs" --timeout 600
    ;;
  *)
    echo "usage: $0 run [COMMAND] | test" >&2
    exit 2
    ;;
esac
