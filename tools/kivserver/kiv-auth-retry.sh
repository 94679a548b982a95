#!/bin/sh
# The example against a master that fails the first download authorisation, by a reset (1007) or an
# EndCom (1017): the library asks again 10 s later, and the example waits through the posted failure
# to the grant (99) and the end of the download (999), every file matching.
#   kiv-auth-retry.sh KIVSERVER KIV_EXAMPLE WORKDIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
server=$1 example=$2 work=$3

rm -rf "$work"
mkdir -p "$work"
sh "$here/../kivkeys/make-test-keys.sh" "$work/keys" > "$work/keys.out" 2>&1
for case in "reset 1007" "endcom:1000 1017"; do
    set -- $case
    fault=$1 status=$2
    sim="$work/sim-$status"
    KIVSIM_BIG_BYTES=65537 sh "$here/kivsim-fixture.sh" start "$server" "$work/keys" "$sim" --hosts 2 \
        --auth-fault "$fault"
    set +e
    KIV_CONFIG_DIR="$sim/config" "$example" --manifest "$sim/manifest" --comref "retry-$status" \
        > "$work/$status.out" 2>&1
    rc=$?
    set -e
    sh "$here/kivsim-fixture.sh" stop "$sim"
    cat "$work/$status.out"
    if [ $rc -ne 0 ]; then echo "FAIL: $fault: the example exited with $rc" >&2; exit 1; fi
    # The failure, then a new attempt granted, then the end: in that order.
    awk -v s="$status" '
        $1 == "status" && $2 == s ":" && !failed { failed = 1 }
        $1 == "status" && $2 == "99:" && failed { granted = 1 }
        $1 == "status" && $2 == "999:" && granted { done = 1 }
        END { exit !done }' "$work/$status.out" || {
        echo "FAIL: $fault: no $status, then 99, then 999" >&2
        exit 1
    }
    grep -q "^all files match" "$work/$status.out" || { echo "FAIL: $fault: files differ" >&2; exit 1; }
done
echo "auth retry: PASS"
