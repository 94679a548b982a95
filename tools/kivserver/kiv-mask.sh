#!/bin/sh
# The example with a file mask against kivserver. A download whose mask selects no chunk (nothing, or
# only the empty file) must end its wait loop at once with 999 and 1000 per mille and read back only
# what it selected; one that selects a file reads that file back whole.
#   kiv-mask.sh KIVSERVER KIV_EXAMPLE WORKDIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
server=$1 example=$2 work=$3

rm -rf "$work"
mkdir -p "$work"
sh "$here/../kivkeys/make-test-keys.sh" "$work/keys" > "$work/keys.out" 2>&1
sh "$here/kivsim-fixture.sh" start "$server" "$work/keys" "$work/sim" --hosts 3
trap 'sh "$here/kivsim-fixture.sh" stop "$work/sim"' EXIT
export KIV_CONFIG_DIR="$work/sim/config"

# The served files in list order: a-empty, b-one, c-chunk, d-three-and-one, e-big.
for case in "00000 0" "10000 1" "00100 1"; do
    set -- $case
    mask=$1 read_back=$2
    set +e
    "$example" --manifest "$work/sim/manifest" --comref "mask-$mask" --mask "$mask" > "$work/$mask.out" 2>&1
    rc=$?
    set -e
    cat "$work/$mask.out"
    if [ $rc -ne 0 ]; then echo "FAIL: mask $mask: the example exited with $rc" >&2; exit 1; fi
    grep -q "^status 999: Ok" "$work/$mask.out" || { echo "FAIL: mask $mask: no 999" >&2; exit 1; }
    grep -q "^progress 1000" "$work/$mask.out" || { echo "FAIL: mask $mask: no 1000 per mille" >&2; exit 1; }
    if [ "$(grep -c '^OK ' "$work/$mask.out")" -ne "$read_back" ] || [ "$(grep -c '^SKIP ' "$work/$mask.out")" -ne $((5 - read_back)) ]; then
        echo "FAIL: mask $mask: not exactly the selected file read back" >&2
        exit 1
    fi
done
