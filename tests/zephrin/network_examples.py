#!/usr/bin/python3
"""Short degraded examples for the networks' gain test, one per network.

  network_examples.py OUTDIR

Clean speech from espeak-ng in voices the training keeps for validation,
degraded by the training tool's own generator with seeds no training batch
uses: wind for zephrin, pops for plosik, rustle for frisset, room echo for
reverix_ai, at 0 dB signal-to-degradation ratio. Writes OUTDIR/NETWORK.degraded.f32
and OUTDIR/NETWORK.target.f32, raw little-endian float32 at 44100 Hz, mono.
"""

import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.io.wavfile as wavfile
import scipy.signal as sps

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "training"))
import data  # noqa: E402
import degrade  # noqa: E402

RATE = 44100
SECONDS = 3.0
SDR_DB = 0.0
LEVEL_DB = -20.0
# network, degradation, held-out voice, pitch, words per minute
EXAMPLES = [
    ("zephrin", "wind", "f4", 55, 165),
    ("plosik", "pops", "m7", 40, 150),
    ("frisset", "rustle", "linda", 60, 160),
    ("reverix_ai", "echo", "grandpa", 35, 150),
]
TEXT = ("Please put the big brown box by the back door. "
        "Peter picked a peck of peppers, then he paused. "
        "Bring the tapes to the studio before noon.")


def speech(voice, pitch, speed, tmp):
    assert voice in data.HELDOUT_ESPEAK_VARIANTS
    wav = os.path.join(tmp, voice + ".wav")
    subprocess.run(["espeak-ng", "-w", wav, "-v", f"en+{voice}", "-s", str(speed), "-p", str(pitch), TEXT],
                   check=True, capture_output=True)
    rate, samples = wavfile.read(wav)
    x = samples.astype(np.float64) / 32768.0
    if rate != RATE:
        g = np.gcd(rate, RATE)
        x = sps.resample_poly(x, RATE // g, rate // g)
    x = data.trim(x.astype(np.float32), RATE).astype(np.float64)
    n = int(SECONDS * RATE)
    if len(x) < n:
        raise SystemExit(f"espeak-ng gave only {len(x) / RATE:.2f} s for voice {voice}")
    x = x[:n]
    return x * (10 ** (LEVEL_DB / 20) / np.sqrt(np.mean(x ** 2)))


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    outdir = argv[1]
    os.makedirs(outdir, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for index, (network, kind, voice, pitch, speed) in enumerate(EXAMPLES):
            clean = speech(voice, pitch, speed, tmp)
            rng = np.random.default_rng([7919, index])
            degraded, target, _ = degrade.degrade(rng, clean, len(clean), RATE, kind, SDR_DB, "A")
            degraded.astype("<f4").tofile(os.path.join(outdir, f"{network}.degraded.f32"))
            target.astype("<f4").tofile(os.path.join(outdir, f"{network}.target.f32"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
