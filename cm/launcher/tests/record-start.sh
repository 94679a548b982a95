#!/bin/sh
# Stands in for the GUI host: one line per start.
echo start >> "$LAUNCHER_START_RECORD"
