#!/usr/bin/env bash
# iconv (glibc) decoding the 512 KiB the text viewer shows, in the pages text_preview_bench times: the
# peer's figure for the decode step. Usage: bench/text_preview_vs_iconv.sh [RUNS]
set -euo pipefail
runs=${1:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/in.txt" <<'PY'
import sys
line = "Съешь же ещё этих мягких французских булок, да выпей чаю. The quick brown fox.\n".encode()
data = (line * (524288 // len(line) + 1))[:524288]
open(sys.argv[1], "wb").write(data)
PY
for from in UTF-8 CP1252 KOI8-R; do
  start=$(date +%s%N)
  for _ in $(seq "$runs"); do iconv -c -f "$from" -t UTF-16LE "$work/in.txt" >/dev/null 2>&1 || true; done
  end=$(date +%s%N)
  echo "iconv $from -> UTF-16LE, 512 KiB: $(( (end - start) / runs / 1000 )) us per run (process start included)"
done
