#!/bin/sh
# Installs libkiv into a temporary prefix, builds the example as C against it with pkg-config only,
# and runs it against kivserver.
#   install-test.sh BUILD_DIR WORK EXAMPLE_SOURCE KIVSERVER FIXTURE_SCRIPT "CFLAGS AND LDFLAGS"
set -eu
build=$1 work=$2 source=$3 server=$4 fixture=$5 flags=$6
prefix="$work/prefix"
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$prefix" --component kiv > "$work/install.out"
libdir=$(ls -d "$prefix"/lib*/pkgconfig | head -n 1)
libdir=$(dirname "$libdir")
for f in "$prefix/include/kiv/kiv.h" "$prefix/include/kiv/kivstatus.h" "$libdir/libkiv.so" "$libdir/libkiv.so.1" \
         "$libdir/libkiv.so.1.4.4" "$libdir/libkiv_d.so" "$libdir/libkiv_d.so.1" "$libdir/libkiv_d.so.1.4.4" \
         "$libdir/pkgconfig/kiv.pc" "$libdir/pkgconfig/kiv_d.pc"; do
    [ -e "$f" ] || { echo "FAIL: $f not installed" >&2; exit 1; }
done
export PKG_CONFIG_PATH="$libdir/pkgconfig"
inc=$(pkg-config --cflags kiv | sed 's/^-I//; s/ *$//')
case $inc in */include/kiv) ;; *) echo "FAIL: cflags $inc" >&2; exit 1;; esac
[ "$(cd "$inc" && pwd)" = "$(cd "$prefix/include/kiv" && pwd)" ] || { echo "FAIL: cflags point to $inc" >&2; exit 1; }
pkg-config --libs kiv_d | grep -q -- "-lkiv_d" || { echo "FAIL: kiv_d.pc" >&2; exit 1; }
# shellcheck disable=SC2086
${CC:-cc} -std=c99 $flags "$source" -o "$work/kiv_example" $(pkg-config --cflags --libs kiv libcrypto)

sh "$(dirname "$fixture")/../kivkeys/make-test-keys.sh" "$work/keys" > "$work/keys.out" 2>&1
sh "$fixture" start "$server" "$work/keys" "$work/sim" --hosts 3
trap 'sh "$fixture" stop "$work/sim"' EXIT
KIV_CONFIG_DIR="$work/sim/config" LD_LIBRARY_PATH="$libdir" "$work/kiv_example" --manifest "$work/sim/manifest"
echo "installed example: PASS"
