#!/usr/bin/env python3
"""Reads the message export back with Python's csv module and checks every field.

The writer encloses every field in quotes and ends every line with a comma, so each row reads as
the four texts and a trailing empty field; in message rows an empty text reads as one space.
"""
import re
import csv
import json
import os
import subprocess
import sys
import tempfile


def main():
    cli = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        data = os.path.join(folder, "export.csv")
        given = os.path.join(folder, "given.json")
        subprocess.run([cli, data, given], check=True)
        with open(given, encoding="utf-8") as f:
            rows = json.load(f)
        mode = os.stat(data).st_mode & 0o777
        with open(data, "rb") as f:
            raw = f.read()
        with open(data, newline="", encoding="utf-8-sig") as f:
            read = list(csv.reader(f))

    failures = []
    if mode != 0o600:
        failures.append("mode %o, not 600" % mode)
    if not raw.startswith(b"\xef\xbb\xbf"):
        failures.append("no byte-order mark")
    if not raw.endswith(b",\r\n"):
        failures.append("the last line does not end with a comma and CR LF")
    # A message text a spreadsheet would run as a formula (first character =, +, -, @, a tab or a
    # CR) reads back with a leading apostrophe; a plain number ("+" and digits) as it is.
    def cell(text):
        if not text:
            return " "
        if re.fullmatch(r"\+?[0-9]+", text):
            return text
        return "'" + text if text[0] in "=+-@\t\r" else text
    expected = [rows[0] + [""]] + [[cell(text) for text in row] + [""] for row in rows[1:]]
    if len(read) != len(expected):
        failures.append("%d rows read, %d expected" % (len(read), len(expected)))
    for number, (got, want) in enumerate(zip(read, expected)):
        if got != want:
            failures.append("row %d: read %r, expected %r" % (number, got, want))
    for line in failures:
        print("FAIL:", line)
    if not failures:
        print("%d rows read back exactly" % len(read))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
