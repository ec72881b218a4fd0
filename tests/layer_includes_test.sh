#!/usr/bin/env bash
# A quoted include is looked up beside the including file first, so a path
# that climbs out of its folder ("../run/x.h") or starts at the root would
# reach another layer's headers past the include roots the build gives each
# layer. Every include in the program names a header from an include root.
# Usage: layer_includes_test.sh SOURCE_FOLDER
set -euo pipefail
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(\.\./|/)' "$1" || true)
if [ -n "$found" ]; then
  echo "includes that go around the layers:"
  echo "$found"
  exit 1
fi
echo "every include of the program is reached through an include root"
