"""Generator "E": a fifth set of degradations, kept for the final score alone.

Generator C scored the finished networks until runs trained on it too; E
takes its place. No training batch and no choice of checkpoint may see it
(train.example refuses it), so a network's gain on it is what it does on
degradations it was never fitted to, directly or through selection.

Each model is built another way than those of A to D, from the mechanism
rather than from a spectrum:

- wind: shot noise of eddies. Eddies of every size in the turbulent range
  are carried past the capsule by a wind whose speed drifts and gusts; each
  one is a pressure pulse as strong as the square of its own velocity and as
  long as it takes to pass; a foam screen spreads out the eddies smaller
  than itself. On gusts a recorder's automatic gain control ducks and
  recovers, and its converter clips at full scale;
- pops: the stop's release is found as a burst of high frequencies after
  the silence of its closure; the puff of air that leaves the lips then
  slows as a free jet over its way to the capsule, and the capsule answers
  the square of its velocity through the resonance of its diaphragm;
- rustle: a lavalier under clothing, driven by the wearer's movements
  (gestures, breathing, steps): the fabric's fibres slide over the grille in
  countless micro-contacts, more and brighter the faster it moves, and now
  and then the cable knocks against the body;
- echo: a shoebox room, its early reflections from image sources, its late
  tail a diffuse decay whose rate per octave follows the walls and the air.

The functions take the arguments of generator A's; degrade.degrade mixes
them with the speech and scales them to the requested ratio.
"""

import numpy as np
import scipy.signal as sps

# Generator C's filter and placement helpers; no model is shared with it.
from degrade_c import SOUND_SPEED, _place, _sos


def _log_uniform(rng, low, high, size=None):
    return np.exp(rng.uniform(np.log(low), np.log(high), size))


def _smooth(rng, n, rate, seconds):
    """Gaussian noise with unit variance whose values change over about `seconds`."""
    width = max(1, int(seconds * rate))
    kernel = np.exp(-0.5 * (np.arange(-3 * width, 3 * width + 1) / width) ** 2)
    # Scaled by the kernel, not by the block: a slow process barely moves
    # within one block, and its level there is a draw of its own.
    return sps.fftconvolve(rng.standard_normal(n + len(kernel) - 1), kernel, mode="valid") / np.linalg.norm(kernel)


# ---------------------------------------------------------------- wind

def _speed(rng, n, rate):
    """Wind speed in m/s per sample: a mean with slow drift and gust fronts
    that arrive at random and pass over a second or two."""
    mean = _log_uniform(rng, 1.0, 14.0)
    speed = mean * np.exp(rng.uniform(0.05, 0.4) * _smooth(rng, n, rate, rng.uniform(0.2, 2.0)))
    t = np.arange(n) / rate
    for _ in range(rng.poisson(rng.uniform(0.0, 2.0) * (n / rate + 1.0))):
        centre, width = rng.uniform(-0.5, n / rate + 0.5), rng.uniform(0.1, 1.0)
        skew = np.where(t < centre, width * 0.4, width)  # fronts rise faster than they fall
        speed += mean * rng.uniform(0.3, 2.0) * np.exp(-0.5 * ((t - centre) / skew) ** 2)
    return speed


