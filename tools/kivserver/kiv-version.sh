#!/bin/sh
# The example against a server that changed its files while a session was stopped: the stored session
# was made for another version than the server now serves (newer with "up", the default; older with
# "down", a rollback), so the example deletes it and downloads the served files afresh rather than
# resuming it, and every file read back is the served one.
#   kiv-version.sh KIVSERVER KIV_EXAMPLE WORKDIR [up|down]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
server=$1 example=$2 work=$3 direction=${4:-up}
case "$direction" in
up) first=1 second=2 ;;
down) first=2 second=1 ;;
*) echo "usage: $0 KIVSERVER KIV_EXAMPLE WORKDIR [up|down]" >&2; exit 2 ;;
esac

rm -rf "$work"
mkdir -p "$work"
sh "$here/../kivkeys/make-test-keys.sh" "$work/keys" > "$work/keys.out" 2>&1
export KIVSIM_BIG_BYTES=8388608
sh "$here/kivsim-fixture.sh" start "$server" "$work/keys" "$work/sim" --hosts 3 \
    --global-version "$first" --file-version "$first"
trap 'sh "$here/kivsim-fixture.sh" stop "$work/sim"' EXIT
export KIV_CONFIG_DIR="$work/sim/config"

# 1. the first version, stopped at 400 per mille
set +e
"$example" --manifest "$work/sim/manifest" --interrupt-at 400 --exit-after-interrupt > "$work/run1.out" 2>&1
rc=$?
set -e
cat "$work/run1.out"
if [ $rc -ne 3 ]; then echo "FAIL: the first run did not stop before completion (exit $rc)" >&2; exit 1; fi

# 2. the server now serves other files under the second version; the repository stays
mv "$work/sim/config/repo" "$work/repo"
sh "$here/kivsim-fixture.sh" stop "$work/sim"
sh "$here/kivsim-fixture.sh" start "$server" "$work/keys" "$work/sim" --hosts 3 \
    --global-version "$second" --file-version "$second"
rm -rf "$work/sim/config/repo"
mv "$work/repo" "$work/sim/config/repo"

# 3. the stored session is obsolete: deleted, and the new files downloaded whole
set +e
"$example" --manifest "$work/sim/manifest" > "$work/run2.out" 2>&1
rc=$?
set -e
cat "$work/run2.out"
grep -q "^the stored session of 'example-ref' is obsolete" "$work/run2.out" || {
    echo "FAIL: the obsolete session was not recognised" >&2
    exit 1
}
if grep -q "^resuming the stored session" "$work/run2.out"; then echo "FAIL: the obsolete session was resumed" >&2; exit 1; fi
if [ $rc -ne 0 ]; then echo "FAIL: the second run exited with $rc" >&2; exit 1; fi
grep -q "^file set '.*', global version $second," "$work/run2.out" || { echo "FAIL: not the new file set" >&2; exit 1; }
for f in "$work/sim/served"/*; do
    name=$(basename "$f")
    size=$(wc -c < "$f" | tr -d ' ')
    sum=$(sha1sum "$f" | cut -d' ' -f1)
    grep -q "^OK   $name $size bytes sha1 $sum\$" "$work/run2.out" || {
        echo "FAIL: $name ($size bytes, $sum) is not the served version" >&2
        exit 1
    }
done
echo "version change $direction: PASS"
