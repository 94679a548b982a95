#!/bin/sh
# The dynamic symbols a shared library defines must be exactly the 22 functions the header declares.
#   check-symbols.sh LIBRARY HEADER
set -eu
lib=$1 header=$2
expected=$(grep -o 'kiv_[a-z_]*(' "$header" | tr -d '(' | sort -u)
defined=$(nm -D --defined-only "$lib" | awk '{ print $3 }' | sort -u)
text=$(nm -D --defined-only "$lib" | awk '$2 == "T" { print $3 }' | sort -u)
count=$(printf '%s\n' "$expected" | wc -l)
if [ "$count" -ne 22 ]; then echo "header declares $count functions, not 22" >&2; exit 1; fi
if [ "$defined" != "$expected" ]; then
    echo "defined symbols differ from the header:" >&2
    printf '%s\n' "$defined" > "${TMPDIR:-/tmp}/kiv-defined.$$"
    printf '%s\n' "$expected" | diff - "${TMPDIR:-/tmp}/kiv-defined.$$" >&2 || true
    rm -f "${TMPDIR:-/tmp}/kiv-defined.$$"
    exit 1
fi
if [ "$text" != "$expected" ]; then echo "some exported symbols are not functions" >&2; exit 1; fi
# No version node either.
if nm -D "$lib" | grep -q ' A '; then echo "a version node is exported" >&2; exit 1; fi
echo "22 functions exported"
