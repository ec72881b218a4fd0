#!/usr/bin/env bash
# Builds the Debian package and runs Debian's own checker on it: no error and
# no warning may remain. Usage: lintian_test.sh BUILD_DIR
set -euo pipefail
build=$1
if ! command -v lintian > /dev/null; then
  echo "lintian is not installed (scripts/install-deps installs it); skipped"
  exit 77
fi
scratch=$(mktemp -d /tmp/qn_conv_lintian_XXXXXX)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" > /dev/null)
lintian --fail-on error,warning --tag-display-limit 0 "$scratch"/*.deb 2>&1 |
  grep -v '^running with root privileges' || true
lintian --fail-on error,warning "$scratch"/*.deb > /dev/null 2>&1
echo "lintian: no error and no warning"
