#!/bin/sh
# The example against kivserver serving the largest file set one answer holds: 327 files of four-digit
# names beside the 18-character description. Every file is read back and matches its manifest line.
#   kiv-many.sh KIVSERVER KIV_EXAMPLE WORKDIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
server=$1 example=$2 work=$3
files=327

rm -rf "$work"
mkdir -p "$work"
sh "$here/../kivkeys/make-test-keys.sh" "$work/keys" > "$work/keys.out" 2>&1
KIVSIM_FILES=$files sh "$here/kivsim-fixture.sh" start "$server" "$work/keys" "$work/sim" --hosts 3
trap 'sh "$here/kivsim-fixture.sh" stop "$work/sim"' EXIT
export KIV_CONFIG_DIR="$work/sim/config"

[ "$(grep -c '^file ' "$work/sim/manifest")" -eq $files ] || { echo "FAIL: the manifest lacks files" >&2; exit 1; }
set +e
"$example" --manifest "$work/sim/manifest" --comref many-ref > "$work/run.out" 2>&1
rc=$?
set -e
cat "$work/run.out"
if [ $rc -ne 0 ]; then echo "FAIL: the example exited with $rc" >&2; exit 1; fi
grep -q "^file set 'Simulated file set', global version 1, $files files" "$work/run.out" || {
    echo "FAIL: not the whole file set" >&2
    exit 1
}
ok=$(grep -c '^OK ' "$work/run.out" || true)
if [ "$ok" -ne $files ] || grep -q '^FAIL ' "$work/run.out"; then
    echo "FAIL: $ok of $files files read back right" >&2
    exit 1
fi
grep -q "^all files match" "$work/run.out" || { echo "FAIL: no closing line" >&2; exit 1; }
echo "many: PASS"