def wind(rng, n, rate):
    """Pressure of the eddies carried past the capsule.

    Sizes from the largest, up to a metre and a half, down to 2 mm fall
    into classes an octave apart; a class of size L holds velocities
    u = U (L / Lmax)^(1/3) (the turbulent cascade), passes U / L eddies a
    second and gives each a pulse of height u^2 lasting L / U. A foam screen
    of size D averages the pressure over its surface: eddies smaller than D
    come through weakened by (L / D)^2 and as long as D takes to pass. On
    top of them come the tones the flow sheds at the microphone's edges.
    """
    speed = _speed(rng, n, rate)
    mean = float(np.mean(speed))
    largest = rng.uniform(0.3, 1.5)
    screen = _log_uniform(rng, 0.005, 0.08)
    out = np.zeros(n)
    size = largest
    while size > 0.002:
        velocity = speed * (size / largest) ** (1 / 3)
        passes = rng.random(n) < np.minimum(speed / size / rate, 0.5)
        strength = np.where(passes, rng.choice([-1.0, 1.0], n) * rng.exponential(1.0, n), 0.0)
        strength *= velocity ** 2 * min(1.0, (size / screen) ** 2)
        duration = max(size, screen) / mean
        half = max(1, int(duration * rate / 2))
        pulse = np.hanning(2 * half + 1)
        # A dense class whose pulses overlap builds a noise; a sparse one thumps.
        out += sps.fftconvolve(strength, pulse)[half:half + n]
        size /= 2
    out += _shedding(rng, speed, rate) * np.std(out) * _log_uniform(rng, 0.05, 1.0)
    # The capsule passes no infrasound.
    return sps.sosfilt(_sos("high", rng.uniform(8.0, 50.0), rate, int(rng.integers(1, 3))), out)


def _shedding(rng, speed, rate):
    """The flow breaking away at the edges of the microphone or its screen
    (size d): vortices shed at the Strouhal frequency 0.2 U / d, which glides
    with the wind speed and, with the jitter of a turbulent wake, spreads
    into a band; its pressure grows with the cube of the speed."""
    edge = _log_uniform(rng, 0.004, 0.03)
    frequency = np.clip(0.2 * speed / edge, 5.0, rate * 0.4)
    jitter = 1 + rng.uniform(0.05, 0.3) * _smooth(rng, len(speed), rate, 0.005)
    phase = 2 * np.pi * np.cumsum(frequency * jitter) / rate
    level = (speed / np.mean(speed)) ** 3 * np.exp(0.5 * _smooth(rng, len(speed), rate, 0.02))
    # Shedding is strongest at the fundamental; the wake's nonlinearity adds a little of its harmonics.
    wave = np.sin(phase) + rng.uniform(0.0, 0.4) * np.sin(2 * phase + rng.uniform(0, 6.3))
    return wave * level / (np.std(wave * level) + 1e-20)


def overload(rng, target, rate):
    """The recorder's answer to the gusts, or None where it keeps up: an
    automatic gain control (attack of milliseconds, release of seconds)
    ducks the level after each loud stretch and lets it creep back; what
    still exceeds the converter's full scale is clipped."""
    if rng.random() < 0.5:
        return None
    peak = float(np.max(np.abs(target))) + 1e-9
    full_scale = peak * 10 ** (rng.uniform(1.0, 10.0) / 20)
    agc = rng.random() < 0.6
    aim = peak * 10 ** (rng.uniform(-3.0, 3.0) / 20)
    attack = np.exp(-1.0 / (rng.uniform(0.002, 0.03) * rate))
    release = np.exp(-1.0 / (rng.uniform(0.3, 3.0) * rate))

    def apply(mixture):
        y = mixture
        if agc:
            level = np.abs(mixture)
            # One pole that rises at the attack rate and falls at the release
            # rate; the release path is slow enough to run per block of 64.
            envelope = np.empty_like(level)
            state = aim
            for i in range(0, len(level), 64):
                chunk = np.max(level[i:i + 64])
                state = chunk + (state - chunk) * (attack ** 64 if chunk > state else release ** 64)
                envelope[i:i + 64] = state
            y = mixture * np.minimum(1.0, aim / np.maximum(envelope, 1e-20))
        return np.clip(y, -full_scale, full_scale)

    return apply


# ---------------------------------------------------------------- pops

