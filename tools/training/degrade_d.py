"""Generator "D": degradations built from how they arise, for training.

Generator A draws the look of each degradation (coloured noise, thumps,
crackle); a network trained on it alone learnt A's look. Here each
degradation comes from its cause, with wide ranges for every quantity:

- wind: the turbulence of a wind whose speed drifts and gusts; the noise's
  level and corner frequency follow the speed (the pressure goes with the
  square of the speed, the corner with speed over the size of the capsule or
  its screen), intermittent bursts; the recorder overloads on big gusts
  (preamplifier saturation, the coupling capacitor's charge shifting the
  operating point and settling afterwards, a limiter or AGC that pumps);
- plosives: the air jet of a released stop reaching the capsule a few
  milliseconds after the word onset, weaker, later and longer the further it
  travels, through the capsule's low cut and the bass boost of a directional
  capsule at close range; sometimes overloading the preamplifier;
- handling: rubbing strokes (friction noise whose spectrum follows the
  sliding speed, stick-slip impulses) and contacts (taps, knocks, grip
  changes) exciting the modes of the microphone's body, with the
  low-frequency thump of the whole microphone moving; sparse or dense.

The models share the interface of generator A's (degrade.GENERATORS); the
overload entries return an effect on the recorded mixture, which degrade()
sets to the requested ratio as recorded.
"""

import functools

import numpy as np
import scipy.ndimage as ndi
import scipy.signal as sps

# Envelopes (wind speed, rubbing speed, band levels) are drawn at a control
# rate of one value per HOP samples and interpolated.
HOP = 128
SOUND_SPEED = 343.0
# A plosive's jet: the talker's distance from the capsule and the jet's exit speed, in m and m/s.
JET_DISTANCE = (0.02, 0.15)
JET_EXIT_SPEED = (8.0, 25.0)


def _ctrl_len(n):
    return n // HOP + 2


def _to_samples(ctrl, n):
    """Linear interpolation from the control rate to `n` samples."""
    ramp = np.arange(HOP) / HOP
    steps = ctrl[..., :-1, None] + np.diff(ctrl, axis=-1)[..., None] * ramp
    return steps.reshape(*ctrl.shape[:-1], -1)[..., :n]


def _wander(rng, m, rate, corner_hz):
    """A first-order random process at the control rate: zero mean, unit
    variance, correlated over about 1 / (2 pi corner_hz)."""
    a = np.exp(-2 * np.pi * corner_hz * HOP / rate)
    x, _ = sps.lfilter([np.sqrt(1 - a * a)], [1, -a], rng.standard_normal(m), zi=[a * rng.standard_normal()])
    return x


def _log_uniform(rng, low, high):
    return float(np.exp(rng.uniform(np.log(low), np.log(high))))


@functools.lru_cache(maxsize=None)
def _bank(rate, lowest):
    """Octave band filters from `lowest` Hz up: (centres, second-order sections)."""
    centres, sections = [], []
    f = float(lowest)
    while f * np.sqrt(2) < 0.45 * rate:
        centres.append(f)
        sections.append(sps.butter(2, [f / np.sqrt(2), f * np.sqrt(2)], "band", fs=rate, output="sos"))
        f *= 2
    return np.array(centres), sections


def _band_noise(rng, n, rate, lowest):
    """One white noise split into octave bands, each of unit variance:
    weighting the bands with envelopes is a time-varying filter."""
    centres, sections = _bank(rate, lowest)
    settle = int(2 * rate / lowest)
    white = rng.standard_normal(n + settle)
    bands = np.stack([sps.sosfilt(sos, white)[settle:] for sos in sections])
    return centres, bands / (np.std(bands, axis=1, keepdims=True) + 1e-12)


def _highpass_gain(f, corner, order):
    """Power gain of a Butterworth high-pass."""
    x = (np.asarray(f, float) / corner) ** (2 * order)
    return x / (1 + x)


def _place(out, event, start):
    a, b = max(start, 0), min(start + len(event), len(out))
    if b > a:
        out[a:b] += event[a - start:b - start]


# ---------------------------------------------------------------- wind

