#!/usr/bin/env bash
# Listing a large remote folder: fsdump --ftp-list (our client: LIST read, every line parsed) beside curl
# reading the same LIST output unparsed, both against pyftpdlib on 127.0.0.1.
#
#   bench/ftp_list_vs_curl.sh [FILES [WORKDIR [BUILD_DIR]]]   (FILES default 100000; BUILD_DIR default
#                                                            build/bench, configured and built here when it
#                                                            has no fsdump)
#
# Prints wall time and peak resident memory of each, three runs each, and checks that fsdump listed every
# file. Needs: cmake, ninja, python3-pyftpdlib, curl, /usr/bin/time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
files=${1:-100000}
work=${2:-/var/tmp/kestrova-ftp-bench}
build=${3:-$root/build/bench}
for tool in curl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see the list at the top of $0)" >&2; exit 2; }
done
/usr/bin/python3 -c 'import pyftpdlib' || { echo "missing python3-pyftpdlib" >&2; exit 2; }
if [ ! -x "$build/fsdump" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=ON -DKESTROVA_GUI=OFF >/dev/null
  cmake --build "$build" -j "${KESTROVA_JOBS:-4}" --target fsdump >/dev/null
fi
mkdir -p "$work/root/big"
if [ "$(find "$work/root/big" -type f | wc -l)" -ne "$files" ]; then
  rm -rf "$work/root/big" && mkdir -p "$work/root/big"
  (cd "$work/root/big" && seq -f "recovered-file-%06g.jpg" 1 "$files" | xargs touch)
fi
/usr/bin/python3 "$root/tests/support/ftp_server.py" real "$work/root" bench pw >"$work/port" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(awk '{print $2}' "$work/port")
url="ftp://bench@127.0.0.1:$port/big"
for run in 1 2 3; do
  KESTROVA_FTP_PASSWORD=pw /usr/bin/time -f "fsdump --ftp-list  %e s  %M KiB" "$build/fsdump" --ftp-list "$url" >"$work/fsdump.out"
  /usr/bin/time -f "curl LIST          %e s  %M KiB" curl -s -u bench:pw "$url/" >"$work/curl.out"
done
echo "fsdump listed $(grep -c . "$work/fsdump.out") entries, curl read $(grep -c . "$work/curl.out") lines"
