#!/usr/bin/env bash
# Starts the connection manager against the simulated modem: modemsim on a pseudo-terminal, then the
# launcher, which starts Hubcontroller, which starts DeviceHost. Everything runs in private folders,
# on a session bus of its own, and everything started is stopped again when the script ends.
#   tools/run-cm-demo.sh [--build DIR] [--installed DIR] [--pin-off] [--wm] [--smoke [--steps FILE]]
# --pin-off: the simulated SIM asks for no PIN. --wm: a window manager (openbox) runs on the display
# first, for the run to see the windows as they are on a desktop. --smoke: runs the demo driver's steps
# (tools/cmdemo/steps.txt, or FILE: then only the generic checks follow) instead of waiting for the
# user, checks its screenshots and the layout of the windows they show, and stops; the steps' "damage"
# lines spoil stores (the user's settings too) before the start, and each must be named by one
# notice. --installed: the programs and resources of an installed tree (its prefix folder, DESTDIR
# included); the simulator and the demo driver still come from the build.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
pin_off=0
smoke=0
installed=""
wm=0
steps="$root/tools/cmdemo/steps.txt"
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2;;
        --installed) installed=$2; shift 2;;
        --pin-off) pin_off=1; shift;;
        --wm) wm=1; shift;;
        --smoke) smoke=1; shift;;
        --steps) steps=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2;;
        *) echo "usage: $0 [--build DIR] [--installed DIR] [--pin-off] [--wm] [--smoke [--steps FILE]]" >&2; exit 2;;
    esac
done
build=$(cd "$build" && pwd)
programs="$build/bin"
resources="$build/share/zul-zadizo"
if [ -n "$installed" ]; then
    installed=$(cd "$installed" && pwd)
    programs=$(dirname "$(find "$installed" -path '*/zul-zadizo/launcher' -type f | head -n 1)")
    resources="$installed/share/zul-zadizo"
fi
launcher="$programs/launcher"
modemsim="$build/tools/modemsim/modemsim"
demo="$build/tools/cmdemo/libcmdemo.so"
for f in "$launcher" "$programs/Hubcontroller" "$programs/DeviceHost" "$modemsim"; do
    [ -x "$f" ] || { echo "run-cm-demo: $f is not built" >&2; exit 1; }
