#!/usr/bin/env python3
"""Writes the SIM toolkit page's three short tones into the default skin's Sound folder.

Each is a mono 16-bit 8 kHz WAV: a plain sine with short fades so that it does not click. Run it from
anywhere; the files are committed, so this runs only when a tone is to change.
"""
import math
import pathlib
import struct
import wave

RATE = 8000
OUT = pathlib.Path(__file__).resolve().parents[2] / "cm" / "skin" / "default" / "Sound"

# name: list of (frequency in Hz, milliseconds); frequency 0 is silence.
TONES = {
    "usat_default.wav": [(425, 300), (0, 200)],
    "usat_sms.wav": [(880, 90), (0, 60), (1320, 90), (0, 160)],
    "usat_beep.wav": [(1000, 120), (0, 80)],
}


def samples(parts):
    for freq, ms in parts:
        n = RATE * ms // 1000
        fade = min(n // 4, RATE // 200)
        for i in range(n):
            if freq == 0:
                yield 0
                continue
            gain = min(1.0, i / fade if fade else 1.0, (n - 1 - i) / fade if fade else 1.0)
            yield int(0.5 * 32767 * gain * math.sin(2 * math.pi * freq * i / RATE))


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, parts in TONES.items():
        with wave.open(str(OUT / name), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(b"".join(struct.pack("<h", s) for s in samples(parts)))


if __name__ == "__main__":
    main()
