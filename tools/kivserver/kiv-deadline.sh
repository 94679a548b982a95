#!/bin/sh
# The example against kivserver hosts that all die after their first packets: the library pauses (85)
# and resumes by itself for as long as no host serves the chunks, so the example's --deadline ends the
# download, with its message and exit status 4, and the session stays for a later resume. A second
# process started meanwhile on the same repository is refused (10001).
#   kiv-deadline.sh KIVSERVER KIV_EXAMPLE WORKDIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
server=$1 example=$2 work=$3

rm -rf "$work"
mkdir -p "$work"
sh "$here/../kivkeys/make-test-keys.sh" "$work/keys" > "$work/keys.out" 2>&1
sh "$here/kivsim-fixture.sh" start "$server" "$work/keys" "$work/sim" --hosts 2 --die 0:2 --die 1:2 --rtt-timeout 500
trap 'sh "$here/kivsim-fixture.sh" stop "$work/sim"' EXIT
export KIV_CONFIG_DIR="$work/sim/config"

set +e
"$example" --manifest "$work/sim/manifest" --comref deadline-ref --deadline 5 > "$work/run.out" 2>&1 &
first=$!
# Meanwhile a second process on the same repository is refused at kiv_init: once the first holds the
# repository's lock file, the second starts. The lock is looked for in /proc/locks, never taken here:
# a probe that took it could refuse the first process instead.
lock="$work/sim/config/repo/.kiv.lock"
held() { [ -e "$lock" ] && grep -q ":$(stat -c %i "$lock") " /proc/locks; }
i=0
while ! held && [ $i -lt 200 ]; do
    i=$((i + 1))
    sleep 0.05
done
"$example" --manifest "$work/sim/manifest" --comref deadline-ref --deadline 5 > "$work/second.out" 2>&1
second=$?
wait $first
rc=$?
set -e
cat "$work/run.out"
cat "$work/second.out"
if [ $second -ne 1 ] || ! grep -q "^kiv_init: 10001 Directory Authorization Error" "$work/second.out"; then
    echo "FAIL: a second process on the repository was not refused (exit $second)" >&2
    exit 1
fi
if [ $rc -ne 4 ]; then echo "FAIL: the example exited with $rc, not 4" >&2; exit 1; fi
grep -q "^deadline of 5 s passed at status " "$work/run.out" || { echo "FAIL: no deadline line" >&2; exit 1; }
grep -q "^status 80: Paused" "$work/run.out" || { echo "FAIL: the stop did not end at 80" >&2; exit 1; }
grep -q "^the download did not complete within 5 s; the session is kept for a later resume" "$work/run.out" || {
    echo "FAIL: no closing message" >&2
    exit 1
}
grep -q "^status 999: Ok" "$work/run.out" && [ "$(grep -c '^status 999' "$work/run.out")" -gt 1 ] && {
    echo "FAIL: the download reported completion" >&2
    exit 1
}
echo "deadline: PASS"
