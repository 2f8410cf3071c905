"""Degradations with random parameters, from independently built generators.

Generator "A" makes the training material; generator "B" builds each
degradation another way (other noise models, other event shapes, another
room model) and is used only for validation, so that a network that has
merely learnt generator A's noise shows it in the held-out scores. Generator
"C" (degrade_c.py) is built apart from both and scored the finished networks
alone until runs trained on it too (train.py --third).

Generator "D" (degrade_d.py) builds each degradation from its physical
cause and trains beside A. Generator "E" (degrade_e.py), built another way
again, now scores the finished networks: neither training nor the choice of
checkpoints sees it.

Every generator takes the clean stretch (its last `block` samples are the
network block, what comes before is history for the room echo), returns the
degraded block and the target block, and scales the degradation to the
requested signal-to-degradation ratio over the block.
"""

import numpy as np
import scipy.signal as sps

import degrade_c
import degrade_d
import degrade_e

KINDS = ("wind", "pops", "rustle", "echo")
# The echo target keeps the direct sound and this much after it: the early
# reflections belong to the sound of the voice, as blind dereverberation
# usually takes it; what comes later is the echo to remove.
DIRECT_MS = 50.0


def _butter(kind, cutoff, rate, order=2):
    return sps.butter(order, np.clip(np.asarray(cutoff, float) / (rate / 2), 1e-4, 0.99), kind, output="sos")


