#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the Debian package, then
# checks that both hold a program that runs, its manual page and the example.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d /tmp/qn_conv_install_XXXXXX)
trap 'rm -rf "$scratch"' EXIT

check_tree() { # root label
  local root=$1 label=$2
  "$root/usr/bin/qn_conv" --version | grep -qx "qn_conv [0-9.]*" || { echo "$label: no program"; exit 1; }
  # Read to its end: grep -q would stop at the match, and gzip, still
  # writing a page longer than its buffer, would fail the pipe.
  gzip -dc "$root/usr/share/man/man1/qn_conv.1.gz" | grep '^\.SH EXIT STATUS' > /dev/null || { echo "$label: no man page"; exit 1; }
  [ -f "$root/usr/share/doc/qn-conv/examples/qn_conv.cfg" ] || { echo "$label: no example"; exit 1; }
  # The installed program converts the installed example.
  cp -r "$root/usr/share/doc/qn-conv/examples" "$scratch/run_$label"
  (cd "$scratch/run_$label" && "$root/usr/bin/qn_conv" > log) || { echo "$label: run failed"; exit 1; }
  [ -f "$scratch/run_$label/NEWS.OUT" ] || { echo "$label: example not converted"; exit 1; }
}

# As the README installs it: stripped, without the debug information that a
# RelWithDebInfo build carries (some megabytes of it).
cmake --install "$build" --strip --prefix "$scratch/prefix/usr" > /dev/null
check_tree "$scratch/prefix" install
if readelf -S "$scratch/prefix/usr/bin/qn_conv" | grep -q '\.debug_'; then
  echo "install: the program keeps its debug information"; exit 1
fi

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" > /dev/null)
deb=$(ls "$scratch"/package/*.deb)
dpkg-deb -x "$deb" "$scratch/unpacked"
dpkg-deb -f "$deb" Package | grep -qx qn-conv
check_tree "$scratch/unpacked" package
echo "install and package: ok"
