#!/usr/bin/env python3
"""Decodes SMS PDUs with python3-gammu: one hex PDU (with its service-centre field) per input line,
one JSON object per output line, so the C++ tests can compare our codec with an outside decoder."""
import json
import sys

import gammu


def main():
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            d = gammu.DecodePDU(bytes.fromhex(line))
        except Exception as e:  # report, do not stop: the caller fails that case
            print(json.dumps({"error": str(e)}), flush=True)
            continue
        text = d.get("Text") or ""
        # Texts with extension characters come back padded to their septet count with NULs.
        if "\x00" in text:
            text = text[: text.index("\x00")]
        udh = d.get("UDH") or {}
        when = d.get("DateTime")
        smsc_when = d.get("SMSCDateTime")
        print(json.dumps({
            "type": d.get("Type"),
            "number": d.get("Number"),
            "text": text,
            "coding": d.get("Coding"),
            "udhType": udh.get("Type"),
            "id8": udh.get("ID8bit"),
            "id16": udh.get("ID16bit"),
            "part": udh.get("PartNumber"),
            "parts": udh.get("AllParts"),
            "validity": (d.get("SMSC") or {}).get("Validity"),
            "smsc": (d.get("SMSC") or {}).get("Number"),
            "time": when.isoformat() if when else "",
            "dischargeTime": smsc_when.isoformat() if smsc_when and d.get("Type") == "Status_Report" else "",
            "status": d.get("DeliveryStatus"),
            "reference": d.get("MessageReference"),
        }), flush=True)


if __name__ == "__main__":
    main()