def _smooth_noise(rng, n, rate, cutoff_hz):
    """A slowly varying random process, zero mean, unit variance."""
    x = sps.sosfiltfilt(_butter("low", cutoff_hz, rate, 2), rng.standard_normal(n + rate // 2))[rate // 4:][:n]
    return x / (np.std(x) + 1e-12)


def _coloured(rng, n, alpha):
    """Noise with a 1 / f^alpha power spectrum."""
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.arange(len(spectrum), dtype=float)
    f[0] = 1.0
    x = np.fft.irfft(spectrum / f ** (alpha / 2), n)
    return x / (np.std(x) + 1e-12)


def scale_to_sdr(target, degradation, sdr_db):
    p_t = np.mean(target ** 2)
    p_d = np.mean(degradation ** 2) + 1e-20
    return degradation * np.sqrt(p_t / p_d / 10 ** (sdr_db / 10))


def onsets(clean, rate, rng, max_count, rise_db=8.0):
    """Sample positions where the level jumps up by `rise_db` within 30 ms:
    speech onsets (with a smaller jump, syllable onsets inside words too)."""
    frame = rate // 200
    n = len(clean) // frame
    env = np.sqrt(np.mean(clean[:n * frame].reshape(n, frame) ** 2, axis=1)) + 1e-7
    db = 20 * np.log10(env / env.max())
    rise = db[6:] - np.maximum.reduce([db[k:n - 6 + k] for k in range(6)])
    loud = db[6:] > -30
    candidates = np.nonzero((rise > rise_db) & loud)[0] + 6
    if len(candidates) == 0:
        # No clear onset: the steepest rises of whatever sounds in the block.
        order = np.argsort(np.where(loud, rise, -np.inf))[::-1]
        candidates = np.sort(order[:max_count][np.isfinite(rise[order[:max_count]]) & loud[order[:max_count]]]) + 6
        if len(candidates) == 0:
            return np.zeros(0, int)
    keep = [candidates[0]]
    for c in candidates[1:]:
        if c - keep[-1] > 20:
            keep.append(c)
    keep = np.array(keep)
    rng.shuffle(keep)
    return keep[:max_count] * frame


# ---------------------------------------------------------------- generator A

def _random_colour(rng, x, rate):
    """Multiplies the spectrum by a smooth random curve over log frequency:
    the humps and dips a microphone housing puts on turbulence."""
    spectrum = np.fft.rfft(x)
    freqs = np.maximum(np.fft.rfftfreq(len(x), 1.0 / rate), 10.0)
    knots = np.log(np.geomspace(10.0, rate / 2, 12))
    curve = np.interp(np.log(freqs), knots, rng.normal(0, rng.uniform(2, 8), len(knots)))
    return np.fft.irfft(spectrum * 10 ** (curve / 20), len(x))


def _drifting_resonances(rng, x, rate):
    """Housing and capsule resonances whose frequencies wander with the flow:
    bumps on the short-time spectrum that move from frame to frame."""
    f, _, z = sps.stft(x, fs=rate, nperseg=1024)
    frames = z.shape[1]
    gain = np.full(z.shape, rng.uniform(0.05, 0.4))
    for _ in range(int(rng.integers(1, 4))):
        knots = rng.normal(0, rng.uniform(0.1, 0.6), 4)
        drift = 2 ** np.interp(np.linspace(0, 3, frames), np.arange(4), knots)
        centre = rng.uniform(20, 400) * drift
        width = centre / rng.uniform(1, 6)
        gain += rng.uniform(0.5, 2) * np.exp(-0.5 * ((f[:, None] - centre[None, :]) / width[None, :]) ** 2)
    return sps.istft(z * gain, fs=rate, nperseg=1024)[1][:len(x)]


def wind_a(rng, n, rate):
    """Low-frequency turbulence with gusts and buffeting, sometimes with
    wandering resonances, calm spells between bursts, or overdriving the
    capsule on its own."""
    base = _coloured(rng, n, rng.uniform(0.3, 2.2))
    # Strong turbulence reaches well into the speech band, gentle wind hardly
    # above a few hundred hertz: corners spread evenly over log frequency.
    corner = np.exp(rng.uniform(np.log(80), np.log(2000)))
    base = sps.sosfilt(_butter("low", corner, rate, int(rng.integers(1, 4))), base)
    # The capsule and preamplifier roll off the infrasound below the rumble.
    base = sps.sosfilt(_butter("high", rng.uniform(10, 40), rate, int(rng.integers(1, 3))), base)
    if rng.random() < 0.5:
        base = _random_colour(rng, base, rate)
    if rng.random() < 0.5:
        base = _drifting_resonances(rng, base, rate)
    gust = np.exp(rng.uniform(0.3, 1.3) * _smooth_noise(rng, n, rate, rng.uniform(0.5, 6)))
    if rng.random() < 0.4:
        # Bursts with near-calm between them, within one block.
        gust *= np.abs(_smooth_noise(rng, n, rate, rng.uniform(4, 25))) ** rng.uniform(1, 3)
    wind = base * gust
    for _ in range(rng.poisson(rng.uniform(0.5, 6) * n / rate)):
        length = int(rng.uniform(0.02, 0.25) * rate)
        start = int(rng.integers(-length // 2, n))
        burst = sps.sosfilt(_butter("low", rng.uniform(30, 150), rate), rng.standard_normal(length))
        burst *= np.hanning(length) * rng.uniform(2, 8) * np.std(wind) / (np.std(burst) + 1e-12)
        a, b = max(start, 0), min(start + length, n)
        wind[a:b] += burst[a - start:b - start]
    overload = rng.random()
    if overload < 0.35:
        limit = np.quantile(np.abs(wind), rng.uniform(0.85, 0.99))
        wind = np.clip(wind, -limit, limit)
    elif overload < 0.6:
        # A capsule driven into its soft, lopsided limit.
        drive = wind / (np.std(wind) + 1e-12) * rng.uniform(0.5, 3)
        k = rng.uniform(1.5, 4)
        soft = drive / (1 + np.abs(drive) ** k) ** (1 / k)
        wind = np.where(drive > 0, soft, rng.uniform(0.6, 1) * soft)
    return wind


def pops_a(rng, clean, rate, span=None):
    """Damped low-frequency thumps with a breath of noise on speech onsets
    within `span` (first, last sample)."""
    n = len(clean)
    first, last = span or (0, n)
    out = np.zeros(n)
    positions = onsets(clean[first:last], rate, rng, int(rng.integers(1, 5))) + first
    if len(positions) == 0:
        positions = rng.integers(first, last, int(rng.integers(1, 3)))
    for pos in positions:
        pos = int(pos - rng.uniform(0, 0.012) * rate)
        length = int(rng.uniform(0.03, 0.12) * rate)
        t = np.arange(length) / rate
        tau = rng.uniform(0.005, 0.04)
        thump = np.sin(2 * np.pi * rng.uniform(15, 160) * t + rng.uniform(0, np.pi)) * np.exp(-t / tau)
        breath = sps.sosfilt(_butter("low", rng.uniform(150, 900), rate), rng.standard_normal(length))
        breath *= np.exp(-t / (tau * 0.7)) * rng.uniform(0, 0.5) / (np.std(breath) + 1e-12)
        pop = (thump + breath) * rng.uniform(0.3, 1.0)
        a, b = max(pos, 0), min(pos + length, n)
        out[a:b] += pop[a - pos:b - pos]
    return out


def rustle_a(rng, n, rate, span=None):
    """Bursts of friction noise and crackle from handling the microphone,
    each touching `span` (first, last sample)."""
    first, last = span or (0, n)
    out = np.zeros(n)
    for _ in range(max(1, rng.poisson(rng.uniform(1, 6) * n / rate))):
        length = int(rng.uniform(0.03, 0.3) * rate)
        start = int(rng.integers(first - length // 2, last - length // 2))
        env = np.abs(_smooth_noise(rng, length, rate, rng.uniform(10, 80))) * np.hanning(length)
        centre = rng.uniform(800, 9000)
        friction = sps.sosfilt(_butter("band", [centre / 2.5, min(centre * 2.5, rate * 0.45)], rate),
                               rng.standard_normal(length))
        crackle = np.zeros(length)
        clicks = rng.random(length) < rng.uniform(100, 2500) / rate
        crackle[clicks] = rng.pareto(1.5, clicks.sum()) * rng.choice([-1, 1], clicks.sum())
        ring_length = max(2, int(rng.uniform(0.0002, 0.002) * rate))
        ring = rng.standard_normal(ring_length) * np.exp(-np.linspace(0, 5, ring_length))
        crackle = np.convolve(crackle, ring)[:length]
        event = env * (friction / (np.std(friction) + 1e-12) + rng.uniform(0.2, 2) * crackle / (np.std(crackle) + 1e-9))
        if rng.random() < 0.3:  # a handling thump
            t = np.arange(length) / rate
            event += np.sin(2 * np.pi * rng.uniform(40, 200) * t) * np.exp(-t / rng.uniform(0.005, 0.03)) * rng.uniform(1, 4)
        a, b = max(start, 0), min(start + length, n)
        out[a:b] += event[a - start:b - start] * rng.uniform(0.3, 1)
    return out


def room_a(rng, rate, rt60):
    """Direct sound, sparse early reflections and an exponentially decaying noise tail."""
    n = int(min(1.2 * rt60, 1.6) * rate)
    h = np.zeros(n)
    h[0] = 1.0
    for _ in range(int(rng.integers(4, 20))):
        t = rng.uniform(0.0015, 0.05)
        h[int(t * rate)] += rng.choice([-1, 1]) * rng.uniform(0.2, 0.9) * np.exp(-6.9 * t / rt60)
    onset = int(rng.uniform(0.005, 0.02) * rate)
    t = np.arange(n - onset) / rate
    tail = rng.standard_normal(n - onset) * np.exp(-6.9 * t / rt60)
    # Highs decay faster than lows in real rooms: blend a low-passed copy.
    tail = tail * 0.5 + sps.sosfilt(_butter("low", rng.uniform(2000, 8000), rate), tail)
    tail *= np.minimum(1.0, t / 0.01)
    h[onset:] += tail * rng.uniform(0.05, 0.4)
    return h


# ---------------------------------------------------------------- generator B

def wind_b(rng, n, rate):
    """Resonant rumble with wandering frequency, switched by a calm / gust process."""
    noise = rng.standard_normal(n)
    out = np.zeros(n)
    for _ in range(int(rng.integers(2, 5))):
        f0 = rng.uniform(15, 250)
        q = rng.uniform(0.5, 3)
        b, a = sps.iirpeak(f0, q, rate)
        out += sps.lfilter(b, a, noise) * rng.uniform(0.3, 1)
    state = np.zeros(n)
    pos, on = 0, rng.random() < 0.5
    while pos < n:
        dwell = int(rng.exponential(0.15) * rate) + rate // 50
        state[pos:pos + dwell] = rng.uniform(1.5, 4) if on else rng.uniform(0.1, 0.6)
        pos, on = pos + dwell, not on
    state = sps.sosfiltfilt(_butter("low", 8, rate), state)
    wind = out * np.maximum(state, 0.02)
    return np.tanh(wind / (np.std(wind) + 1e-12) * rng.uniform(0.3, 1.5))


def pops_b(rng, clean, rate, span=None):
    """Bi-exponential pressure pulses at the loudest syllable peaks within `span`."""
    n = len(clean)
    first, last = span or (0, n)
    frame = rate // 100
    m = (last - first) // frame
    env = np.sqrt(np.mean(clean[first:first + m * frame].reshape(m, frame) ** 2, axis=1))
    peaks, _ = sps.find_peaks(env, distance=10)
    peaks = peaks[np.argsort(env[peaks])[::-1]][:int(rng.integers(1, 4))] if len(peaks) else rng.integers(0, m, 2)
    peaks = peaks + first // frame
    out = np.zeros(n)
    for p in peaks:
        pos = int(p * frame - rng.uniform(0.01, 0.04) * rate)
        t1, t2 = rng.uniform(0.002, 0.01), rng.uniform(0.015, 0.06)
        length = int(6 * t2 * rate)
        t = np.arange(length) / rate
        pulse = (np.exp(-t / t2) - np.exp(-t / t1)) * rng.choice([-1, 1])
        pulse = sps.sosfilt(_butter("high", 10, rate, 1), pulse)
        a, b = max(pos, 0), min(pos + length, n)
        out[a:b] += pulse[a - pos:b - pos] * rng.uniform(0.5, 1)
    return out


def rustle_b(rng, n, rate, span=None):
    """Clipped Gaussian crackle over pink friction, in Hann-shaped episodes."""
    first, last = span or (0, n)
    out = np.zeros(n)
    for _ in range(int(rng.integers(1, 4))):
        length = int(rng.uniform(0.05, 0.25) * rate)
        start = int(rng.integers(first - length // 2, last - length // 2))
        g = rng.standard_normal(length)
        thr = rng.uniform(2.0, 3.2)
        crackle = np.where(np.abs(g) > thr, g - np.sign(g) * thr, 0) * 10
        pink = sps.sosfilt(_butter("high", rng.uniform(300, 2000), rate), _coloured(rng, length, 1.0))
        event = (crackle + pink * rng.uniform(0.1, 0.6)) * np.hanning(length) ** rng.uniform(0.5, 2)
        a, b = max(start, 0), min(start + length, n)
        out[a:b] += event[a - start:b - start]
    return out


def room_b(rng, rate, rt60):
    """Image sources of a shoebox room for the early part, parallel combs for the tail."""
    n = int(min(1.2 * rt60, 1.6) * rate)
    dims = rng.uniform([3, 3, 2.4], [12, 10, 4.5])
    src = rng.uniform(0.5, dims - 0.5)
    mic = rng.uniform(0.5, dims - 0.5)
    volume, surface = np.prod(dims), 2 * (dims[0] * dims[1] + dims[0] * dims[2] + dims[1] * dims[2])
    absorption = np.clip(0.161 * volume / (rt60 * surface), 0.02, 0.98)
    refl = np.sqrt(1 - absorption)
    h = np.zeros(n)
    direct = np.linalg.norm(src - mic)
    order = 3
    r = np.arange(-order, order + 1)
    for ix in r:
        for iy in r:
            for iz in r:
                k = abs(ix) + abs(iy) + abs(iz)
                if k > order:
                    continue
                image = np.array([ix, iy, iz]) * dims + np.where(np.array([ix, iy, iz]) % 2, dims - src, src)
                d = np.linalg.norm(image - mic)
                delay = (d - direct) / 343.0
                idx = int(round(delay * rate))
                if idx < n:
                    h[idx] += refl ** k * direct / d
    combs = np.zeros(n)
    impulse = np.zeros(n)
    impulse[int(0.012 * rate)] = 1.0
    for delay_ms in rng.uniform(23, 47, 6):
        d = int(delay_ms * rate / 1000)
        g = 10 ** (-3 * d / (rt60 * rate))
        a = np.zeros(d + 1)
        a[0], a[d] = 1.0, -g
        combs += sps.lfilter([1.0], a, impulse)
    for delay_ms in (5.0, 1.7):
        d = int(delay_ms * rate / 1000)
        a = np.zeros(d + 1)
        b = np.zeros(d + 1)
        a[0], a[d], b[0], b[d] = 1.0, 0.7, 0.7, 1.0
        combs = sps.lfilter(b, a, combs)
    # Join the tail to the image sources where they thin out.
    window = slice(int(0.02 * rate), int(0.05 * rate))
    level = np.sqrt(np.sum(h[window] ** 2) / (np.sum(combs[window] ** 2) + 1e-20))
    h += combs * level * rng.uniform(0.5, 1.5)
    return h


# ---------------------------------------------------------------- mixing

# Per generator: wind(rng, n, rate), pops(rng, clean, rate, span),
# rustle(rng, n, rate, span) and the room response room(rng, rate, rt60);
# optionally "overload": per kind, overload(rng, target, rate) drawn after
# the degradation, an effect on the recorded mixture or None.
GENERATORS = {
    "A": {"wind": wind_a, "pops": pops_a, "rustle": rustle_a, "echo": room_a},
    "B": {"wind": wind_b, "pops": pops_b, "rustle": rustle_b, "echo": room_b},
    "C": {"wind": degrade_c.wind, "pops": degrade_c.pops, "rustle": degrade_c.rustle, "echo": degrade_c.room,
          "overload": {"wind": degrade_c.overload}},
    "D": {"wind": degrade_d.wind, "pops": degrade_d.pops, "rustle": degrade_d.rustle,
          "overload": {"wind": degrade_d.overload_wind, "pops": degrade_d.overload_pops}},
    "E": {"wind": degrade_e.wind, "pops": degrade_e.pops, "rustle": degrade_e.rustle, "echo": degrade_e.room,
          "overload": {"wind": degrade_e.overload}},
}


def _span_gain(target, noise, sdr_db, span):
    """The gain that brings `noise` to `sdr_db` against `target` over `span`
    (first, last sample), or over the whole block when the events missed
    that part (it then stays nearly clean)."""
    first, last = span
    block = len(target)
    if np.sum(noise[first:last] ** 2) > 1e-3 * np.sum(noise ** 2) / block * (last - first):
        target, noise = target[first:last], noise[first:last]
    return np.linalg.norm(scale_to_sdr(target, noise, sdr_db)) / (np.linalg.norm(noise) + 1e-20)


def _gain_through(effect, target, noise, sdr_db, span):
    """The gain on `noise` at which effect(target + gain * noise) - target
    holds `sdr_db` over `span`: the ratio of the mixture as recorded. Found by
    bisection in decibels from the gain without the effect."""
    def excess_db(gain):  # how far the degradation at this gain is above the ratio asked for
        return -20 * np.log10(_span_gain(target, effect(target + gain * noise) - target, sdr_db, span) + 1e-20)

    gain = _span_gain(target, noise, sdr_db, span)
    low, high = gain, gain
    for _ in range(30):
        if excess_db(low) <= 0:
            break
        low /= 2
    for _ in range(30):
        if excess_db(high) >= 0:
            break
        high *= 2
    for _ in range(40):
        middle = np.sqrt(low * high)
        if excess_db(middle) > 0:
            high = middle
        else:
            low = middle
        if high / low < 1.0005:
            break
    return np.sqrt(low * high)


def degrade(rng, clean, block, rate, kind, sdr_db, generator="A", span=None):
    """(degraded block, target block, parameters) for the last `block` samples of `clean`.

    The target is the clean block, for echo the direct sound with the first
    DIRECT_MS milliseconds of the room response. The ratio holds over `span`
    (first, last sample of the block), the part the unit keeps; sparse events
    are placed there.
    """
    if generator not in GENERATORS:
        raise ValueError(f"no generator {generator!r}")
    if kind not in KINDS:
        raise ValueError(kind)
    models = GENERATORS[generator]
    if kind not in models:
        raise ValueError(f"generator {generator} has no {kind}")
    clean = np.asarray(clean, np.float64)
    body = clean[-block:]
    span = span or (0, block)
    effect = None
    if kind == "echo":
        rt60 = float(rng.uniform(0.2, 1.5))
        h = models["echo"](rng, rate, rt60)
        early = int(DIRECT_MS * rate / 1000)
        target = sps.fftconvolve(clean, h[:early])[len(clean) - block:len(clean)]
        late = sps.fftconvolve(clean, np.concatenate([np.zeros(early), h[early:]]))[len(clean) - block:len(clean)]
        noise = late
        extra = {"rt60": rt60}
    else:
        target = body
        extra = {}
        if kind == "wind":
            noise = models["wind"](rng, block, rate)
        elif kind == "pops":
            noise = models["pops"](rng, body, rate, span)
        else:
            noise = models["rustle"](rng, block, rate, span)
        overload = models.get("overload", {}).get(kind)
        if overload is not None:
            effect = overload(rng, target, rate)
            extra["overload"] = effect is not None
    if effect is None:
        degraded = target + noise * _span_gain(target, noise, sdr_db, span)
    else:
        degraded = effect(target + noise * _gain_through(effect, target, noise, sdr_db, span))
        # The bisection stops within thousandths of a decibel; a linear last step makes the ratio exact.
        degradation = degraded - target
        degraded = target + degradation * _span_gain(target, degradation, sdr_db, span)
    if kind == "wind" and generator == "A" and rng.random() < 0.25:
        # Wind up to overload: the recorder clips the mixture.
        limit = np.quantile(np.abs(degraded), rng.uniform(0.97, 0.999))
        degraded = np.clip(degraded, -limit, limit)
    extra.update(kind=kind, sdr=sdr_db, generator=generator)
    return degraded.astype(np.float32), target.astype(np.float32), extra
