"""Scores of a repaired signal against its target, after aligning the two.

SI-SDR is the training tool's own definition, so the benchmark and the
training log measure the same thing. Segmental SNR is the mean of per-frame
SNRs clamped to [-10, 35] dB over the frames where the target sounds.
"""

import os
import sys

import numpy as np
import scipy.signal as sps

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "training"))

from recording_chain import best_lag  # noqa: E402,F401
from train import si_sdr  # noqa: E402

SEGMENT_FLOOR_DB = -10.0
SEGMENT_CEILING_DB = 35.0
# Frames this far below the target's loudest frame are pauses, left out.
SEGMENT_SILENCE_DB = -40.0


def shifted(estimate, lag, length):
    """estimate[n + lag] for n in [0, length), zero outside the signal."""
    out = np.zeros(length, np.float64)
    first, last = max(0, -lag), min(length, len(estimate) - lag)
    if last > first:
        out[first:last] = estimate[first + lag:last + lag]
    return out


def segmental_snr(estimate, target, frame):
    estimate = np.asarray(estimate, np.float64)
    target = np.asarray(target, np.float64)
    count = len(target) // frame
    t = target[:count * frame].reshape(count, frame)
    e = t - estimate[:count * frame].reshape(count, frame)
    signal = np.sum(t ** 2, axis=1)
    error = np.sum(e ** 2, axis=1)
    sounding = signal > signal.max() * 10 ** (SEGMENT_SILENCE_DB / 10)
    if not np.any(sounding):
        return float("nan")
    snr = 10 * np.log10((signal[sounding] + 1e-20) / (error[sounding] + 1e-20))
    return float(np.mean(np.clip(snr, SEGMENT_FLOOR_DB, SEGMENT_CEILING_DB)))


def _aligned(estimate, target, rate, max_lag_seconds, edge_seconds):
    """(estimate shifted to its lag of best correlation, the stretch scored,
    the lag). The stretch leaves out `edge_seconds` at either end, where a
    shifted estimate has no samples, so every method is scored over the same
    stretch."""
    max_lag = int(max_lag_seconds * rate)
    lag = best_lag(estimate, target, max_lag)
    aligned = shifted(np.asarray(estimate, np.float64), lag, len(target))
    edge = max(max_lag, int(edge_seconds * rate))
    return aligned, slice(edge, len(target) - edge), lag


def score(estimate, target, rate, max_lag_seconds=0.05, edge_seconds=0.1):
    """(SI-SDR, segmental SNR, lag) of `estimate` against `target`, the
    estimate aligned to the target first."""
    aligned, part, lag = _aligned(estimate, target, rate, max_lag_seconds, edge_seconds)
    return (float(si_sdr(aligned[part], target[part])),
            segmental_snr(aligned[part], target[part], int(0.02 * rate)), lag)


def residual_drop(estimate, degraded, target, rate, max_lag_seconds=0.05, edge_seconds=0.1):
    """How much less the estimate departs from the target than the degraded
    input did, in dB: 10 log10(|degraded - target|^2 / |estimate - target|^2)
    over the stretch score() takes, the estimate aligned as there and not
    rescaled (a level change counts as departure). The input is aligned with
    its target by construction.

    For echo, whose target keeps the direct sound and the early reflections
    (degrade.DIRECT_MS), the input's departure is the later reverberation
    alone: this is the drop in late-reverberation energy, with whatever else
    the unit changed counted against it."""
    aligned, part, _ = _aligned(estimate, target, rate, max_lag_seconds, edge_seconds)
    target = np.asarray(target, np.float64)[part]
    before = np.sum((np.asarray(degraded, np.float64)[part] - target) ** 2)
    after = np.sum((aligned[part] - target) ** 2)
    return float(10 * np.log10((before + 1e-20) / (after + 1e-20)))


def oracle_mask(degraded, target, frame=2048):
    """The degraded input through the Wiener gain |S|^2 / (|S|^2 + |N|^2) of
    each short-time bin, S the target's spectrum and N the degradation's. It
    knows what no remover can, so it is no method: the gain of least squared
    error in each bin, it tells about how much of a degradation a gain over
    time and frequency could take (no bound: a unit may pass it), which is
    what the units' gains should be read against when the noise shares the
    voice's band."""
    degraded = np.asarray(degraded, np.float64)
    target = np.asarray(target, np.float64)
    settings = {"nperseg": frame, "noverlap": frame * 3 // 4}
    _, _, mixture = sps.stft(degraded, **settings)
    _, _, voice = sps.stft(target, **settings)
    voice_power = np.abs(voice) ** 2
    gain = voice_power / (voice_power + np.abs(mixture - voice) ** 2 + 1e-20)
    _, out = sps.istft(mixture * gain, **settings)
    return out[:len(degraded)]
