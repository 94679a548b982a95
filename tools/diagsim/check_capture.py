#!/usr/bin/python3
"""Checks the FCS of every complete frame in diagsim captures, in both directions.

A capture line is "<ms> <dir> <hex>": H host to device, D device to host, G bytes the fault
script put before a reply (not framed), C the device reply before it was cut on purpose.
Frames are split at 0x7E, with or without an opening flag, and unescaped; the FCS is checked
with crcmod's "x-25". The service programming code request (0x41) is masked in all output.
"""
import os
import sys

import crcmod.predefined

crc = crcmod.predefined.mkCrcFun('x-25')


def shown(frame):
    if frame[:1] == b'\x41':
        return '41 <masked, %d bytes>' % (len(frame) - 1)
    text = frame.hex(' ')
    return text if len(text) <= 120 else text[:120] + ' ...'


class Deframer:
    def __init__(self):
        self.buffer = bytearray()
        self.escape = False

    def feed(self, data):
        frames = []
        for b in data:
            if b == 0x7E:
                self.escape = False
                if self.buffer:
                    frames.append(bytes(self.buffer))
                    self.buffer.clear()
            elif self.escape:
                self.buffer.append(b ^ 0x20)
                self.escape = False
            elif b == 0x7D:
                self.escape = True
            else:
                self.buffer.append(b)
        return frames

    def reset(self):
        self.buffer.clear()
        self.escape = False


def check(path):
    streams = {'H': Deframer(), 'D': Deframer()}
    good = bad = 0
    with open(path) as f:
        for number, line in enumerate(f, 1):
            parts = line.split()
            if len(parts) < 2:
                continue
            direction = parts[1]
            if direction == 'C':
                streams['D'].reset()
                continue
            if direction not in streams:
                continue
            data = bytes.fromhex(parts[2]) if len(parts) > 2 else b''
            for frame in streams[direction].feed(data):
                payload, fcs = frame[:-2], frame[-2:]
                if len(frame) >= 3 and crc(payload) == fcs[0] | fcs[1] << 8:
                    good += 1
                else:
                    bad += 1
                    print('%s:%d: %s frame with a bad FCS: %s' % (path, number, direction, shown(frame)))
    return good, bad


def main(args):
    files = []
    for arg in args:
        if os.path.isdir(arg):
            files += sorted(os.path.join(arg, n) for n in os.listdir(arg) if n.endswith('.cap'))
        else:
            files.append(arg)
    total_good = total_bad = 0
    for path in files:
        good, bad = check(path)
        total_good += good
        total_bad += bad
    print('%d captures, %d frames with a good FCS, %d bad' % (len(files), total_good, total_bad))
    if total_good == 0:
        print('no frames found')
        return 1
    return 1 if total_bad else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
