#!/usr/bin/env bash
# Times the whole program against the tools a user would use instead, in
# turns on the same machine, and prints ratios (median and range over the
# rounds), then the peak memory for a small and a large screen.
# Usage: bench/compare.sh [BUILD_DIR] [WORK_DIR]; ROUNDS=N sets the rounds.
# WORK_DIR defaults to a folder in /dev/shm (tmpfs), so that the disk is
# not what is measured.
set -euo pipefail

build=$(realpath "${1:-build}")
program="$build/qn_conv"
[ -x "$program" ] || { echo "build $program first" >&2; exit 1; }
base=${2:-/dev/shm}
work=$(mktemp -d "$base/qn_bench_XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
rounds=${ROUNDS:-11}

# Screens of text lines with a few control codes; the marker is at the very
# end, so the filter runs over the whole file.
make_screen() { # size name
  python3 - "$1" "$2" <<'PY'
import sys
size, name = int(sys.argv[1]), sys.argv[2]
line = b"   [M] Messages \x03 [F] Files \x0c [G] Goodbye\r\n"
body = (line * (size // len(line) + 1))[: size - 2] + b"\x13\x10"
open(name, "wb").write(body)
PY
}

make_screen $((32 << 20)) BIG.SCR
make_screen $((256 << 20)) HUGE.SCR
make_screen 1024 SMALL.SCR
for i in 0 1 2 3 4 5 6 7 8 9; do make_screen 4096 "S$i.SCR"; done

printf '1\r\nBIG.SCR\r\nBIG.OUT\r\nNNNNN\r\n' > big.cfg
printf '1\r\nHUGE.SCR\r\nHUGE.OUT\r\nNNNNN\r\n' > huge.cfg
printf '1\r\nSMALL.SCR\r\nSMALL.OUT\r\nNNNNN\r\n' > small.cfg
{ printf '10\r\n'; for i in 0 1 2 3 4 5 6 7 8 9; do printf 'S%d.SCR\r\nS%d.OUT\r\nNNNNN\r\n' $i $i; done; } > ten.cfg
mkdir -p copies

# Nanoseconds one run of a command takes, its output thrown away.
nanos_of() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s%N)
  echo $((end - start))
}

declare -A ratios
compare() { # label -- program command -- other command
  local label=$1; shift
  local -a mine=() theirs=()
  while [ "$1" != "--" ]; do mine+=("$1"); shift; done; shift
  theirs=("$@")
  local a b
  a=$(nanos_of "${mine[@]}")
  b=$(nanos_of "${theirs[@]}")
  ratios[$label]+="$(awk "BEGIN { printf \"%.3f\", $a / $b }") "
}

for _ in $(seq "$rounds"); do
  compare "32 MiB screen against cp" "$program" big.cfg -- cp BIG.SCR BIG.CP
  compare "32 MiB screen against cat >" "$program" big.cfg -- sh -c 'cat BIG.SCR > BIG.CAT'
  compare "32 MiB screen against dd bs=128" "$program" big.cfg -- dd if=BIG.SCR of=BIG.DD bs=128
  compare "10 screens of 4 KiB against one cp" "$program" ten.cfg -- \
    cp S0.SCR S1.SCR S2.SCR S3.SCR S4.SCR S5.SCR S6.SCR S7.SCR S8.SCR S9.SCR copies
  compare "1 KiB screen against /bin/true" "$program" small.cfg -- /bin/true
done

summary() { # ratios...
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "median %.2f (range %.2f to %.2f)", m, v[1], v[NR] }'
}

echo "qn_conv against other commands, $rounds rounds in turns, in $base ($(df -T "$base" | awk 'NR == 2 { print $2 }'))"
for label in "32 MiB screen against cp" "32 MiB screen against cat >" \
             "32 MiB screen against dd bs=128" "10 screens of 4 KiB against one cp" \
             "1 KiB screen against /bin/true"; do
  # shellcheck disable=SC2086
  printf '  %-38s %s\n' "$label:" "$(summary ${ratios[$label]})"
done

peak_kib() { /usr/bin/time -v "$@" 2>&1 > /dev/null | awk -F: '/Maximum resident/ { gsub(/ /, "", $2); print $2 }'; }
small=$(peak_kib "$program" small.cfg)
huge=$(peak_kib "$program" huge.cfg)
echo "  peak memory: $small KiB for a 1 KiB screen, $huge KiB for a 256 MiB screen (difference $((huge - small)) KiB)"