def _wind_speed(rng, m, rate):
    """Wind speed in m/s at the control rate: a mean, turbulent drift, gusts
    of a fraction of a second to seconds, and short buffets."""
    mean = _log_uniform(rng, 1.5, 15.0)
    speed = mean * (1 + rng.uniform(0.1, 0.6) * _wander(rng, m, rate, _log_uniform(rng, 0.3, 6)))
    t = np.arange(m)
    for _ in range(rng.poisson(rng.uniform(0.5, 4))):
        # Gusts: a raised cosine in speed, long ones only partly inside the block.
        width = rng.uniform(0.1, 1.5) * rate / HOP
        centre = rng.uniform(-width / 2, m + width / 2)
        bump = 0.5 + 0.5 * np.cos(np.clip((t - centre) / width * 2 * np.pi, -np.pi, np.pi))
        speed += mean * rng.uniform(0.3, 1.5) * bump
    for _ in range(rng.poisson(rng.uniform(0, 3))):
        width = rng.uniform(0.02, 0.2) * rate / HOP
        centre = rng.uniform(0, m)
        speed += mean * rng.uniform(0.5, 2.5) * np.exp(-0.5 * ((t - centre) / (width / 3)) ** 2)
    return np.maximum(speed, 0.1 * mean)


def wind(rng, n, rate):
    """Turbulence at the capsule under a drifting, gusting wind."""
    centres, bands = _band_noise(rng, n, rate, 12.5)
    m = _ctrl_len(n)
    speed = _wind_speed(rng, m, rate)
    # The eddies that matter are about the size of the capsule or its screen:
    # the spectrum falls gently below speed / size and steeply above.
    size = _log_uniform(rng, 0.01, 0.1)
    corner = np.clip(rng.uniform(0.1, 0.6) * speed / size, 8.0, 3000.0)
    slope = rng.uniform(1.7, 4.0)
    exponent = rng.uniform(3.0, 5.0)  # power against speed: dynamic pressure and eddy count
    f = centres[:, None]
    density = ((speed[None, :] / speed.mean()) ** exponent / (f / 10) ** rng.uniform(0.3, 1.2)
               / (1 + (f / corner[None, :]) ** slope))
    # Octave bands hold density times bandwidth; the capsule and the
    # preamplifier roll off the infrasound.
    power = density * f * _highpass_gain(f, _log_uniform(rng, 8, 60), int(rng.integers(1, 3)))
    # Intermittency: the pressure comes in bursts as eddies pass.
    burst = np.exp(rng.uniform(0.1, 0.9) * _wander(rng, m, rate, _log_uniform(rng, 3, 40)))
    envelope = np.sqrt(power) * burst[None, :]
    if rng.random() < 0.4:
        # A screen or housing resonance lifts one band region.
        lift = 10 ** (rng.uniform(3, 12) / 20) * np.exp(-0.5 * (np.log2(f / _log_uniform(rng, 40, 1500)) / 0.7) ** 2)
        envelope = envelope * (1 + lift)
    return np.sum(_to_samples(envelope, n) * bands, axis=0)


def _overload(rng, target, rate, chance, agc_chance):
    """The recorder's response to a loud mixture, or None when it stays linear.

    Past a knee above the speech peaks the preamplifier saturates towards
    its limit, softly or hard and earlier on one side; conduction past the
    limit charges the input coupling capacitor, which shifts the operating
    point (so the other side clips early) and recovers with its time
    constant; the next coupling blocks the offset and settles after it; an
    AGC or limiter pulls the level down at once and lets it back slowly."""
    if rng.random() >= chance:
        return None
    peak = float(np.max(np.abs(target))) + 1e-9
    # Speech alone stays linear; the wind on top is what overloads.
    knee = peak * 10 ** (rng.uniform(0.5, 6) / 20)
    limit = knee * 10 ** (rng.uniform(0.5, 6) / 20)
    lower = knee + (limit - knee) * rng.uniform(0.3, 1.0)
    hardness = rng.uniform(1, 4)
    charge = None
    if rng.random() < 0.6:
        # Charged through the conducting junction (1 to 5 ms), discharged
        # through the bias resistor (30 to 400 ms); never past the excess.
        charging, leaking = rng.uniform(0.001, 0.005), rng.uniform(0.03, 0.4)
        pole = np.exp(-1 / (leaking * rate))
        charge = ([(1 - pole) * leaking / charging], [1, -pole], rng.uniform(0.2, 1))
    coupling = sps.butter(2, rng.uniform(1, 8), fs=rate, output="sos") if rng.random() < 0.6 else None
    agc = None
    if rng.random() < agc_chance:
        release = np.exp(-1 / (rng.uniform(0.08, 1.0) * rate))
        agc = (peak * 10 ** (rng.uniform(0, 6) / 20), max(1, int(rng.uniform(0.002, 0.03) * rate)),
               release, 1 - 1 / rng.uniform(2, 20))

    def effect(x):
        v = x
        if charge is not None:
            b, a, depth = charge
            excess = np.maximum(x - limit, 0)
            v = x - depth * np.minimum(sps.lfilter(b, a, excess), excess.max())
        room = np.where(v > 0, limit, lower) - knee
        over = np.maximum(np.abs(v) - knee, 0) / room
        v = np.where(over > 0, np.sign(v) * (knee + room * np.tanh(over ** hardness) ** (1 / hardness)), v)
        if coupling is not None:
            # The offset the lopsided clipping left, blocked as it settles.
            v = v - sps.sosfilt(coupling, v - x)
        y = v
        if agc is not None:
            threshold, hold, release, amount = agc
            level = ndi.maximum_filter1d(np.abs(y), hold)
            wanted = np.minimum(1.0, threshold / np.maximum(level, 1e-12)) ** amount
            recovering = 1 + sps.lfilter([1 - release], [1, -release], wanted - 1)
            y = y * np.minimum(wanted, recovering)
        return y

    return effect


