#!/bin/sh
# End-to-end run of the example against kivserver: an interrupted download, then a resumed one in
# a new process, checked with sha1sum of the served files.
#   kiv-e2e.sh KIVSERVER KIV_EXAMPLE WORKDIR [kivserver fault options...]
# With fault options, the faults must have fired, and a slowed host must have served fewer chunks
# than each of the others.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
server=$1 example=$2 work=$3
shift 3
faults="$*"

rm -rf "$work"
mkdir -p "$work"
# 1. the test keys
sh "$here/../kivkeys/make-test-keys.sh" "$work/keys" > "$work/keys.out" 2>&1
# 2, 3. configuration folder and kivserver with three hosts over 0, 1, 65536, 3 x 65536 + 1 and 8 MiB
KIVSIM_BIG_BYTES=8388608 sh "$here/kivsim-fixture.sh" start "$server" "$work/keys" "$work/sim" --hosts 3 "$@"
trap 'sh "$here/kivsim-fixture.sh" stop "$work/sim"' EXIT
export KIV_CONFIG_DIR="$work/sim/config"

# 4. interrupted at 300 per mille
set +e
"$example" --manifest "$work/sim/manifest" --interrupt-at 300 --exit-after-interrupt > "$work/run1.out" 2>&1
rc=$?
set -e
cat "$work/run1.out"
if [ $rc -ne 3 ] || ! grep -q "interrupted before completion" "$work/run1.out"; then
    echo "FAIL: the first run did not stop before completion (exit $rc)" >&2
    exit 1
fi

# 5. a new process resumes the stored session and completes
set +e
"$example" --manifest "$work/sim/manifest" > "$work/run2.out" 2>&1
rc=$?
set -e
cat "$work/run2.out"
if [ $rc -ne 0 ]; then echo "FAIL: the second run exited with $rc" >&2; exit 1; fi
grep -q "resuming the stored session" "$work/run2.out" || { echo "FAIL: no resume" >&2; exit 1; }
start=$(sed -n 's/^start at \([0-9]*\).*/\1/p' "$work/run2.out" | head -n 1)
if [ -z "$start" ] || [ "$start" -le 0 ]; then echo "FAIL: the resumed download started at '$start'" >&2; exit 1; fi

# 6. every file's size and SHA-1 against sha1sum of the served file
for f in "$work/sim/served"/*; do
    name=$(basename "$f")
    size=$(wc -c < "$f" | tr -d ' ')
    sum=$(sha1sum "$f" | cut -d' ' -f1)
    grep -q "^OK   $name $size bytes sha1 $sum\$" "$work/run2.out" || {
        echo "FAIL: $name ($size bytes, $sum) not read back whole" >&2
        exit 1
    }
done

# The server's own report, printed at its exit.
trap - EXIT
sh "$here/kivsim-fixture.sh" stop "$work/sim"
i=0
while ! grep -q "^master connections" "$work/sim/server.out"; do
    i=$((i + 1))
    if [ $i -gt 100 ]; then echo "FAIL: kivserver printed no counters" >&2; exit 1; fi
    sleep 0.05
done
cat "$work/sim/server.out"
if grep -q "violations [1-9]" "$work/sim/server.out"; then
    echo "FAIL: the client broke the wire rules" >&2
    exit 1
fi
if [ -n "$faults" ]; then
    for host in $(printf '%s\n' "$faults" | grep -o -- '--[a-z]* [0-9]*:' | sed 's/.* \([0-9]*\):/\1/' | sort -u); do
        fired=$(awk -v h="$host" '$1 == "host" && $2 == h && $3 == "connections" { print $10 }' "$work/sim/server.out")
        if [ "${fired:-0}" -le 0 ]; then echo "FAIL: the fault of host $host did not fire" >&2; exit 1; fi
    done
    slow=$(printf '%s\n' "$faults" | sed -n 's/.*--slow \([0-9]*\):.*/\1/p')
    if [ -n "$slow" ]; then
        slow_chunks=$(awk -v h="$slow" '$1 == "host" && $2 == h && $3 == "connections" { print $8 }' "$work/sim/server.out")
        for other in $(awk -v h="$slow" '$1 == "host" && $2 != h && $3 == "connections" { print $8 }' "$work/sim/server.out"); do
            if [ "$slow_chunks" -ge "$other" ]; then
                echo "FAIL: the slow host served $slow_chunks chunks, another $other" >&2
                exit 1
            fi
        done
    fi
fi
echo "end to end: PASS"
