#!/bin/sh
# Makes a set of test keys for the update client and its simulated servers, with the openssl
# command line only. Never for production: real key files carry the values the real servers hold.
#
#   make-test-keys.sh [--if-missing] [--transport-pattern HEX8] OUTDIR
#
# Writes OUTDIR/client-keys.ini and OUTDIR/server-keys.ini (mode 0600) and the PEM files of the
# four key pairs. With --transport-pattern, transport key 2 is the 4-byte pattern repeated five
# times, whose Blowfish key schedule equals that of the 16-byte key of the same pattern.
# With --if-missing, a folder that already holds both key files is left as it is, so that readers
# never see a set that is being replaced. The key files are moved into place last.
set -eu

pattern=""
if_missing=""
if [ "${1:-}" = "--if-missing" ]; then
    if_missing=1
    shift
fi
if [ "${1:-}" = "--transport-pattern" ]; then
    pattern=$2
    shift 2
    case $pattern in
        [0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]) ;;
        *) echo "make-test-keys: the pattern is 8 hexadecimal digits" >&2; exit 2 ;;
    esac
fi
[ $# -eq 1 ] || { echo "usage: make-test-keys.sh [--if-missing] [--transport-pattern HEX8] OUTDIR" >&2; exit 2; }
out=$1
if [ -n "$if_missing" ] && [ -f "$out/client-keys.ini" ] && [ -f "$out/server-keys.ini" ]; then
    exit 0
fi
mkdir -p "$out"
work=$(mktemp -d "$out/.keys-XXXXXX")
trap 'rm -rf "$work"' EXIT
umask 077

hexof() { od -An -v -tx1 "$1" | tr -d ' \n' | tr a-f A-F; }

openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -pkeyopt dsa_paramgen_q_bits:160 \
    -out "$work/params.pem" 2>/dev/null

# Update master, download host, client of the master link, client of the host links.
for name in sumaster sudh vantodll2 vantodll; do
    openssl genpkey -paramfile "$work/params.pem" -out "$out/$name-private.pem" 2>/dev/null
    openssl pkey -in "$out/$name-private.pem" -pubout -out "$out/$name-public.pem"
    openssl dsa -in "$out/$name-private.pem" -outform DER -out "$work/$name-private.der" 2>/dev/null
    # The private key's integers are version, p, q, g, pub and priv; the traditional public key is
    # SEQUENCE { pub, p, q, g }.
    openssl asn1parse -inform DER -in "$work/$name-private.der" |
        awk -F: '/INTEGER/ { print $NF }' > "$work/$name.ints"
    p=$(sed -n 2p "$work/$name.ints"); q=$(sed -n 3p "$work/$name.ints")
    g=$(sed -n 4p "$work/$name.ints"); pub=$(sed -n 5p "$work/$name.ints")
    cat > "$work/$name.conf" <<CONF
asn1=SEQUENCE:dsapub
[dsapub]
pub=INTEGER:0x$pub
p=INTEGER:0x$p
q=INTEGER:0x$q
g=INTEGER:0x$g
CONF
    openssl asn1parse -genconf "$work/$name.conf" -out "$work/$name-public.der" -noout
    eval "${name}_private=\$(hexof \"$work/$name-private.der\")"
    eval "${name}_public=\$(hexof \"$work/$name-public.der\")"
done

openssl rand -out "$work/amcon" 447
openssl rand -out "$work/adcon" 447
openssl rand -out "$work/mdcon" 449
i=0
while [ $i -lt 16 ]; do
    if [ $i -eq 2 ] && [ -n "$pattern" ]; then
        echo "$pattern$pattern$pattern$pattern$pattern" > "$work/transport_$i"
    else
        openssl rand -out "$work/t$i" 20
        hexof "$work/t$i" > "$work/transport_$i"
    fi
    i=$((i + 1))
done

shared() {
    echo "challenge_key_amcon = \"$(hexof "$work/amcon")\""
    echo "challenge_key_adcon = \"$(hexof "$work/adcon")\""
    echo "challenge_key_mdcon = \"$(hexof "$work/mdcon")\""
    i=0
    while [ $i -lt 16 ]; do
        echo "transport_key_$i = \"$(cat "$work/transport_$i")\""
        i=$((i + 1))
    done
}

# The client holds its private keys and the servers' public keys; the servers the other halves.
{
    echo "# Test keys of the update client. Generated; never use in production."
    echo "sumaster_public_key = \"$sumaster_public\""
    echo "sudh_public_key = \"$sudh_public\""
    echo "vantodll2_private_key = \"$vantodll2_private\""
    echo "vantodll_private_key = \"$vantodll_private\""
    shared
} > "$work/client-keys.ini"
{
    echo "# Test keys of the simulated servers. Generated; never use in production."
    echo "sumaster_private_key = \"$sumaster_private\""
    echo "sudh_private_key = \"$sudh_private\""
    echo "vantodll2_public_key = \"$vantodll2_public\""
    echo "vantodll_public_key = \"$vantodll_public\""
    shared
} > "$work/server-keys.ini"
chmod 600 "$work/client-keys.ini" "$work/server-keys.ini"
mv "$work/client-keys.ini" "$out/client-keys.ini"
mv "$work/server-keys.ini" "$out/server-keys.ini"