def overload_wind(rng, target, rate):
    return _overload(rng, target, rate, 0.45, 0.4)


# ---------------------------------------------------------------- plosives

def pops(rng, clean, rate, span=None):
    """The air jets of released stops at the word onsets within `span`."""
    import degrade  # the onsets; degrade imports this module

    n = len(clean)
    first, last = span or (0, n)
    # Stops are released at syllable onsets inside words as well as after
    # pauses, where the level rises less. Releases later in the span than the
    # slowest, farthest jet takes to arrive would leave the span untouched.
    reach = int(JET_DISTANCE[1] / (0.5 * JET_EXIT_SPEED[0]) * rate) + 1
    end = max(first + 1, last - reach)
    positions = degrade.onsets(clean[first:end], rate, rng, int(rng.integers(1, 5)), rng.uniform(3, 8)) + first
    if len(positions) == 0:
        positions = rng.integers(first, end, int(rng.integers(1, 3)))
    # One talker and one microphone for the block.
    distance = _log_uniform(rng, *JET_DISTANCE)
    flow = np.zeros(n)
    for i, pos in enumerate(positions):
        if i and rng.random() < 0.2:
            continue  # a stop released without a jet to speak of
        exit_speed = rng.uniform(*JET_EXIT_SPEED)
        # A round jet slows and widens with distance: its front arrives late,
        # its speed falls as 1 / distance, its passage lasts longer.
        arrival = distance / (0.5 * exit_speed)
        lead = rng.uniform(0, 0.015)  # the release comes before the voicing the onset finds
        rise = rng.uniform(0.001, 0.004) * (1 + distance / 0.05)
        decay = rng.uniform(0.008, 0.03) * (1 + distance / 0.1)
        length = int((rise + 5 * decay) * rate)
        t = np.arange(length) / rate
        shape = (1 - np.exp(-t / rise)) * np.exp(-t / decay)
        velocity = exit_speed * min(1.0, 0.012 / distance) * shape / shape.max() * rng.uniform(0.3, 1)
        # Stagnation pressure on the diaphragm, plus the jet's own turbulence.
        jet = velocity ** 2
        turbulence = sps.sosfilt(sps.butter(2, rng.uniform(80, 800), fs=rate, output="sos"),
                                 rng.standard_normal(length))
        turbulence *= rng.uniform(0, 0.6) * jet.max() / (np.std(turbulence) + 1e-12)
        _place(flow, jet + turbulence * velocity / velocity.max(), int(pos + (arrival - lead) * rate))
    # The capsule: its low cut turns the push into a push and a pull; a
    # directional capsule lifts the bass below c / (2 pi r) at close range.
    # A capsule flat into the infrasound leaves the low cut to the input's
    # coupling, a few hertz, and the push almost whole.
    sos = [sps.butter(int(rng.integers(1, 3)), _log_uniform(rng, 3, 150), "high", fs=rate, output="sos")]
    if rng.random() < 0.6:
        w = SOUND_SPEED / distance
        b, a = sps.bilinear([1, rng.uniform(1.5, 6) * w], [1, w], rate)
        sos.append(sps.tf2sos(b, a))
    if rng.random() < 0.4:
        # The diaphragm's low resonance, rung by the jet.
        b, a = sps.iirpeak(_log_uniform(rng, 60, 400), rng.uniform(0.7, 3), fs=rate)
        sos.append(sps.tf2sos(a + rng.uniform(1, 4) * b, a))
    return sps.sosfilt(np.concatenate(sos), flow) * rng.choice([-1, 1])