def stop_releases(clean, rate):
    """Sample positions of stop releases: the high band (2 to 8 kHz) jumping
    by 12 dB over its mean in the 30 ms of the closure before, within 40 dB
    of the block's loudest parts; at least 120 ms apart."""
    hop = rate // 400  # 2.5 ms
    high = sps.sosfilt(_sos("band", [2000.0, min(8000.0, rate * 0.45)], rate, 2), clean)
    count = len(high) // hop
    closure = 12
    if count <= closure:
        return np.zeros(0, int)
    level = 10 * np.log10(np.mean(high[:count * hop].reshape(count, hop) ** 2, axis=1) + 1e-14)
    loud = np.quantile(level, 0.98)
    quiet = np.mean([level[k:count - closure + k] for k in range(closure)], axis=0)
    burst = np.nonzero((level[closure:] > quiet + 12.0) & (level[closure:] > loud - 40.0))[0] + closure
    kept = []
    for j in burst:
        if not kept or j - kept[-1] >= 48:
            kept.append(j)
    return np.array(kept, int) * hop


def pops(rng, clean, rate, span=None):
    """Puffs of air from stop releases within `span` (first, last sample).

    The puff leaves the lips with a velocity that rises and falls over tens
    of milliseconds and slows as a free jet, inversely with the distance
    travelled; its front takes the distance at half its speed. At the
    capsule the pressure is the square of the velocity, with the jet's own
    turbulence on it, and the diaphragm, a resonant high-pass, swings with
    it and rings.
    """
    n = len(clean)
    first, last = span or (0, n)
    distance = rng.uniform(0.02, 0.2)
    lips = 0.01  # the opening's size, against which the jet slows
    puffs = []  # (sample where the puff reaches the capsule, its speed there)
    for at in stop_releases(clean, rate):
        arrival = rng.uniform(5.0, 30.0) * min(1.0, 6 * lips / distance)
        reach = int(at + distance / (arrival / 2) * rate)
        if first <= reach < last:
            puffs.append((reach, arrival))
    if puffs:
        # Not every stop is aspirated hard enough to pop; one at least is.
        chosen = rng.random(len(puffs)) < rng.uniform(0.4, 1.0)
        chosen[int(rng.integers(len(puffs)))] = True
        puffs = [puff for puff, keep in zip(puffs, chosen) if keep]
    else:
        # No stop whose puff lands in the part the unit keeps: a puff anyway,
        # so that no example comes out clean.
        puffs.append((int(rng.integers(first, max(first + 1, last))),
                      rng.uniform(5.0, 30.0) * min(1.0, 6 * lips / distance)))
    out = np.zeros(n)
    for reach, arrival in puffs:
        rise, fall = rng.uniform(0.003, 0.015), rng.uniform(0.02, 0.08)
        length = int((rise + 5 * fall) * rate)
        t = np.arange(length) / rate
        shape = (t / rise) ** 2 * np.exp(2 * (1 - t / rise)) if rng.random() < 0.5 else \
            np.where(t < rise, t / rise, np.exp(-(t - rise) / fall))
        velocity = arrival * shape
        # The jet's eddies are as wide as the jet where it meets the capsule.
        width = lips + 0.2 * distance
        turbulence = sps.sosfilt(_sos("low", min(rate * 0.4, arrival / width), rate, 2), rng.standard_normal(length))
        velocity *= 1 + rng.uniform(0.02, 0.3) * turbulence / (np.std(turbulence) + 1e-20)
        _place(out, velocity ** 2, reach)
    resonance, q = _log_uniform(rng, 25.0, 200.0), rng.uniform(0.4, 2.5)
    b, a = sps.iirfilter(2, resonance / (rate / 2), btype="high", ftype="bessel")
    if q > 0.8:  # an underdamped diaphragm: a peak at its resonance on top of the cut
        b2, a2 = sps.iirpeak(resonance, q, rate)
        out = sps.lfilter(b2, a2, out) * (q - 0.8) + out
    return sps.lfilter(b, a, out) * rng.choice([-1.0, 1.0])


# ---------------------------------------------------------------- rustle

