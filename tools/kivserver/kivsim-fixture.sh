#!/bin/sh
# Starts or stops a kivserver for the tests, with a configuration folder for the library.
#   kivsim-fixture.sh start KIVSERVER KEYDIR DIR [kivserver options...]
#   kivsim-fixture.sh stop DIR
# start writes DIR/served (the files), DIR/config (kivdll.ini, the client key file, repo/) and
# DIR/manifest, and leaves the server running with its pid in DIR/pid. With KIVSIM_FILES=N the served
# files are N of four-digit names, mostly empty, every fifth a few bytes, the last one two chunks.
set -eu
cmd=$1
shift
case "$cmd" in
start)
    server=$1 keys=$2 dir=$3
    shift 3
    if [ -f "$dir/pid" ]; then kill "$(cat "$dir/pid")" 2>/dev/null || true; fi
    rm -rf "$dir"
    mkdir -p "$dir/served" "$dir/config/repo"
    if [ -n "${KIVSIM_FILES:-}" ]; then
        i=0
        while [ $i -lt "$KIVSIM_FILES" ]; do
            size=0
            if [ $((i % 5)) -eq 0 ]; then size=$((1 + i * 17)); fi
            if [ $i -eq $((KIVSIM_FILES - 1)) ]; then size=70000; fi
            head -c $size /dev/urandom > "$dir/served/$(printf %04d $i)"
            i=$((i + 1))
        done
    else
        head -c 0 /dev/urandom > "$dir/served/a-empty"
        head -c 1 /dev/urandom > "$dir/served/b-one"
        head -c 65536 /dev/urandom > "$dir/served/c-chunk"
        head -c 196609 /dev/urandom > "$dir/served/d-three-and-one"
        head -c "${KIVSIM_BIG_BYTES:-4194304}" /dev/urandom > "$dir/served/e-big"
    fi
    cp "$keys/client-keys.ini" "$dir/config/client-keys.ini"
    chmod 600 "$dir/config/client-keys.ini"
    "$server" --keys "$keys/server-keys.ini" --folder "$dir/served" --manifest "$dir/manifest" "$@" \
        > "$dir/server.out" 2>&1 < /dev/null &
    echo $! > "$dir/pid"
    i=0
    while [ ! -f "$dir/manifest" ]; do
        i=$((i + 1))
        if [ $i -gt 200 ]; then echo "kivserver did not start" >&2; cat "$dir/server.out" >&2; exit 1; fi
        sleep 0.05
    done
    master=$(awk '$1 == "master_port" { print $2 }' "$dir/manifest")
    hostport=$(awk '$1 == "host_port" { print $2 }' "$dir/manifest")
    cat > "$dir/config/kivdll.ini" <<INI
SUMaster = "127.0.0.1"
SUMServicePort = "$master"
SUDHServicePort = "$hostport"
SessionRepository = "$dir/config/repo"
LogFile = "$dir/config/kivdll.log"
KeyFile = "$dir/config/client-keys.ini"
INI
    ;;
stop)
    dir=$1
    if [ -f "$dir/pid" ]; then
        kill "$(cat "$dir/pid")" 2>/dev/null || true
        rm -f "$dir/pid"
    fi
    ;;
*)
    echo "usage: $0 start|stop ..." >&2
    exit 2
    ;;
esac
