#!/usr/bin/env bash
# Starts VREX against the simulated modem: a package of the chosen kind on a copy of the built
# program, the simulator with a fake sysfs tree, and VREX pointed at that tree.
#   tools/run-vrex-demo.sh [--build DIR] [--kind K] [--model N] [--build-id TEXT] [--cut BYTES] [--fast] [--smoke]
# The device's model and build id default to ones the kind accepts (kind 1: 33, kind 2: 4043,
# kinds 3 and 4: 8; a build id whose fifth character is above 2, as kind 1 asks).
# --fast divides VREX's waits and port time-outs by 20; --smoke presses Next and Start, waits for
# the run's final text, takes a screenshot of the end, fails unless the run ended "Download OK!",
# stops everything it started and fails if any process of the run is left after that, or if VREX
# ended by a signal or had to be killed.
# --cut BYTES cuts that many bytes off the end of the packed program, as a broken download would
# (at most the package's size: more is refused before anything starts, as it would cut the program):
# its smoke waits for the wizard to say the package cannot be used and fails unless every text of
# the window reads (its title "VREX", an Exit button, no message the table would have given).
# VREX gets a session bus of the run's own, ended with it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
kind=3
model=""
build_id="B1005-SIM-0001"
fast=0
smoke=0
cut=0
usage="usage: $0 [--build DIR] [--kind 1-4] [--model N] [--build-id TEXT] [--cut BYTES] [--fast] [--smoke]"
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2;;
        --kind) kind=$2; shift 2;;
        --model) model=$2; shift 2;;
        --build-id) build_id=$2; shift 2;;
        --cut) cut=$2; shift 2;;
        --fast) fast=1; shift;;
        --smoke) smoke=1; shift;;
        *) echo "$usage" >&2; exit 2;;
    esac
done
case $kind in 1|2|3|4) ;; *) echo "run-vrex-demo: --kind is 1 to 4" >&2; exit 2;; esac
case $cut in ''|*[!0-9]*) echo "run-vrex-demo: --cut is a number of bytes" >&2; exit 2;; esac
if [ -z "$model" ]; then
    case $kind in 1) model=33;; 2) model=4043;; *) model=8;; esac
fi
build=$(cd "$build" && pwd)
vrex="$build/vrex/app/VREX"
vrexpack="$build/tools/vrexpack/vrexpack"
diagsim="$build/tools/diagsim/diagsim"
assets="$build/tools/vrexpack/assets"
sample="$root/tools/vrexpack/sample"
for f in "$vrex" "$vrexpack" "$diagsim"; do
    [ -x "$f" ] || { echo "run-vrex-demo: $f is not built" >&2; exit 1; }
done
command -v dbus-daemon >/dev/null ||
    { echo "run-vrex-demo: dbus-daemon is missing (scripts/install-deps installs dbus)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vrex-demo-XXXXXX")
state="$work/state"
mkdir -p "$work/images" "$work/cwd"
# Every process of the run inherits this mark, also one that a program of it starts on the side
# and that leaves its parent.
export VREX_DEMO_RUN="$work"
sim_pid=""
vrex_pid=""
bus_pid=""
# How VREX ended, when not by itself with code 0 or by the run's SIGTERM: a crash, or a hang.
vrex_end=""
# Ends one process this script started, by its id, and reaps it; sets "child_end" to how it ended
# when that was not its own code 0 or the SIGTERM sent here. One stuck in a crash handler does not
# end on SIGTERM: after 10 s it is killed, so the run never waits on it.
end_child() {
    local pid=$1 name=$2 rc=0 termed=0
    child_end=""
    if kill -0 "$pid" 2>/dev/null; then
        termed=1
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            kill -KILL "$pid" 2>/dev/null || true
            child_end="$name (pid $pid) did not end within 10 s of SIGTERM and was killed"
        fi
    fi
    wait "$pid" 2>/dev/null || rc=$?
    if [ -n "$child_end" ] || { [ "$termed" = 1 ] && [ "$rc" = 143 ]; }; then
        return 0
    fi
    if [ "$rc" -gt 128 ]; then
        child_end="$name (pid $pid) was ended by signal SIG$(kill -l $((rc - 128)))"
    elif [ "$rc" != 0 ]; then
        child_end="$name (pid $pid) exited with code $rc"
    fi
}
stop() {
    # Only the processes this script started, by their ids.
    if [ -n "$vrex_pid" ]; then
        end_child "$vrex_pid" VREX
        vrex_end=$child_end
        [ -z "$vrex_end" ] || echo "run-vrex-demo: $vrex_end" >&2
    fi
    if [ -n "$sim_pid" ]; then end_child "$sim_pid" diagsim; fi
    if [ -n "$bus_pid" ]; then end_child "$bus_pid" dbus-daemon; fi
    vrex_pid=""
    sim_pid=""
    bus_pid=""
}
trap stop EXIT
trap 'exit 130' INT TERM