def overload_pops(rng, target, rate):
    return _overload(rng, target, rate, 0.25, 0.0)


# ---------------------------------------------------------------- handling

def _body(rng, rate, clothing):
    """Impulse response of what is handled: the microphone body's bending
    modes (high Q), or cloth and a clip (low Q, broad)."""
    if clothing:
        first, q_range, count = _log_uniform(rng, 150, 1500), (1, 6), int(rng.integers(2, 6))
    else:
        first, q_range, count = _log_uniform(rng, 300, 3000), (8, 80), int(rng.integers(3, 10))
    # Free-free beam ratios, disturbed: the shape is no ideal beam.
    ratios = np.array([1.0, 2.76, 5.40, 8.93, 13.34, 18.64, 24.8, 31.9, 39.9])[:count]
    freqs = first * ratios * rng.uniform(0.9, 1.1, count)
    freqs = freqs[freqs < 0.4 * rate]
    q = np.exp(rng.uniform(*np.log(q_range), len(freqs)))
    decay = q / (np.pi * freqs)
    length = int(min(0.15, 5 * decay.max()) * rate) + 1
    t = np.arange(length) / rate
    amps = rng.lognormal(0, 0.7, len(freqs)) / np.sqrt(np.arange(1, len(freqs) + 1))
    h = np.sum(amps[:, None] * np.exp(-t[None, :] / decay[:, None]) * np.sin(2 * np.pi * freqs[:, None] * t), axis=0)
    return h / (np.sqrt(np.sum(h ** 2)) + 1e-12)


