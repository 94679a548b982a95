#!/bin/sh
# Stands in for the eject command: one line per call with the argument count and the arguments.
printf 'eject %s %s %s\n' "$#" "$1" "$2" >> "$LAUNCHER_EJECT_RECORD"