# Process ids, other than this script's, whose environment carries the run's mark. Read with
# builtins only, so that the search starts no process of its own; a process's environment as it
# started holds what it inherited, so this shell's own exports do not count it.
run_processes() {
    local f pid entry
    for f in /proc/[0-9]*/environ; do
        pid=${f#/proc/}
        pid=${pid%/environ}
        { [ "$pid" = "$$" ] || [ "$pid" = "$BASHPID" ]; } && continue
        while IFS= read -r -d '' entry; do
            if [ "$entry" = "VREX_DEMO_RUN=$work" ]; then
                echo "$pid"
                break
            fi
        done 2>/dev/null < "$f" || true
    done
}

# 0. The package: the builder's sample of this kind, completed where it lacks an image that a
# whole update streams (the CD image, and per kind the boot and DSP images), on a copy of VREX.
# It comes first: a cut it cannot take is refused before anything is started.
"$vrexpack" sample --kind "$kind" --out "$work/sample.bin"
args=()
have=" "
while read -r _ _ name _ size _ offset; do
    file="$work/images/$(printf '%s' "$name" | tr '/' '_')"
    dd if="$work/sample.bin" of="$file" bs=64K iflag=skip_bytes,count_bytes skip="$offset" count="$size" status=none
    if [ "${name#/}" != "$name" ]; then args+=(--extra "$name=$file"); else args+=(--image "$name=$file"); fi
    have="$have$name "
done < <("$vrexpack" dump "$work/sample.bin" | grep '^image [0-9]')
need="b.vhd"
case $kind in
    2) need="$need dbl.mbn osbl.mbn fsbl.mbn";;
    3|4) need="$need dbl.mbn osbl.mbn fsbl.mbn dsp1.mbn dsp2.mbn";;
esac
for name in $need; do
    case $have in *" $name "*) continue;; esac
    head -c 4096 /dev/urandom > "$work/images/$name"
    args+=(--image "$name=$work/images/$name")
done
"$vrexpack" build --kind "$kind" "${args[@]}" \
    --version 1=V2.4.0-EU --version 2=FW.INT.11.204.09 --version 3=QCN-EU-0042 --version 4=PT-07 \
    --picture "$assets/logo.bmp" --icon "$assets/logo.ico" --help-doc "$assets/help.pdf" \
    --strings "$sample/strings.txt" --dynamic-nv "$sample/dynamic_nv.xml" \
    --host "$vrex" --out "$work/VREX"
chmod +x "$work/VREX"
if [ "$cut" -gt 0 ]; then
    # More than the package would cut into the program itself, which then cannot even start whole.
    package=$(( $(stat -c %s "$work/VREX") - $(stat -c %s "$vrex") ))
    if [ "$cut" -gt "$package" ]; then
        echo "run-vrex-demo: --cut $cut is more than the package's $package bytes and would cut into the program" \
            "itself; cut at most $package bytes" >&2
        rm -rf "$work"
        exit 2
    fi
    truncate -s "-$cut" "$work/VREX"
    echo "run-vrex-demo: the packed program is cut short by $cut of its package's $package bytes"
fi

# 1. A session bus of the run's own: without one, the first program that asks for a session bus
# has one launched on the X display, which outlives the run. It starts no services.
cat > "$work/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$work/session-bus.conf" --nofork --nopidfile --print-address=1 \
    > "$work/bus.address" 2> "$work/bus.err" &
bus_pid=$!
for _ in $(seq 100); do
    [ -s "$work/bus.address" ] && break
    kill -0 "$bus_pid" 2>/dev/null || { cat "$work/bus.err" >&2; echo "run-vrex-demo: the session bus ended" >&2; exit 1; }
    sleep 0.1
