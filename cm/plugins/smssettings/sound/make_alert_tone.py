#!/usr/bin/env python3
"""Writes the SMS alert sound SMSVoice.wav: two short sine tones, 16-bit mono at 22050 Hz."""
import math
import struct
import sys
import wave

RATE = 22050


def tone(frequency, seconds, volume=0.4):
    count = int(RATE * seconds)
    fade = int(RATE * 0.01)
    for i in range(count):
        envelope = min(1.0, i / fade, (count - i) / fade)
        yield volume * envelope * math.sin(2 * math.pi * frequency * i / RATE)


def main(path):
    samples = list(tone(880, 0.12)) + [0.0] * int(RATE * 0.05) + list(tone(1320, 0.18))
    with wave.open(path, 'wb') as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b''.join(struct.pack('<h', int(s * 32767)) for s in samples))


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'SMSVoice.wav')
