#!/usr/bin/env bash
# Times the whole program against the limit program (bench/limit_program.cpp:
# the same bytes with nothing but the copy rules) and against the tools a
# user would use instead, in turns on the same machine, and prints ratios:
# the median and range over the rounds. Then the peak memory for a small and
# a large screen.
# Usage: bench/compare.sh [BUILD_DIR] [DISK_DIR]; ROUNDS=N sets the rounds.
# The screens are converted in a folder on tmpfs (/dev/shm), so that the
# disk is not what is measured; with DISK_DIR, the large screens once more
# in a folder there, with `sync` before each run.
set -euo pipefail

build=$(realpath "${1:-build}")
program="$build/qn_conv"
limit="$build/bench/qn_limit"
for tool in "$program" "$limit"; do
  [ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }
done
disk=${2:-}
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

# Nanoseconds one run of a command takes, its output thrown away; with
# SYNC set, everything written before goes to the disk first.
nanos_of() {
  local start end
  [ -n "${SYNC:-}" ] && sync
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s%N)
  echo $((end - start))
}

declare -A ratios
labels=()
compare() { # label -- program command -- other command
  local label=$1; shift
  local -a mine=() theirs=()
  while [ "$1" != "--" ]; do mine+=("$1"); shift; done; shift
  theirs=("$@")
  [ -n "${ratios[$label]+set}" ] || labels+=("$label")
  local a b
  # Paired, in turns: which goes first changes with the round.
  if [ $((RANDOM % 2)) -eq 0 ]; then
    a=$(nanos_of "${mine[@]}"); b=$(nanos_of "${theirs[@]}")
  else
    b=$(nanos_of "${theirs[@]}"); a=$(nanos_of "${mine[@]}")
  fi
  ratios[$label]+="$(awk "BEGIN { printf \"%.3f\", $a / $b }") "
}

summary() { # ratios...
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "median %.2f (range %.2f to %.2f)", m, v[1], v[NR] }'
}

# The limit program must give exactly the bytes qn_conv gives, or the
# comparison means nothing.
same_bytes() { # screen
  printf '1\r\n%s\r\n%s.OUT\r\nNNNNN\r\n' "$1" "$1" > same.cfg
  "$program" same.cfg > /dev/null
  "$limit" "$1" "$1.LIM"
  cmp "$1.OUT" "$1.LIM" || { echo "qn_limit and qn_conv differ on $1" >&2; exit 1; }
  rm -f "$1.OUT" "$1.LIM" same.cfg
}

large_screens() { # where
  make_screen $((32 << 20)) BIG.SCR
  make_screen $((256 << 20)) HUGE.SCR
  printf '1\r\nBIG.SCR\r\nBIG.OUT\r\nNNNNN\r\n' > big.cfg
  printf '1\r\nHUGE.SCR\r\nHUGE.OUT\r\nNNNNN\r\n' > huge.cfg
  same_bytes BIG.SCR
  same_bytes HUGE.SCR
  for _ in $(seq "$rounds"); do
    for screen in BIG HUGE; do
      local size=$([ "$screen" = BIG ] && echo "32 MiB" || echo "256 MiB")
      local cfg=${screen,,}.cfg
      compare "$1: $size screen against the limit" "$program" "$cfg" -- "$limit" "$screen.SCR" "$screen.LIM"
      compare "$1: $size screen against cp" "$program" "$cfg" -- cp "$screen.SCR" "$screen.CP"
      compare "$1: $size screen against cat >" "$program" "$cfg" -- sh -c "cat $screen.SCR > $screen.CAT"
      compare "$1: $size screen against dd bs=128" "$program" "$cfg" -- dd if="$screen.SCR" of="$screen.DD" bs=128
    done
  done
}

work=$(mktemp -d /dev/shm/qn_bench_XXXXXX)
cleanup() { rm -rf "$work" ${diskwork:+"$diskwork"}; }
trap cleanup EXIT
cd "$work"
large_screens tmpfs
make_screen 1024 SMALL.SCR
for i in 0 1 2 3 4 5 6 7 8 9; do make_screen 4096 "S$i.SCR"; done
printf '1\r\nSMALL.SCR\r\nSMALL.OUT\r\nNNNNN\r\n' > small.cfg
{ printf '10\r\n'; for i in 0 1 2 3 4 5 6 7 8 9; do printf 'S%d.SCR\r\nS%d.OUT\r\nNNNNN\r\n' $i $i; done; } > ten.cfg
mkdir -p copies
for _ in $(seq "$rounds"); do
  compare "tmpfs: 10 screens of 4 KiB against one cp" "$program" ten.cfg -- \
    cp S0.SCR S1.SCR S2.SCR S3.SCR S4.SCR S5.SCR S6.SCR S7.SCR S8.SCR S9.SCR copies
  compare "tmpfs: 1 KiB screen against /bin/true" "$program" small.cfg -- /bin/true
done

peak_kib() { /usr/bin/time -v "$@" 2>&1 > /dev/null | awk -F: '/Maximum resident/ { gsub(/ /, "", $2); print $2 }'; }
small=$(peak_kib "$program" small.cfg)
huge=$(peak_kib "$program" huge.cfg)

if [ -n "$disk" ]; then
  diskwork=$(mktemp -d "$(realpath "$disk")/qn_bench_XXXXXX")
  cd "$diskwork"
  SYNC=1 large_screens "disk ($(df -T . | awk 'NR == 2 { print $2 }'))"
  cd "$work"
fi

echo "qn_conv against the limit program and other commands, $rounds rounds in turns"
for label in "${labels[@]}"; do
  # shellcheck disable=SC2086
  printf '  %-52s %s\n' "$label:" "$(summary ${ratios[$label]})"
done
echo "  peak memory: $small KiB for a 1 KiB screen, $huge KiB for a 256 MiB screen (difference $((huge - small)) KiB)"
