"""Scores of a repaired signal against its target, after aligning the two.

SI-SDR is the training tool's own definition, so the benchmark and the
training log measure the same thing. Segmental SNR is the mean of per-frame
SNRs clamped to [-10, 35] dB over the frames where the target sounds.
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "training"))

from train import si_sdr  # noqa: E402

SEGMENT_FLOOR_DB = -10.0
SEGMENT_CEILING_DB = 35.0
# Frames this far below the target's loudest frame are pauses, left out.
SEGMENT_SILENCE_DB = -40.0


def best_lag(estimate, target, max_lag):
    """The lag in samples, within +-max_lag, at which estimate[n + lag] best
    matches target[n] (largest cross-correlation magnitude)."""
    estimate = np.asarray(estimate, np.float64)
    target = np.asarray(target, np.float64)
    size = 1 << int(np.ceil(np.log2(len(estimate) + len(target))))
    correlation = np.fft.irfft(np.fft.rfft(estimate, size) * np.conj(np.fft.rfft(target, size)), size)
    lags = np.arange(-max_lag, max_lag + 1)
    return int(lags[np.argmax(np.abs(correlation[lags % size]))])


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


def score(estimate, target, rate, max_lag_seconds=0.05, edge_seconds=0.1):
    """(SI-SDR, segmental SNR, lag) of `estimate` against `target`.

    The estimate is first shifted to the lag of best correlation; both scores
    then leave out `edge_seconds` at either end, where a shifted estimate has
    no samples, so every method is scored over the same stretch.
    """
    max_lag = int(max_lag_seconds * rate)
    lag = best_lag(estimate, target, max_lag)
    aligned = shifted(np.asarray(estimate, np.float64), lag, len(target))
    edge = max(max_lag, int(edge_seconds * rate))
    part = slice(edge, len(target) - edge)
    return (float(si_sdr(aligned[part], target[part])),
            segmental_snr(aligned[part], target[part], int(0.02 * rate)), lag)