def _motion(rng, n, rate, first, last):
    """Speed of the clothing against the microphone in m/s: gestures (smooth
    bumps of minimum jerk), the chest's breathing and, when walking, steps.
    The first gesture is centred between samples `first` and `last`."""
    t = np.arange(n) / rate
    speed = np.zeros(n)
    seconds = (last - first) / rate
    gestures = max(1, rng.poisson(rng.uniform(0.5, 4.0) * seconds))
    for g in range(gestures):
        duration = rng.uniform(0.1, 0.8)
        if g == 0:
            centre = rng.uniform(first, last) / rate
        else:
            centre = rng.uniform(first / rate - duration, last / rate)
        s = np.clip((t - centre) / duration + 0.5, 0.0, 1.0)
        speed += rng.uniform(0.02, 0.5) * 30 * s ** 2 * (1 - s) ** 2  # d/ds of the minimum-jerk path
    if rng.random() < 0.5:
        speed += rng.uniform(0.001, 0.01) * (1 + np.sin(2 * np.pi * rng.uniform(0.2, 0.5) * t + rng.uniform(0, 6.3)))
    if rng.random() < 0.3:
        step = rng.uniform(1.5, 2.2)
        speed += rng.uniform(0.01, 0.1) * np.abs(np.sin(np.pi * step * t + rng.uniform(0, 3.2))) ** 8
    return speed


def _cable_knock(rng, rate):
    """The cable swinging against the body: a dull knock, its shock carried
    along the cable into the capsule."""
    length = int(rng.uniform(0.02, 0.08) * rate)
    t = np.arange(length) / rate
    knock = np.sin(2 * np.pi * _log_uniform(rng, 60.0, 400.0) * t) * np.exp(-t / rng.uniform(0.004, 0.02))
    return knock * np.hanning(2 * length)[length:]


def rustle(rng, n, rate, span=None):
    """Clothing sliding over a lavalier: micro-contacts at a rate and a
    brightness that follow the sliding speed, and now and then a knock of
    the cable. The first movement, and each knock, is heard within `span`
    (first, last sample)."""
    first, last = span or (0, n)
    speed = _motion(rng, n, rate, first, last)
    fibres = _log_uniform(rng, 2e3, 2e5)  # contacts per metre slid: a crackle for smooth cloth, a hiss for rough
    contacts = rng.random(n) < np.minimum(speed * fibres / rate, 0.9)
    grains = np.where(contacts, rng.standard_normal(n) * np.sqrt(speed / (speed.max() + 1e-20)), 0.0)
    # The fabric's grain: a band around its resonance, and the more of the
    # highs above it the faster the cloth slides. Both bands are filtered
    # without phase: where they meet, filters with phase would cancel each
    # other in a notch that glides with the brightness.
    centre = _log_uniform(rng, 300.0, 4000.0)
    dull = sps.sosfiltfilt(_sos("band", [centre / 2, min(centre * 2, rate * 0.45)], rate, 1), grains)
    bright = sps.sosfiltfilt(_sos("band", [min(centre * 2, rate * 0.2), min(centre * 8, rate * 0.45)], rate, 1),
                             grains)
    brightness = np.clip(speed / (np.quantile(speed, 0.99) + 1e-20), 0.0, 1.0)
    out = dull + rng.uniform(0.1, 1.0) * brightness * bright
    knocks = rng.poisson(rng.uniform(0.0, 2.0) * (last - first) / rate)
    level = np.sqrt(np.mean(out[first:last] ** 2)) + 1e-6
    for _ in range(knocks):
        _place(out, _cable_knock(rng, rate) * level * rng.uniform(3.0, 15.0), int(rng.integers(first, last)))
    return out


# ---------------------------------------------------------------- echo

OCTAVES = (125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0)


def _air_absorption(f):
    """Intensity absorption of air at about 20 degrees and 50 % humidity, in
    1/m: negligible in the bass, growing with the square of the frequency."""
    return 1.0e-3 * (f / 4000.0) ** 2 * 4.0 + 1e-5


