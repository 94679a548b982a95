#!/usr/bin/env bash
# The udev rule: made for two devices (ids as lsusb shows them, one in capitals), it marks every
# device below each modem as one the desktop's modem service leaves alone and gives their serial
# ports to group dialout; then udev checks that rule and the build's own, where it can.
#   udev-rule-test.sh <cm/install> <the build's rule>
set -euo pipefail
here=$1 shipped=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/cm-udev-XXXXXX")
trap 'rm -rf "$work"' EXIT
rule="$work/70-zul-zadizo.rules"
cmake -DIDS="f0f0:0a01;ABCD:0002" -DTEMPLATE="$here/70-zul-zadizo.rules.in" -DOUT="$rule" -P "$here/udev-rule.cmake"
expect() {
    grep -qxF "$1" "$rule" || { echo "udev-rule-test: no line $1 in:"; cat "$rule"; exit 1; }
}
expect 'ATTRS{idVendor}=="f0f0", ATTRS{idProduct}=="0a01", ENV{ID_MM_DEVICE_IGNORE}="1"'
expect 'SUBSYSTEM=="tty", ATTRS{idVendor}=="f0f0", ATTRS{idProduct}=="0a01", GROUP="dialout", MODE="0660"'
expect 'ATTRS{idVendor}=="abcd", ATTRS{idProduct}=="0002", ENV{ID_MM_DEVICE_IGNORE}="1"'
expect 'SUBSYSTEM=="tty", ATTRS{idVendor}=="abcd", ATTRS{idProduct}=="0002", GROUP="dialout", MODE="0660"'
# A malformed id stops the build's configuration.
if cmake -DIDS="f0f0:a01" -DTEMPLATE="$here/70-zul-zadizo.rules.in" -DOUT="$work/bad" -P "$here/udev-rule.cmake" 2>/dev/null; then
    echo "udev-rule-test: a malformed id was taken"; exit 1
fi
if ! udevadm verify --help >/dev/null 2>&1; then
    echo "udev-rule-test: this udevadm has no verify (systemd 253 or later has it)"
    exit 77
fi
udevadm verify "$rule" "$shipped"
