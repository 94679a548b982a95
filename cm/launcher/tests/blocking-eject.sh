#!/bin/sh
# An eject that hangs until the file named by LAUNCHER_EJECT_RELEASE exists.
printf 'eject %s %s %s\n' "$#" "$1" "$2" >> "$LAUNCHER_EJECT_RECORD"
while [ ! -e "$LAUNCHER_EJECT_RELEASE" ]; do sleep 0.05; done