done
[ -f "$resources/Plugin/libShellPanel.so" ] || { echo "run-cm-demo: the main window plug-in is not built" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
    echo "run-cm-demo: the connection manager needs an X display (DISPLAY is not set)" >&2
    exit 1
fi
command -v fuser >/dev/null || { echo "run-cm-demo: fuser is missing (scripts/install-deps installs psmisc)" >&2; exit 1; }
command -v dbus-daemon >/dev/null ||
    { echo "run-cm-demo: dbus-daemon is missing (scripts/install-deps installs dbus)" >&2; exit 1; }
if [ "$wm" = 1 ]; then
    for tool in openbox xprop; do
        command -v "$tool" >/dev/null ||
            { echo "run-cm-demo: $tool is missing (scripts/install-deps installs openbox and x11-utils)" >&2; exit 1; }
    done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/cm-demo-XXXXXX")
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_CACHE_HOME="$work/cache" CM_USER_DATA_PATH="$work/userdata" CM_LOG=1
# The stand-in update application records its starts here.
export UPDATERUNNER_STUB_LOG="$work/updaterunner.log"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME/zul-zadizo" "$XDG_DATA_HOME" "$CM_USER_DATA_PATH"
locks="$XDG_RUNTIME_DIR/zul-zadizo"
sim_pid=""
launcher_pid=""
wm_pid=""
bus_pid=""

# Process ids that hold one of this run's lock files.
lock_holders() {
    local f
    for f in "$locks"/*.lock; do
        [ -e "$f" ] || continue
        fuser "$f" 2>/dev/null || true
    done | tr -s ' ' '\n' | grep -E '^[0-9]+$' | sort -u || true
}
# Hubcontroller (or any holder of a lock other than DeviceHost's, which outlives it) is running.
hub_lock_held() {
    local f
    for f in "$locks"/*.lock; do
        [ -e "$f" ] || continue
        [ "$(basename "$f")" = devicehost.lock ] && continue
        fuser "$f" >/dev/null 2>&1 && return 0
    done
    return 1
}
# Process ids, other than this script's, whose environment carries this run's runtime folder or
# session bus: everything the run starts inherits both, a bus launched on the side included. Read
# with builtins only, so that the search starts no process that would match itself.
run_processes() {
    local f pid entry
    for f in /proc/[0-9]*/environ; do
        pid=${f#/proc/}
        pid=${pid%/environ}
        [ "$pid" = "$$" ] && continue
        while IFS= read -r -d '' entry; do
            if [ "$entry" = "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" ] ||
                [ "$entry" = "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" ]; then
                echo "$pid"
                break
            fi
        done 2>/dev/null < "$f" || true
    done
}
# The smoke run passed its checks: it fails still if anything it started is left running, and
# otherwise leaves nothing behind.
finish_smoke() {
    local left pid
    left=$(lock_holders)
    if [ -n "$left" ] || kill -0 "$sim_pid" 2>/dev/null; then
        echo "run-cm-demo: processes of the run are still running: $left" >&2
        exit 1
    fi
    left=$(run_processes)
    if [ -n "$left" ]; then
        echo "run-cm-demo: processes of the run outlived it:" >&2
        for pid in $left; do
            echo "  $pid: $(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null)" >&2
        done
        exit 1
    fi
    rm -rf "$work"
    exit 0
}
stop_pid() {
    local pid=$1 i
    kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for i in $(seq 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
}
stop() {
    # First the launcher (its quit push ends Hubcontroller), then whatever still holds one of this
    # run's locks (Hubcontroller, DeviceHost), then the simulator; all by process id.
    if [ -n "$launcher_pid" ]; then stop_pid "$launcher_pid"; wait "$launcher_pid" 2>/dev/null || true; fi
    local pid i
    for i in $(seq 50); do hub_lock_held || break; sleep 0.1; done
    for pid in $(lock_holders); do stop_pid "$pid"; done
    if [ -n "$sim_pid" ]; then stop_pid "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; fi
    if [ -n "$wm_pid" ]; then stop_pid "$wm_pid"; wait "$wm_pid" 2>/dev/null || true; fi
    if [ -n "$bus_pid" ]; then stop_pid "$bus_pid"; wait "$bus_pid" 2>/dev/null || true; fi
    launcher_pid=""
    sim_pid=""
    wm_pid=""
    bus_pid=""
}
trap stop EXIT
trap 'exit 130' INT TERM

# 0. A session bus of the run's own, ended with it: without one, the first program that asks for a
# session bus has one launched on the X display, which outlives the run. It starts no services.
cat > "$work/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$XDG_RUNTIME_DIR/bus</listen>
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
    kill -0 "$bus_pid" 2>/dev/null || { cat "$work/bus.err" >&2; echo "run-cm-demo: the session bus ended" >&2; exit 1; }
    sleep 0.1
done
[ -s "$work/bus.address" ] || { echo "run-cm-demo: the session bus did not start" >&2; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
export DBUS_SESSION_BUS_ADDRESS
echo "run-cm-demo: session bus (pid $bus_pid) at $DBUS_SESSION_BUS_ADDRESS"

# 0a. The window manager, when asked for: the run waits until it manages the display.
if [ "$wm" = 1 ]; then
    # A loaded machine can be slow to hand the display over: up to 30 s, and a window manager
    # that could not open the display at all is started once more.
    wm_starts=0
    openbox --sm-disable > "$work/openbox.out" 2>&1 &
    wm_pid=$!
    for _ in $(seq 300); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        if ! kill -0 "$wm_pid" 2>/dev/null; then
            wm_starts=$((wm_starts + 1))
            if [ "$wm_starts" -ge 2 ]; then
                cat "$work/openbox.out" >&2; echo "run-cm-demo: openbox ended" >&2; exit 1
            fi
            openbox --sm-disable > "$work/openbox.out" 2>&1 &
            wm_pid=$!
        fi
        sleep 0.1
    done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
        { echo "run-cm-demo: openbox did not take the display" >&2; exit 1; }
    echo "run-cm-demo: openbox (pid $wm_pid) manages the display"
fi

# 1. The simulated modem.
scenario="$root/tools/modemsim/scenarios/default.xml"
if [ "$pin_off" = 1 ]; then
    sed 's|<bool key="PinCheck">true</bool>|<bool key="PinCheck">false</bool>|' "$scenario" > "$work/scenario.xml"
    scenario="$work/scenario.xml"
fi
"$modemsim" --scenario "$scenario" --link "$work/modem" --control "$work/modem.ctl" \
    > "$work/modemsim.out" 2> "$work/modemsim.err" &
sim_pid=$!
for _ in $(seq 100); do
    [ -s "$work/modemsim.out" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$work/modemsim.err" >&2; exit 1; }
    sleep 0.1
done
[ -s "$work/modemsim.out" ] || { echo "run-cm-demo: the simulator did not start" >&2; exit 1; }
echo "run-cm-demo: modemsim (pid $sim_pid) serves $(head -n 1 "$work/modemsim.out") as $work/modem"

# 2. The settings: the shipped defaults, and DeviceHost's AT port on the simulator's link.
defaults="$resources/Data/SystemConfig.xml"
settings="$XDG_CONFIG_HOME/zul-zadizo/SystemConfig.xml"
# A settings file with the run's groups added to its last map.
with_run_settings() {
    awk -v port="$work/modem" -v runner="$build/tools/updaterunner-stub/UpdateRunner" '
        { lines[NR] = $0 }
        END {
            for (i = 1; i <= NR; i++) if (lines[i] ~ /^  <\/map>/) last = i
            for (i = 1; i <= NR; i++) {
                if (i == last) {
                    print "    <map key=\"DeviceHost\">"
                    print "      <string key=\"AtPort\">" port "</string>"
                    print "      <string key=\"NdisInterface\">lo</string>"
                    print "    </map>"
                    print "    <map key=\"Update\">"
                    print "      <string key=\"UpdateRunnerPath\">" runner "</string>"
                    print "    </map>"
                }
                print lines[i]
            }
        }' "$1"
}
with_run_settings "$defaults" > "$settings"

# 3. The resource tree: the build's own, or for the smoke a real copy with the demo driver in it
# (Hubcontroller skips symbolic links in its Plugin folder).
if [ "$smoke" = 1 ]; then
    [ -f "$demo" ] || { echo "run-cm-demo: the demo driver is not built" >&2; exit 1; }
    if [ -n "$installed" ]; then
        # The installed tree's own resources, which its plug-ins find their libraries from; the
        # driver stays there only for the run.
        cp "$demo" "$resources/Plugin/"
        trap 'stop; rm -f "$resources/Plugin/$(basename "$demo")"' EXIT
    else
        cp -r "$resources" "$work/resources"
        cp "$demo" "$work/resources/Plugin/"
        export CM_RESOURCE_PATH="$work/resources"
        # The run's defaults reach the simulator too, for when the user's settings are spoilt.
        with_run_settings "$defaults" > "$work/resources/Data/SystemConfig.xml"
    fi
    # The screenshots stay in the build's screenshots folder after the run (an installed tree's
    # run and a run under the window manager keep their own beside them).
    shots="$build/screenshots"
    [ -z "$installed" ] || shots="$build/screenshots/installed"
    [ "$wm" = 0 ] || shots="$shots/wm"
    mkdir -p "$shots"
    # Only this run's shots go: the other steps files' shots in the folder stay.
    for name in $(awk '$1 == "shot" || $1 == "notice" || $1 == "notice-key" { print $2 }' "$steps"); do
        rm -f "$shots/demo-$name.png"
    done
    # A SIM that asks for no PIN: the steps without their PIN part.
    run_steps="$steps"
    if [ "$pin_off" = 1 ]; then
        run_steps="$work/steps.txt"
        sed '/^# pin part: begin/,/^# pin part: end/d' "$steps" > "$run_steps"
    fi
    export CM_DEMO_STEPS="$run_steps" CM_DEMO_SHOTS="$shots" CM_DEMO_LOG="$work/demo.log"
    export CM_DEMO_MODEM_CONTROL="$work/modem.ctl"
    # Stores spoilt before the start, as the steps' "damage FILE half|empty|garbage|wrong-shape"
    # lines ask: the first half of a whole document, an empty file, bytes of no document at all, or
    # a whole document of a list of texts where a map or records belong. FILE lies below the
    # user-data folder; SystemConfig.xml is the user's settings, spoilt after they were written.
    while read -r verb file kind _; do
        [ "$verb" = damage ] || continue
        case $file in /*|*..*|"") echo "run-cm-demo: damage needs a file below the user data: $file" >&2; exit 1;; esac
        target="$CM_USER_DATA_PATH/$file"
        if [ "$file" = SystemConfig.xml ]; then
            # The settings then in use are the defaults, which carry the run's port only in the
            # build's resources copied for the run.
            [ -z "$installed" ] ||
                { echo "run-cm-demo: the settings can be spoilt only in a run of the build, not --installed" >&2; exit 1; }
            target=$settings
        fi
        mkdir -p "$(dirname "$target")"
        case $kind in
            half) whole='<?xml version="1.0" encoding="UTF-8"?><datavalue version="1"><map><string key="Spoilt">written whole before the start</string></map></datavalue>'
                  printf '%s' "${whole:0:$((${#whole} / 2))}" > "$target";;
            empty) : > "$target";;
            garbage) printf '\x89\x00\xff\xfe<\x01\x02 no document' > "$target";;
            wrong-shape) printf '%s' '<?xml version="1.0" encoding="UTF-8"?><datavalue version="1"><array><string>a list where a map belongs</string></array></datavalue>' > "$target";;
            *) echo "run-cm-demo: damage takes half, empty, garbage or wrong-shape, not $kind" >&2; exit 1;;
        esac
        echo "run-cm-demo: $file spoilt ($kind) before the start"
    done < "$run_steps"
    # Files laid in the user data before the start, as the steps' "place FILE SOURCE" lines ask:
    # SOURCE, a file of tools/cmdemo/fixtures, becomes FILE below the user-data folder; in an .xml
    # one "@USERDATA@" stands for that folder.
    while read -r verb file source _; do
        [ "$verb" = place ] || continue
        case $file/$source in /*|*..*|*//*) echo "run-cm-demo: place needs a file below the user data and a fixture: $file $source" >&2; exit 1;; esac
        from="$root/tools/cmdemo/fixtures/$source"
        [ -f "$from" ] || { echo "run-cm-demo: place: no fixture $from" >&2; exit 1; }
        target="$CM_USER_DATA_PATH/$file"
        mkdir -p "$(dirname "$target")"
        case $file in
            *.xml) sed "s|@USERDATA@|$CM_USER_DATA_PATH|g" "$from" > "$target";;
            *) cp "$from" "$target";;
        esac
        echo "run-cm-demo: $file placed before the start"
    done < "$run_steps"
fi

# 4. The launcher, which starts Hubcontroller at once (General/StartWithOS).
"$launcher" > "$work/launcher.out" 2>&1 &
launcher_pid=$!
echo "run-cm-demo: launcher (pid $launcher_pid); logs in $XDG_DATA_HOME/zul-zadizo/Log"

if [ "$smoke" = 1 ]; then
    result=""
    for _ in $(seq 2400); do
        if [ -f "$CM_DEMO_LOG" ]; then
            result=$(grep -E '^demo: (done|failed)' "$CM_DEMO_LOG" | head -n 1 || true)
            [ -n "$result" ] && break
        fi
        kill -0 "$launcher_pid" 2>/dev/null || break
        sleep 0.1
    done
    # The simulator's state, taken while it still runs.
    if [ "$result" = "demo: done" ]; then
        python3 - "$work/modem.ctl" "$work/modem-dump.xml" <<'PY' || echo "run-cm-demo: the simulator's dump failed" >&2
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(10)
s.connect(sys.argv[1])
s.sendall(("dump %s\n" % sys.argv[2]).encode())
answer = b""
while not answer.endswith(b"\n"):
    chunk = s.recv(256)
    if not chunk:
        break
    answer += chunk
sys.exit(0 if answer.startswith(b"OK") else 1)
PY
    fi
    stop
    cat "$CM_DEMO_LOG" 2>/dev/null || true
    if [ "$result" != "demo: done" ]; then
        echo "run-cm-demo: the demo did not finish: ${result:-no result within 240 s}" >&2
        tail -n 40 "$XDG_DATA_HOME"/zul-zadizo/Log/*.log >&2 2>/dev/null || true
        exit 1
    fi
    # Every shot the steps take, none blank.
    for name in $(awk '$1 == "shot" || $1 == "notice" || $1 == "notice-key" { print $2 }' "$CM_DEMO_STEPS"); do
        shot="$shots/demo-$name.png"
        [ -s "$shot" ] || { echo "run-cm-demo: $shot is missing" >&2; exit 1; }
        colours=$(identify -format '%k' "$shot")
        if [ "$colours" -le 16 ]; then
            echo "run-cm-demo: $shot is blank ($colours colours)" >&2
            exit 1
        fi
        echo "run-cm-demo: screenshot $shot ($colours colours)"
    done
    # The layout check ran on every shot: any finding fails the run.
    findings=$(grep -c '^layout: ' "$CM_DEMO_LOG" || true)
    if [ "${findings:-0}" != 0 ]; then
        echo "run-cm-demo: the layout check found $findings defect(s) in the shots:" >&2
        grep '^layout: ' "$CM_DEMO_LOG" >&2
        exit 1
    fi
    echo "run-cm-demo: the layout check found nothing in the shots"
    # Every store spoilt before the start was named by exactly one notice.
    while read -r verb file _; do
        [ "$verb" = damage ] || continue
        told=$(grep -c "^demo: notice [^ ]*: .*/${file//./\\.}\.unreadable-" "$CM_DEMO_LOG" || true)
        [ "$told" = 1 ] || { echo "run-cm-demo: $told notices named the spoilt $file, not 1" >&2; exit 1; }
        echo "run-cm-demo: one notice named the spoilt $file"
    done < "$CM_DEMO_STEPS"
    # The DeviceHost that Hubcontroller started loaded every device-service plug-in of the build.
    for plugin in libSmsService.so libConnectService.so libContactsService.so; do
        grep -q "DeviceHost: loaded $plugin" "$XDG_DATA_HOME"/zul-zadizo/Log/DeviceHost.log 2>/dev/null ||
            { echo "run-cm-demo: DeviceHost did not load $plugin" >&2; exit 1; }
    done
    echo "run-cm-demo: DeviceHost loaded the SMS, connection and phone book services"
    if [ "$steps" != "$root/tools/cmdemo/steps.txt" ]; then
        finish_smoke
    fi
    # Update now started the stand-in at least once, never with an argument.
    [ -s "$UPDATERUNNER_STUB_LOG" ] || { echo "run-cm-demo: the update application was not started" >&2; exit 1; }
    if awk '$2 != 0 { bad = 1 } END { exit !bad }' "$UPDATERUNNER_STUB_LOG"; then
        echo "run-cm-demo: the update application was started with arguments" >&2
        exit 1
    fi
    echo "run-cm-demo: update application started $(wc -l < "$UPDATERUNNER_STUB_LOG") time(s), without arguments"
    # Connect and disconnect left exactly one record in the connection log.
    records=$(grep -c '<map' "$CM_USER_DATA_PATH/ConnectLog.config" 2>/dev/null || true)
    [ "$records" = 1 ] || { echo "run-cm-demo: the connection log holds ${records:-no} record(s), not 1" >&2; exit 1; }
    echo "run-cm-demo: the connection log holds one record"
    # The contact saved through the editor is in the PC phone book.
    for number in '+15550100077' '+15550100078'; do
        grep -q "$number" "$CM_USER_DATA_PATH/PhoneBook_Table.xml" 2>/dev/null ||
            { echo "run-cm-demo: the new contact $number is not in PhoneBook_Table.xml" >&2; exit 1; }
    done
    echo "run-cm-demo: the new contacts (OK and Enter) are in the PC phone book"
    # The SIM toolkit's menu choice and the USSD session reached the modem.
    python3 - "$work/modem-dump.xml" <<'PY' || exit 1
import sys
import xml.etree.ElementTree as ET
try:
    root = ET.parse(sys.argv[1]).getroot()
except (OSError, ET.ParseError) as e:
    sys.exit("run-cm-demo: no simulator dump: %s" % e)
def strings(key):
    for array in root.iter("array"):
        if array.get("key") == key:
            return [s.text or "" for s in array.findall("string")]
    return []
stk, ussd = strings("StkResponses"), strings("UssdRequests")
if "AT+STGR=0,1," not in stk:
    sys.exit("run-cm-demo: the toolkit menu choice is not among the modem's answers: %s" % stk)
if "AT+STGR=1,16," not in stk:
    sys.exit("run-cm-demo: the text left with Escape got no answer among the modem's: %s" % stk)
if not any(ussd[i:i + 2] == ["*101#", "1"] for i in range(len(ussd))):
    sys.exit("run-cm-demo: the modem's USSD requests %s lack *101# followed by 1" % ussd)
print("run-cm-demo: the modem got the toolkit answers %s and the USSD requests %s" % (stk, ussd))
PY
    for text in '\*101#' 'Balance 12.50 EUR'; do
        grep -q "$text" "$CM_USER_DATA_PATH/USSDLog.xml" 2>/dev/null ||
            { echo "run-cm-demo: USSDLog.xml does not hold the session ($text)" >&2; exit 1; }
    done
    echo "run-cm-demo: USSDLog.xml holds the USSD session"
    # The message sent from the compose dialog reached the modem: one submitted PDU is addressed to
    # +15550100099 (international, semi-octets 51 55 10 00 90 F9).
    grep -qi '0B915155100090F9' "$work/modem-dump.xml" 2>/dev/null ||
        { echo "run-cm-demo: the modem was given no message for +15550100099" >&2; exit 1; }
    echo "run-cm-demo: the composed message reached the modem"
    finish_smoke
fi

if [ "$pin_off" = 0 ]; then
    echo "run-cm-demo: the simulated SIM asks for its PIN: $(sed -n 's|.*<string key="Pin">\([0-9]*\)</string>.*|\1|p' "$scenario" | head -n 1)"
fi
echo "run-cm-demo: the main window opens; close it (or press Ctrl-C) to stop everything"
# The main window is Hubcontroller's: wait until it holds its lock, then until it has ended.
for _ in $(seq 600); do hub_lock_held && break; sleep 0.1; done
while hub_lock_held; do sleep 0.5; done
stop
echo "run-cm-demo: stopped; the run's settings and logs are in $work"
