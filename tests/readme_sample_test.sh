#!/usr/bin/env bash
# The README's sample check is what the program prints on the bundled
# example: the sample, marked in README.md between
#   <!-- sample check: begin -->  and  <!-- sample check: end -->
# is a code block whose first line is the command ("$ qn_conv ARGS") and whose
# other lines are its output. The command is run with the built program in a
# fresh copy of examples/, and its output must match the sample byte for byte.
# Usage: readme_sample_test.sh SOURCE_DIR QN_CONV
set -euo pipefail
source_dir=$1
program=$2
scratch=$(mktemp -d /tmp/qn_conv_readme_XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The lines between the markers, without the code fences.
awk '
  /^<!-- sample check: begin -->$/ { inside = 1; begun++; next }
  /^<!-- sample check: end -->$/   { inside = 0; ended++; next }
  inside && /^```/                 { next }
  inside                           { print }
  END { if (begun != 1 || ended != 1) exit 1 }
' "$source_dir/README.md" > "$scratch/sample" ||
  { echo "README.md: no single sample check between the markers"; exit 1; }

command_line=$(head -n 1 "$scratch/sample")
case "$command_line" in
  '$ qn_conv '*) ;;
  *) echo "README.md: the sample check does not start with '\$ qn_conv ...': $command_line"; exit 1 ;;
esac
read -r -a arguments <<< "${command_line#'$ qn_conv '}"
tail -n +2 "$scratch/sample" > "$scratch/expected"
[ -s "$scratch/expected" ] || { echo "README.md: the sample check shows no output"; exit 1; }

cp -R "$source_dir/examples" "$scratch/examples"
status=0
(cd "$scratch/examples" && "$program" "${arguments[@]}") > "$scratch/actual" 2> "$scratch/errors" ||
  status=$?
if [ -s "$scratch/errors" ]; then
  echo "qn_conv wrote on the standard error:"
  cat "$scratch/errors"
  exit 1
fi
if ! cmp -s "$scratch/expected" "$scratch/actual"; then
  echo "README.md's sample check differs from what '${command_line#'$ '}' prints (- README, + program):"
  diff -u "$scratch/expected" "$scratch/actual" || true
  exit 1
fi
# The sample shows a job file that goes through, so the check says yes.
[ "$status" -eq 0 ] || { echo "the sample check exited with $status, not 0"; exit 1; }
echo "README.md: the sample check is what the program prints"
