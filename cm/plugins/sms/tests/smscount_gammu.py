"""Compares the SMS page's segment count with the parts gammu makes, over random texts.

Usage: smscount_gammu.py <counter program>. Exits 77 when the gammu module is missing (1 under CI).
"""
import os
import random
import subprocess
import sys

try:
    import gammu
except ImportError:
    print("python3-gammu is missing")
    sys.exit(1 if os.environ.get("CI") else 77)

# The default alphabet without the characters the counter deliberately treats its own way: the
# folded letters, c cedilla, the no-break space and form feed are left out here.
DEFAULT = ("@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?"
           "¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà")
EXTENSION = "^{}\\[~]|€"
CJK = [chr(c) for c in range(0x4E00, 0x4E80)]
EMOJI = [chr(c) for c in range(0x1F600, 0x1F640)]


def gammu_parts(text):
    return len(gammu.EncodeSMS({"Entries": [{"ID": "ConcatenatedAutoTextLong", "Buffer": text}]}))


def sample(rng):
    kind = rng.choice(["gsm", "extension", "cjk", "emoji", "mixed"])
    length = rng.choice([rng.randint(0, 20), rng.randint(60, 80), rng.randint(130, 170),
                         rng.randint(150, 320), rng.randint(300, 480)])
    pools = {
        "gsm": [DEFAULT],
        "extension": [DEFAULT, EXTENSION],
        "cjk": [CJK, DEFAULT],
        "emoji": [EMOJI, DEFAULT],
        "mixed": [DEFAULT, EXTENSION, CJK, EMOJI],
    }[kind]
    weights = [8] + [rng.randint(1, 6) for _ in pools[1:]]
    out = []
    for _ in range(length):
        pool = rng.choices(pools, weights)[0]
        out.append(rng.choice(pool))
    return "".join(out)


def main():
    rng = random.Random(20261218)
    texts = [sample(rng) for _ in range(4000)]
    # The boundary cases the two must agree on.
    texts += ["{" * 81, "\U0001F600" * 35, "\U0001F600" * 36, "a" + "\U0001F600" * 35,
              "\u4e2d" * 66 + "\U0001F600" + "b", "a" * 153 + "{", "a" * 152 + "{" + "a" * 10]
    proc = subprocess.run([sys.argv[1]], input="\n".join(t.encode("utf-8").hex() for t in texts) + "\n",
                          capture_output=True, text=True, check=True)
    ours = [int(x) for x in proc.stdout.split()]
    if len(ours) != len(texts):
        print("counter answered %d of %d texts" % (len(ours), len(texts)))
        return 1
    bad = 0
    for text, count in zip(texts, ours):
        expected = gammu_parts(text)
        if count != expected:
            bad += 1
            if bad <= 10:
                print("differs: %r... (%d characters): counter %d, gammu %d" % (text[:30], len(text), count, expected))
    print("%d texts compared, %d differ" % (len(texts), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