done
[ -s "$work/bus.address" ] || { echo "run-vrex-demo: the session bus did not start" >&2; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
export DBUS_SESSION_BUS_ADDRESS

# The device's own configuration: another NV set and CD image, so that every step runs.
sed -e 's/QCN-EU-0042/QCN-EU-0001/' -e 's/<WINDOWS>4.2.17/<WINDOWS>4.2.16/' "$sample/config.xml" > "$work/device-config.xml"

# 2. The simulator.
"$diagsim" --model "$model" --build-id "$build_id" --flash-type 0 --sysfs-out "$work/device" --state "$state" \
    --capture "$work/capture.txt" --device-config "$work/device-config.xml" > "$work/diagsim.out" 2> "$work/diagsim.err" &
sim_pid=$!
for _ in $(seq 100); do
    [ -s "$work/diagsim.out" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$work/diagsim.err" >&2; exit 1; }
    sleep 0.1
done
echo "run-vrex-demo: diagsim (pid $sim_pid) serves $(head -n 1 "$work/diagsim.out") as $work/device/dev/ttyUSB0"

# 3. VREX in an empty working directory.
export VREX_SYSFS_ROOT="$work/device/sys" VREX_DEV_ROOT="$work/device/dev"
if [ "$fast" = 1 ]; then export VREX_TIME_SCALE=20; fi
if [ "$smoke" = 1 ]; then
    # Nor does a listener program VREX starts when it ends, where one is installed: not the run's.
    mkdir "$work/xdg"
    export XDG_CONFIG_DIRS="$work/xdg"
    shots="$build/screenshots"
    mkdir -p "$shots"
    driver="$build/vrex/app/libvrexdemodriver.so"
    [ -f "$driver" ] || { echo "run-vrex-demo: $driver is not built" >&2; exit 1; }
    # The smoke's VREX has a runtime folder of its own: its single-instance lock is its own, so a
    # VREX the user runs does not refuse it, nor does a smoke run beside it.
    mkdir -m 700 "$work/runtime"
    # The driver presses the buttons by their texts in the package's English table. A sanitizer
    # build must not insist on coming first in the preload list. A cut package is not run: the
    # wizard's word on it is the end.
    presses="Next|Start"
    ends="Download OK!|Download failed!"
    unusable="ERROR:The firmware package cannot be used."
    timeout_ms=120000
    if [ "$cut" -gt 0 ]; then presses=""; ends=$unusable; timeout_ms=30000; fi
    (cd "$work/cwd" && XDG_RUNTIME_DIR="$work/runtime" LD_PRELOAD="$driver" VREX_DEMO_TIMEOUT_MS="$timeout_ms" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
        VREX_DEMO_PRESS="$presses" VREX_DEMO_END="$ends" exec "$work/VREX") \
        > "$work/vrex.log" 2>&1 &
    vrex_pid=$!
    echo "run-vrex-demo: VREX (pid $vrex_pid) for kind $kind, model $model, build id $build_id"
    shown=0
    for _ in $(seq 600); do
        if grep -q "first window exposed\|^demo: pressed\|^demo: shown " "$work/vrex.log"; then shown=1; break; fi
        kill -0 "$vrex_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ "$shown" != 1 ]; then
        if kill -0 "$vrex_pid" 2>/dev/null; then
            echo "run-vrex-demo: the wizard did not appear within 60 s" >&2
        else
            echo "run-vrex-demo: VREX ended before its wizard appeared" >&2
        fi
        cat "$work/vrex.log" >&2
        exit 1
    fi
    ended=0
    for _ in $(seq 1800); do
        if grep -q "^demo: shown \|^demo: timed out" "$work/vrex.log"; then ended=1; break; fi
        kill -0 "$vrex_pid" 2>/dev/null || break
        sleep 0.1
    done
    sleep 0.5
    shot="$shots/demo-smoke-kind$kind.png"
    [ "$cut" -gt 0 ] && shot="$shots/demo-smoke-kind$kind-cut.png"
    import -window root "$shot"
    colours=$(identify -format '%k' "$shot")
    stop
    grep "^demo: " "$work/vrex.log" || true
    left=$(run_processes)
    if [ -n "$left" ]; then
        echo "run-vrex-demo: processes of the run outlived it:" >&2
        for pid in $left; do
            echo "  $pid: $(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null)" >&2
        done
        # They are the run's: end them, by their ids, so that a failed smoke leaves nothing either.
        for pid in $left; do kill -TERM "$pid" 2>/dev/null || true; done
        exit 1
    fi
    if [ -n "$vrex_end" ]; then
        tail -n 40 "$work/vrex.log" >&2
        exit 1
    fi
    if [ "$colours" -le 1 ]; then
        echo "run-vrex-demo: the screenshot is blank" >&2
        exit 1
    fi
    if [ "$cut" -gt 0 ]; then
        if [ "$ended" != 1 ] || ! grep -qxF "demo: shown $unusable" "$work/vrex.log" ||
            ! grep -qx "demo: title VREX" "$work/vrex.log" || ! grep -qx "demo: beside Exit" "$work/vrex.log" ||
            grep -q "Message not defined" "$work/vrex.log"; then
            echo "run-vrex-demo: the window of the cut package does not read: want \"$unusable\", the title" \
                "\"VREX\", an Exit button and no undefined message" >&2
            tail -n 40 "$work/vrex.log" >&2
            exit 1
        fi
        echo "run-vrex-demo: kind $kind cut by $cut bytes: the wizard says \"$unusable\"; screenshot $shot ($colours colours)"
        rm -rf "$work"
        exit 0
    fi
    if [ "$ended" != 1 ] || ! grep -q "^demo: shown Download OK!$" "$work/vrex.log"; then
        echo "run-vrex-demo: the run did not end with \"Download OK!\"" >&2
        tail -n 40 "$work/vrex.log" >&2
        exit 1
    fi
    echo "run-vrex-demo: kind $kind ended \"Download OK!\"; screenshot $shot ($colours colours)"
    rm -rf "$work"
    exit 0
fi
echo "run-vrex-demo: starting VREX for kind $kind, model $model: press Next, then Start"
# In the background, so that Ctrl-C reaches this script, which then ends VREX however it is stuck.
(cd "$work/cwd" && exec "$work/VREX") &
vrex_pid=$!
wait "$vrex_pid" || true
stop
[ -z "$vrex_end" ] || exit 1
echo "run-vrex-demo: the simulator's final state is in $state (flashed images in $state/flash)"
