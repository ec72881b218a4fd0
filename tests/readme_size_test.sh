#!/usr/bin/env bash
# The README is read in a few minutes: what the program is, its two command
# lines, the job file, the check and what to do when a run stops. What is
# complete (every report, the rules of the rights) is the manual's. It stays
# short, its two lines stay first, and its install line installs the program
# stripped.
# Usage: readme_size_test.sh SOURCE_DIR
set -euo pipefail
readme=$1/README.md
limit=15000
size=$(wc -c < "$readme")
[ "$size" -le "$limit" ] || { echo "README.md is $size bytes, more than $limit"; exit 1; }
first_lines=$(awk '/^```sh$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$readme")
expected='cmake -S . -B build && cmake --build build --target example
cmake -S . -B build && cmake --build build -j && ctest --test-dir build --output-on-failure'
[ "$first_lines" = "$expected" ] || { echo "README.md does not start with its two command lines:"; echo "$first_lines"; exit 1; }
grep -q 'cmake --install build --strip' "$readme" || { echo "README.md's install line does not strip the program"; exit 1; }
echo "README.md: $size bytes"
