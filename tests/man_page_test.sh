#!/usr/bin/env bash
# The manual page as mandoc's checker reads it: nothing worse than a style
# note. Usage: man_page_test.sh MAN_PAGE
set -euo pipefail
if ! command -v mandoc > /dev/null; then
  echo "mandoc is not installed (scripts/install-deps installs it); skipped"
  exit 77
fi
mandoc -Tlint -W warning "$1"
echo "mandoc: the manual page is clean"
