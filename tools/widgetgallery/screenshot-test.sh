#!/usr/bin/env bash
# Starts the gallery, takes a screenshot of the whole screen with ImageMagick's import, and checks
# every sampled screen pixel against the picture pixel the gallery names for it.
#   screenshot-test.sh <gallery> <skin folder> <output png>
set -u
gallery=$1 skin=$2 shot=$3
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$work"' EXIT

"$gallery" "$skin" >"$work/out" 2>"$work/err" &
pid=$!
# Up to a minute: a sanitizer build on a loaded machine starts slowly; a gallery that died ends it at once.
for _ in $(seq 1 1200); do
    grep -q '^ready$' "$work/out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
if ! grep -q '^ready$' "$work/out"; then
    echo "gallery did not get ready" >&2
    cat "$work/err" >&2
    exit 1
fi
import -window root "$shot" || { echo "import failed" >&2; exit 1; }

pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }
status=0
count=0
while read -r _ name sx sy picture px py; do
    got=$(pixel "$shot" "$sx" "$sy")
    want=$(pixel "$picture" "$px" "$py")
    count=$((count + 1))
    if [ "$got" != "$want" ]; then
        echo "FAIL $name at $sx,$sy: screen $got, picture $want ($picture $px,$py)" >&2
        status=1
    else
        echo "ok $name at $sx,$sy: $got"
    fi
done < <(grep '^sample ' "$work/out")
[ "$count" -gt 0 ] || { echo "no samples" >&2; exit 1; }
exit $status
