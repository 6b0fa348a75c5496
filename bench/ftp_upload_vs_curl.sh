#!/usr/bin/env bash
# Sending a disk region: fsdump --ftp-image (sectors read through the engine, 8 KiB pieces into the data
# connection) beside curl -T of the same bytes, both to vsftpd on 127.0.0.1 in the foreground.
#
#   bench/ftp_upload_vs_curl.sh [MIB [WORKDIR [BUILD_DIR]]]   (MIB default 512; BUILD_DIR default build/bench,
#                                                            configured and built here when it has no fsdump)
#
# Prints wall time and peak resident memory of each, three runs each, and checks that both copies equal the
# image. Needs: cmake, ninja, vsftpd, curl, cmp, /usr/bin/time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mib=${1:-512}
work=${2:-/var/tmp/kestrova-ftp-upload-bench}
build=${3:-$root/build/bench}
for tool in curl cmp /usr/bin/time /usr/sbin/vsftpd; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see the list at the top of $0)" >&2; exit 2; }
done
if [ ! -x "$build/fsdump" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=ON -DKESTROVA_GUI=OFF >/dev/null
  cmake --build "$build" -j "${KESTROVA_JOBS:-4}" --target fsdump >/dev/null
fi
mkdir -p "$work/root"
image="$work/region.img"
if [ "$(stat -c %s "$image" 2>/dev/null || echo 0)" -ne $((mib * 1048576)) ]; then
  head -c $((mib * 1048576)) /dev/urandom >"$image"
fi
/usr/bin/python3 "$root/tests/support/ftp_server.py" vsftpd "$work/root" >"$work/port" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(awk '{print $2}' "$work/port")
url="ftp://127.0.0.1:$port/"
for run in 1 2 3; do
  rm -f "$work/root/"*
  /usr/bin/time -f "fsdump --ftp-image %e s  %M KiB" "$build/fsdump" "$image" --ftp-image "$url" >/dev/null 2>"$work/fsdump.err" ||
    { cat "$work/fsdump.err" >&2; exit 1; }
  tail -1 "$work/fsdump.err"
  cmp "$image" "$work/root/"*.dsk
  /usr/bin/time -f "curl -T            %e s  %M KiB" curl -s -T "$image" "${url}curl.img"
  cmp "$image" "$work/root/curl.img"
done
echo "both copies equal the image ($mib MiB)"
