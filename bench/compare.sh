#!/usr/bin/env bash
# Times the whole program against dd and cp on the same files and reports the
# peak memory for a small and a large source. Usage: bench/compare.sh [build dir]
set -euo pipefail

build=$(realpath "${1:-build}")
program="$build/qn_conv"
[ -x "$program" ] || { echo "build $program first" >&2; exit 1; }

work=$(mktemp -d /tmp/qn_bench_XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Screens of letters and line ends with a few control codes; the marker is
# at the very end, so the filter runs over the whole file.
make_screen() { # size name
  python3 - "$1" "$2" <<'PY'
import sys
size, name = int(sys.argv[1]), sys.argv[2]
line = b"   [M] Messages \x03 [F] Files \x0c [G] Goodbye\r\n"
body = (line * (size // len(line) + 1))[: size - 2] + b"\x13\x10"
open(name, "wb").write(body)
PY
}

make_screen $((64 << 20)) BIG.SCR
make_screen 1024 SMALL.SCR
for i in 0 1 2 3 4 5 6 7 8 9; do make_screen 4096 "S$i.SCR"; done

printf '1\r\nBIG.SCR\r\nBIG.OUT\r\nNNNNN\r\n' > big.cfg
printf '1\r\nSMALL.SCR\r\nSMALL.OUT\r\nNNNNN\r\n' > small.cfg
{ printf '10\r\n'; for i in 0 1 2 3 4 5 6 7 8 9; do printf 'S%d.SCR\r\nS%d.OUT\r\nNNNNN\r\n' $i $i; done; } > ten.cfg

# Seconds one run of a command takes.
seconds_of() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk "BEGIN { print $end - $start }"
}
smaller() { # best-so-far (may be empty) new
  if [ -z "$1" ]; then echo "$2"; else awk "BEGIN { print ($2 < $1) ? $2 : $1 }"; fi
}

peak_kib() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}'; }

# The two sides of each pair run in turns, so that both meet the same
# machine; the best of the rounds counts.
mkdir -p copies
rounds=${ROUNDS:-7}
big_program="" big_dd="" ten_program="" ten_cp=""
for _ in $(seq "$rounds"); do
  big_program=$(smaller "$big_program" "$(seconds_of "$program" big.cfg)")
  big_dd=$(smaller "$big_dd" "$(seconds_of dd if=BIG.SCR of=BIG.DD bs=128)")
  ten_program=$(smaller "$ten_program" "$(seconds_of "$program" ten.cfg)")
  ten_cp=$(smaller "$ten_cp" "$(seconds_of cp S0.SCR S1.SCR S2.SCR S3.SCR S4.SCR S5.SCR S6.SCR S7.SCR S8.SCR S9.SCR copies)")
done

printf '64 MiB screen:   qn_conv %.3f s, dd bs=128 %.3f s, ratio %.2f\n' \
  "$big_program" "$big_dd" "$(awk "BEGIN { print $big_program / $big_dd }")"
printf '10 x 4 KiB:      qn_conv %.4f s, cp %.4f s, ratio %.2f\n' \
  "$ten_program" "$ten_cp" "$(awk "BEGIN { print $ten_program / $ten_cp }")"
printf 'peak memory:     1 KiB source %s KiB, 64 MiB source %s KiB\n' \
  "$(peak_kib "$program" small.cfg)" "$(peak_kib "$program" big.cfg)"
