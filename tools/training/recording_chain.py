"""What a user's file has been through before the effect sees it, for the
network input of training examples.

Users bring recordings that the microphone has low-cut, that were set to
some level and may have clipped, that went between 44.1 and 48 kHz and
that, mostly, were coded: AAC in videos, MP3, Opus from messengers. A network
that only ever saw pristine input meets coding noise and a missing low end
first on users' files. Each step keeps the length and the alignment, so the
input still lines up with its target to the sample (the codecs' delays are
measured and taken off). The target stays clean: the network is to return
the clean signal from coded, clipped or resampled input. The microphone's
low-cut and the level reach the target too: they are how that microphone
and recorder hear the voice, not damage to repair, and a remover taught to
restore the bass under a low-cut would boost the very band wind and pops
live in.

Codecs run through the ffmpeg command, piped, nothing on disk.
"""

import functools
import subprocess
import threading

import numpy as np
import scipy.signal as sps

# Bit rates in kbit/s as players, phones and messengers use them, mono.
CODECS = {"aac": (64, 96, 128, 160, 192), "mp3": (64, 96, 128, 192, 256), "opus": (24, 32, 48, 64, 96)}
# (encoder options, container) per codec; libopus codes at 48 kHz only.
_ENCODERS = {"aac": (["-c:a", "aac"], "adts", "aac"), "mp3": (["-c:a", "libmp3lame"], "mp3", "mp3"),
             "opus": (["-ar", "48000", "-c:a", "libopus"], "ogg", "ogg")}
MAX_DELAY = 8192  # samples; the encoders here delay by 0 to about 1100


def best_lag(estimate, target, max_lag):
    """The lag in samples, within +-max_lag, at which estimate[n + lag] best
    matches target[n] (largest cross-correlation magnitude)."""
    estimate = np.asarray(estimate, np.float64)
    target = np.asarray(target, np.float64)
    size = 1 << int(np.ceil(np.log2(len(estimate) + len(target))))
    correlation = np.fft.irfft(np.fft.rfft(estimate, size) * np.conj(np.fft.rfft(target, size)), size)
    lags = np.arange(-max_lag, max_lag + 1)
    return int(lags[np.argmax(np.abs(correlation[lags % size]))])


def _coded(x, rate, codec, kbps):
    """x coded and decoded by ffmpeg, as decoded: longer than x by the
    codec's delay and its last frame's padding."""
    options, container, demuxer = _ENCODERS[codec]
    raw = ["-f", "f32le", "-ar", str(rate), "-ac", "1"]
    # Two processes joined by a pipe: their start-ups overlap.
    encoder = subprocess.Popen(["ffmpeg", "-v", "error", "-threads", "1", *raw, "-i", "pipe:0", *options,
                                "-b:a", f"{kbps}k", "-f", container, "pipe:1"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    decoder = subprocess.Popen(["ffmpeg", "-v", "error", "-threads", "1", "-f", demuxer, "-i", "pipe:0", *raw,
                                "pipe:1"], stdin=encoder.stdout, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    encoder.stdout.close()

    def feed():
        try:
            encoder.stdin.write(np.asarray(x, "<f4").tobytes())
        except BrokenPipeError:
            pass
        encoder.stdin.close()

    writer = threading.Thread(target=feed)
    writer.start()
    # Drained alongside: an encoder that fills its error pipe would stall.
    encoder_errors = []
    reader = threading.Thread(target=lambda: encoder_errors.append(encoder.stderr.read()))
    reader.start()
    out, errors = decoder.communicate()
    writer.join()
    reader.join()
    encoder.stderr.close()
    encoder.wait()
    if encoder.returncode or decoder.returncode:
        raise RuntimeError(f"{codec} {kbps} kbit/s round trip failed: "
                           f"{(encoder_errors[0] + errors).decode(errors='replace').strip()}")
    return np.frombuffer(out, "<f4")


@functools.lru_cache(maxsize=None)
def codec_delay(codec, kbps, rate):
    """Samples by which the decoded signal lags the input, measured once on
    a second of noise; fixed for a codec, rate and bit rate."""
    probe = np.random.default_rng(0).standard_normal(rate).astype(np.float32) * 0.1
    delay = best_lag(_coded(probe, rate, codec, kbps), probe, MAX_DELAY)
    if delay < 0:
        raise RuntimeError(f"{codec} {kbps} kbit/s at {rate} Hz leads its input by {-delay} samples")
    return delay


def codec_round_trip(x, rate, codec, kbps):
    """x through the codec and back, as long as x and aligned with it."""
    decoded = _coded(x, rate, codec, kbps)[codec_delay(codec, kbps, rate):][:len(x)]
    return np.pad(decoded, (0, len(x) - len(decoded))).astype(np.float32)


def resample_round_trip(x, rate, beta):
    """To the other of 44.1 and 48 kHz and back (rates other than those go
    through 44.1 kHz), with Kaiser filters of shape `beta`."""
    other = 48000 if rate == 44100 else 44100
    g = np.gcd(rate, other)
    there = sps.resample_poly(x, other // g, rate // g, window=("kaiser", beta))
    return sps.resample_poly(there, rate // g, other // g, window=("kaiser", beta))[:len(x)]


def draw(rng):
    """The steps of one file's chain, in recording order: (name, settings...)."""
    steps = []
    if rng.random() < 0.35:
        steps.append(("low-cut", rng.uniform(60.0, 150.0), int(rng.integers(1, 3))))
    if rng.random() < 0.5:
        steps.append(("level", rng.uniform(-24.0, -1.0)))  # the peak in dB of full scale
    if rng.random() < 0.2:
        steps.append(("clip", rng.uniform(0.5, 6.0)))  # dB taken off the peaks
    if rng.random() < 0.3:
        steps.append(("resample", rng.uniform(5.0, 10.0)))
    if rng.random() < 0.7:
        codec = str(rng.choice(sorted(CODECS)))
        steps.append(("codec", codec, int(rng.choice(CODECS[codec]))))
    return steps


def apply(steps, x, target, rate):
    """(input, target) after the chain's `steps`; both as long as they were."""
    x = np.asarray(x, np.float64)
    target = np.asarray(target, np.float64)
    for step in steps:
        name = step[0]
        if name == "low-cut":
            sos = sps.butter(step[2], step[1], "high", fs=rate, output="sos")
            x, target = sps.sosfilt(sos, x), sps.sosfilt(sos, target)
        elif name == "level":
            gain = 10 ** (step[1] / 20) / (np.max(np.abs(x)) + 1e-12)
            x, target = x * gain, target * gain
        elif name == "clip":
            limit = np.max(np.abs(x)) * 10 ** (-step[1] / 20)
            x = np.clip(x, -limit, limit)
        elif name == "resample":
            x = resample_round_trip(x, rate, step[1])
        elif name == "codec":
            x = codec_round_trip(x, rate, step[1], step[2])
        else:
            raise ValueError(name)
    return x.astype(np.float32), target.astype(np.float32)