def room(rng, rate, rt60):
    """A shoebox room: image sources up to 80 ms, then a diffuse tail.

    The walls' absorption is set by Sabine's formula so that the room
    decays by 60 dB in `rt60` around 1 kHz; each octave then decays at the
    rate its own absorption (soft surfaces take more of the highs)
    and the air's give it. The image sources reflect with the mean
    coefficient; the tail, Gaussian noise per octave, takes over where the
    reflections grow too dense to matter one by one.
    """
    dims = np.sort(rng.uniform(2.5, 14.0, 3))
    dims[0] = rng.uniform(2.4, min(dims[1], 5.0))  # the height
    volume, surface = np.prod(dims), 2 * (dims[0] * dims[1] + dims[1] * dims[2] + dims[0] * dims[2])
    source = rng.uniform(0.5, dims - 0.5)
    mic = rng.uniform(0.5, dims - 0.5)
    absorption = np.clip(0.161 * volume / (surface * rt60), 0.01, 0.95)
    tilt = rng.uniform(0.0, 0.6)  # soft surfaces take more of the highs: the rise per octave, in log2
    octave_absorption = np.clip(absorption * 2.0 ** (tilt * np.log2(np.array(OCTAVES) / 1000.0)), 0.01, 0.99)
    octave_rt60 = 0.161 * volume / (surface * octave_absorption + 4 * volume * _air_absorption(np.array(OCTAVES)))
    beta = np.sqrt(1 - absorption)

    n = int(min(1.2 * rt60 * 1.5, 1.6) * rate)
    early = min(int(0.08 * rate), n)
    reach = SOUND_SPEED * early / rate
    order = int(np.ceil(reach / dims.min())) + 1
    h = np.zeros(n)
    k = np.arange(-order, order + 1)
    axes = []
    for axis in range(3):
        # Image coordinates along one axis for each index and parity, and the walls met on the way.
        position = np.concatenate([2 * k * dims[axis] + source[axis], 2 * k * dims[axis] - source[axis]])
        bounces = np.concatenate([np.abs(2 * k), np.abs(2 * k - 1)])
        axes.append((position - mic[axis], bounces))
    (dx, bx), (dy, by), (dz, bz) = axes
    distance = np.sqrt(dx[:, None, None] ** 2 + dy[None, :, None] ** 2 + dz[None, None, :] ** 2)
    walls = bx[:, None, None] + by[None, :, None] + bz[None, None, :]
    direct = distance.min()
    lag = np.round((distance - direct) / SOUND_SPEED * rate).astype(int)
    keep = lag < early
    np.add.at(h, lag[keep], (beta ** walls[keep]) * direct / distance[keep])
    # Walls do not reflect like mirrors alone: a little scattering blurs the arrivals.
    h[1:early] = sps.fftconvolve(h[1:early], np.hanning(5) / 2, mode="same")

    tail = np.zeros(n)
    t = np.arange(n) / rate
    edges = np.array(OCTAVES) * np.sqrt(2)
    for i, (centre, decay) in enumerate(zip(OCTAVES, octave_rt60)):
        low = centre / np.sqrt(2) if i else 20.0
        high = min(edges[i] if i < len(OCTAVES) - 1 else rate * 0.45, rate * 0.45)
        if low >= high:
            continue
        band = sps.sosfilt(_sos("band", [low, high], rate, 3), rng.standard_normal(n))
        tail += band / (np.std(band) + 1e-20) * np.exp(-6.9 * t / decay)
    # The tail carries on the energy the image sources had at their end.
    window = slice(early // 2, early)
    scale = np.sqrt(np.mean(h[window] ** 2) / (np.mean(tail[window] ** 2) + 1e-30))
    fade = np.clip((np.arange(n) - early // 2) / max(early // 2, 1), 0.0, 1.0)
    h = h * (1 - fade) + tail * scale * fade
    h[0] = 1.0
    return h