def _stroke(rng, force, friction, centres, n, rate, start, duration):
    """One rubbing stroke from `start` lasting `duration` samples: friction
    noise power into `friction` (octave band x control frame) and stick-slip
    impulses into `force`."""
    m = friction.shape[1]
    c0, c1 = max(0, start // HOP), min(m, (start + duration) // HOP + 1)
    if c1 <= c0:
        return
    phase = (np.arange(c0, c1) * HOP - start) / duration
    speed = rng.uniform(0.02, 0.5) * np.sin(np.pi * np.clip(phase, 0, 1)) ** rng.uniform(0.5, 2)
    press = rng.uniform(0.2, 1) * np.exp(0.3 * _wander(rng, c1 - c0, rate, 8))
    # Surface roughness of wavelength `grain` sounds at speed / grain.
    grain = _log_uniform(rng, 0.00005, 0.002)
    peak = np.maximum(speed / grain, 20.0)
    low, high = rng.uniform(1, 2), rng.uniform(1, 3)
    x = centres[:, None] / peak[None, :]
    friction[:, c0:c1] += (press * speed)[None, :] * x ** low / (1 + x ** (low + high))
    stick = rng.uniform(0, 1)
    if stick > 0.3:
        # Stick-slip: the surfaces hold until the force builds, then slip
        # by `slip`; more regular the drier the contact.
        slip = _log_uniform(rng, 0.00005, 0.001)
        samples = np.arange(c0 * HOP, min(n, c1 * HOP))
        v = np.interp(samples, np.arange(c0, c1) * HOP, speed)
        travelled = np.cumsum(v) / rate / slip
        count = int(travelled[-1]) if len(travelled) else 0
        if count:
            jitter = rng.uniform(0.05, 0.5)
            marks = np.arange(1, count + 1) + rng.uniform(-jitter, jitter, count)
            at = samples[np.minimum(np.searchsorted(travelled, marks), len(samples) - 1)]
            p = np.interp(at, np.arange(c0, c1) * HOP, press)
            np.add.at(force, at, stick * p * rng.lognormal(0, 0.5, count) * rng.uniform(0.5, 4))


def _contact(rng, force, push, at, rate, strength):
    """A tap or knock: a half-sine force pulse into the body, shorter for a
    harder contact (a fingernail, a ring) and so reaching higher modes; and
    the slower push of the hand that moves the whole microphone."""
    length = max(2, int(_log_uniform(rng, 0.0002, 0.006) * rate))
    _place(force, np.sin(np.pi * np.arange(length) / length) * strength, at)
    length = int(_log_uniform(rng, 0.005, 0.05) * rate)
    _place(push, np.sin(np.pi * np.arange(length) / length) * strength * rng.uniform(0, 1), at)


def rustle(rng, n, rate, span=None):
    """Handling the microphone, its cable or the clothes it is clipped to:
    rubbing strokes and contacts touching `span`, sparse or dense."""
    first, last = span or (0, n)
    clothing = rng.random() < 0.4
    centres, bands = _band_noise(rng, n, rate, 50.0)
    m = _ctrl_len(n)
    friction = np.zeros((len(centres), m))
    force, push = np.zeros(n), np.zeros(n)
    if rng.random() < 0.4:
        # Dense: strokes back and forth over the whole block, a tap now and then.
        pos = -int(rng.uniform(0, 0.2) * rate)
        while pos < n:
            duration = int(rng.uniform(0.06, 0.4) * rate)
            _stroke(rng, force, friction, centres, n, rate, pos, duration)
            pos += duration + int(rng.uniform(0, 0.08) * rate)
        for _ in range(rng.poisson(1.0)):
            _contact(rng, force, push, int(rng.integers(first, last)), rate, rng.uniform(0.2, 1))
    else:
        for _ in range(int(rng.integers(1, 4))):
            what = rng.random()
            if what < 0.5:
                duration = int(rng.uniform(0.05, 0.4) * rate)
                _stroke(rng, force, friction, centres, n, rate,
                        int(rng.integers(first - duration // 2, last - duration // 2)), duration)
            elif what < 0.75:
                _contact(rng, force, push, int(rng.integers(first, last)), rate, rng.uniform(0.3, 1))
            else:
                # A change of grip: a knock, a short slide, the hand settling.
                at = int(rng.integers(first, last))
                _contact(rng, force, push, at, rate, rng.uniform(0.5, 1.5))
                duration = int(rng.uniform(0.03, 0.15) * rate)
                _stroke(rng, force, friction, centres, n, rate, at, duration)
                for _ in range(int(rng.integers(0, 3))):
                    at += int(rng.uniform(0.01, 0.08) * rate)
                    _contact(rng, force, push, at, rate, rng.uniform(0.1, 0.5))
    noise = np.sum(_to_samples(np.sqrt(friction), n) * bands, axis=0)
    # Friction reaches the capsule through the body and through the air.
    through_body = rng.uniform(0.2, 1)
    out = sps.fftconvolve(force + through_body * noise, _body(rng, rate, clothing))[:n]
    out += (1 - through_body) * noise
    if push.any():
        # The microphone in a hand is a mass on a soft spring: above that
        # resonance a push accelerates it in proportion; the diaphragm follows
        # the acceleration below its own resonance (low in a directional
        # capsule) and hardly above: a low thump.
        hand, diaphragm = _log_uniform(rng, 10, 80), _log_uniform(rng, 100, 600)
        sos = np.concatenate([sps.butter(2, hand, "high", fs=rate, output="sos"),
                              sps.butter(2, diaphragm, fs=rate, output="sos")])
        moved = sps.sosfilt(sos, push)
        level = np.std(out[first:last]) + 1e-12
        out += moved / (np.std(moved[first:last]) + 1e-12) * level * rng.uniform(0.3, 3)
    if rng.random() < 0.3:
        # A moving cable's triboelectric crackle, straight into the input.
        rate_hz = rng.uniform(100, 3000)
        rubbing = _to_samples(np.sqrt(np.sum(friction, axis=0)), n)
        clicks = (rng.random(n) < rate_hz / rate) * rubbing * rng.pareto(1.5, n)
        out += sps.sosfilt(sps.butter(1, 1000, "high", fs=rate, output="sos"), clicks) * rng.uniform(0.5, 3)
    # The capsule's own low cut.
    return sps.sosfilt(sps.butter(1, _log_uniform(rng, 20, 100), "high", fs=rate, output="sos"), out)
