"""Generator "C": a third set of degradations, built for the final score.

No choice of checkpoint sees it (generator B picks them), and only runs that
ask for it (train.py --third) train on it; the shipped networks never did, so
their gain on it is what they do on degradations they were never fitted to.
bench_quality scores it beside A, B and E, which has taken its place as the
score no training sees.

Every model here starts from how the degradation comes about, not from how
generators A and B sound, and nothing is shared with them:

- wind: turbulence whose level, spectral corner and slope follow a wind
  speed that drifts and gusts; on gusts the capsule and preamplifier may
  overload and then recover (`overload`, which acts on the mixture);
- pops: the air jet of a plosive reaching the capsule a little after a word
  onset found in the speech, seen through the capsule's roll-offs;
- rustle: friction on the microphone's body (rubbing strokes of stick-slip
  noise) and contacts with it (taps ringing its resonances, clicks);
- echo: a stochastic room whose reflections thicken with time and whose
  decay is faster at high frequencies (an RT60 per frequency).

The functions take the arguments of generator A's; degrade.degrade mixes
them with the speech and scales them to the requested ratio.
"""

import numpy as np
import scipy.signal as sps

SOUND_SPEED = 343.0


def _sos(kind, cutoff, rate, order):
    nyquist = rate / 2
    return sps.butter(order, np.clip(np.asarray(cutoff, float) / nyquist, 1e-5, 0.999), kind, output="sos")


def _random_walk(rng, count, step_seconds, correlation_seconds):
    """An Ornstein-Uhlenbeck process sampled every `step_seconds`: zero mean,
    unit variance, forgetting its past over `correlation_seconds`."""
    a = np.exp(-step_seconds / correlation_seconds)
    drive = rng.standard_normal(count) * np.sqrt(1 - a * a)
    return sps.lfilter([1.0], [1.0, -a], drive, zi=[a * rng.standard_normal()])[0]


def _unit(x):
    return x / (np.sqrt(np.mean(x ** 2)) + 1e-20)


def _place(out, event, start):
    """Adds `event` to `out` from sample `start`, cut at both ends."""
    a, b = max(start, 0), min(start + len(event), len(out))
    if b > a:
        out[a:b] += event[a - start:b - start]


# ---------------------------------------------------------------- wind

def wind_speed(rng, count, step_seconds):
    """Wind speed in m/s at `count` points `step_seconds` apart: a mean, a
    turbulent drift around it and gusts that rise quickly and die away."""
    mean = rng.uniform(1.5, 12.0)
    intensity = rng.uniform(0.1, 0.5)
    speed = mean * (1 + intensity * _random_walk(rng, count, step_seconds, rng.uniform(0.3, 4.0)))
    t = np.arange(count) * step_seconds
    duration = count * step_seconds
    for _ in range(rng.poisson(rng.uniform(0.2, 1.5) * (duration + 2.0))):
        start = rng.uniform(-2.0, duration)
        rise, fall = rng.uniform(0.05, 0.6), rng.uniform(0.2, 2.0)
        after = t - start
        shape = np.where(after < rise, 0.5 - 0.5 * np.cos(np.pi * np.clip(after / rise, 0, 1)),
                         np.exp(-(after - rise) / fall))
        speed += np.where(after > 0, shape, 0.0) * mean * rng.uniform(0.3, 1.5)
    return np.maximum(speed, 0.05 * mean)


def wind(rng, n, rate):
    """Turbulent pressure at the capsule, driven by the wind speed.

    Eddies shed at the windscreen or capsule (size d) put most of their power
    below a corner near S * U / d, flat under it and falling with a slope
    above it; the pressure grows with the square to the cube of the speed.
    Both follow the speed frame by frame, so a gust is louder and brighter.
    Small eddies make the level flutter quickly on top of that.
    """
    frame, hop = 4096, 512
    f, _, z = sps.stft(rng.standard_normal(n), fs=rate, nperseg=frame, noverlap=frame - hop)
    frames = z.shape[1]
    step = hop / rate
    speed = wind_speed(rng, frames, step)
    relative = speed / np.mean(speed)
    size = np.exp(rng.uniform(np.log(0.01), np.log(0.1)))
    corner = np.clip(rng.uniform(0.1, 0.4) * speed / size, 8.0, 3000.0)
    slope = rng.uniform(1.7, 3.5)
    level = relative ** rng.uniform(2.0, 3.0)
    level *= np.exp(rng.uniform(0.1, 0.6) * _random_walk(rng, frames, step, rng.uniform(0.02, 0.2)))
    shape = 1.0 / np.sqrt(1.0 + (f[:, None] / corner[None, :]) ** slope)
    pressure = sps.istft(z * shape * level[None, :], fs=rate, nperseg=frame, noverlap=frame - hop)[1][:n]
    pressure = np.pad(pressure, (0, n - len(pressure)))
    # The capsule and its preamplifier pass no infrasound.
    return sps.sosfilt(_sos("high", rng.uniform(10, 60), rate, int(rng.integers(1, 3))), pressure)


def overload(rng, target, rate):
    """What the microphone and the recorder do to the mixture when gusts drive
    them past their range, or None for a recording that stays within it.

    The preamplifier saturates, more on one polarity than the other; the
    coupling capacitor after it then turns the offset of the lopsided
    clipping into a settling tail once the gust has passed. With some
    recorders a limiter also pulls the whole level down on the peaks and lets
    it recover over up to a second. Both ranges start at the speech's own
    peak or above it: a soft knee may round the speech's peaks, the gusts
    drive the stage far past them.
    """
    if rng.random() < 0.5:
        return None
    peak = float(np.max(np.abs(target))) + 1e-9
    ceiling = peak * 10 ** (rng.uniform(0.0, 8.0) / 20)
    lower = max(peak, ceiling * rng.uniform(0.5, 1.0))
    knee = rng.uniform(2.0, 8.0)
    coupling = _sos("high", rng.uniform(2.0, 12.0), rate, 1)
    limiter = rng.random() < 0.5
    threshold = peak * 10 ** (rng.uniform(0.0, 4.0) / 20)
    release = rng.uniform(0.05, 1.0) * rate

    def saturate(x, limit):
        return x / (1 + np.abs(x / limit) ** knee) ** (1 / knee)

    def apply(mixture):
        y = np.where(mixture > 0, saturate(mixture, ceiling), saturate(mixture, lower))
        y = sps.sosfilt(coupling, y)
        if limiter:
            # Peak follower with instant attack and exponential release:
            # max over k <= n of |y[k]| * r^(n - k), taken in logs.
            log_r = -1.0 / release
            index = np.arange(len(y))
            envelope = np.exp(index * log_r + np.maximum.accumulate(np.log(np.abs(y) + 1e-30) - index * log_r))
            y = y * np.minimum(1.0, threshold / np.maximum(envelope, 1e-30))
        return y

    return apply


# ---------------------------------------------------------------- pops

def word_onsets(clean, rate):
    """Sample positions where words start: the speech band rising by 12 dB or
    more within 40 ms out of a quieter stretch, to a level within 30 dB of
    the block's loud parts; at least 150 ms apart."""
    hop = rate // 100
    band = sps.sosfilt(_sos("band", [150.0, 4000.0], rate, 2), clean)
    count = len(band) // hop
    if count < 6:
        return np.zeros(0, int)
    level = 10 * np.log10(np.mean(band[:count * hop].reshape(count, hop) ** 2, axis=1) + 1e-14)
    loud = np.quantile(level, 0.95)
    before = np.minimum.reduce([level[k:count - 4 + k] for k in range(4)])
    rising = np.nonzero((level[4:] - before >= 12.0) & (level[4:] > loud - 30.0))[0] + 4
    kept = []
    for j in rising:
        if not kept or j - kept[-1] >= 15:
            kept.append(j)
    # The word starts in the first frame 6 dB above the floor before the rise.
    return np.array([(j - 4 + int(np.argmax(level[j - 4:j + 1] > level[j - 4:j].min() + 6.0))) * hop for j in kept],
                    int)


def pops(rng, clean, rate, span=None):
    """Air jets of plosives at word onsets within `span` (first, last sample).

    The jet leaves the lips at the release, just before the vowel rises, and
    reaches the capsule after travelling a few centimetres at a few metres per
    second: a pressure push with a fast attack and a decay of tens of
    milliseconds, carrying the turbulence of the jet. The diaphragm passes
    only its low frequencies, and the capsule's low-frequency roll-off makes
    the push swing back below zero after it.
    """
    n = len(clean)
    first, last = span or (0, n)
    onsets = word_onsets(clean, rate)
    onsets = onsets[(onsets >= first) & (onsets < last)]
    if len(onsets):
        chosen = onsets[rng.random(len(onsets)) < rng.uniform(0.3, 1.0)]
        if len(chosen) == 0:
            chosen = onsets[[int(rng.integers(len(onsets)))]]
    else:
        chosen = rng.integers(first, max(first + 1, last), 1)
    out = np.zeros(n)
    sign = rng.choice([-1.0, 1.0])
    for onset in chosen:
        travel = rng.uniform(0.02, 0.10) / rng.uniform(1.5, 8.0)
        start = int(onset + (travel - rng.uniform(0.0, 0.01)) * rate)
        attack, decay = rng.uniform(0.001, 0.006), rng.uniform(0.012, 0.06)
        length = int((attack + 6 * decay) * rate)
        t = np.arange(length) / rate
        envelope = np.where(t < attack, 0.5 - 0.5 * np.cos(np.pi * t / attack), np.exp(-(t - attack) / decay))
        eddies = _unit(sps.sosfilt(_sos("low", rng.uniform(60.0, 400.0), rate, 2), rng.standard_normal(length)))
        jet = envelope * (1.0 + rng.uniform(0.2, 1.0) * eddies)
        _place(out, jet * rng.uniform(0.4, 1.0) * sign, start)
    out = sps.sosfilt(_sos("low", rng.uniform(250.0, 1500.0), rate, 2), out)
    return sps.sosfilt(_sos("high", rng.uniform(20.0, 150.0), rate, 2), out)


# ---------------------------------------------------------------- rustle

def _body(rng, rate):
    """Impulse response of the microphone's body: a few damped modes, low
    and mid frequency, sometimes the swing of its suspension below them."""
    frequencies = list(np.exp(rng.uniform(np.log(150.0), np.log(4000.0), int(rng.integers(2, 6)))))
    decays = list(rng.uniform(0.003, 0.04, len(frequencies)))
    if rng.random() < 0.5:
        frequencies.append(rng.uniform(50.0, 200.0))
        decays.append(rng.uniform(0.02, 0.08))
    length = int(5 * max(decays) * rate)
    t = np.arange(length) / rate
    response = np.zeros(length)
    for f, tau in zip(frequencies, decays):
        response += rng.uniform(0.3, 1.0) * np.sin(2 * np.pi * f * t + rng.uniform(0, np.pi)) * np.exp(-t / tau)
    return _unit(response)


def _stroke(rng, length, rate, body):
    """One rubbing episode: stick-slip of a surface on the body, in strokes
    back and forth, over the rough surface's band of noise."""
    t = np.arange(length) / rate
    strokes = np.abs(np.sin(np.pi * rng.uniform(2.0, 8.0) * t + rng.uniform(0, np.pi))) ** rng.uniform(0.5, 2.0)
    pressure = np.exp(0.4 * _random_walk(rng, length, 1.0 / rate, rng.uniform(0.02, 0.2)))
    fade = int(rng.uniform(0.005, 0.03) * rate)
    edges = np.minimum(1.0, np.minimum(np.arange(length), np.arange(length)[::-1]) / max(fade, 1))
    centre = np.exp(rng.uniform(np.log(500.0), np.log(6000.0)))
    width = 2 ** (rng.uniform(0.5, 2.0) / 2)
    rough = _unit(sps.sosfilt(_sos("band", [centre / width, min(centre * width, rate * 0.45)], rate, 2),
                              rng.standard_normal(length)))
    slips = np.zeros(length)
    at = rng.random(length) < rng.uniform(300.0, 3000.0) / rate
    slips[at] = rng.exponential(1.0, at.sum()) * rng.choice([-1.0, 1.0], at.sum())
    slips = _unit(np.convolve(slips, body)[:length]) if at.any() else slips
    return strokes * pressure * edges * (rough + rng.uniform(0.2, 1.5) * slips)


def _contact(rng, rate, body):
    """A tap on the body: a short force pulse ringing its modes, and for a
    hard contact a click."""
    pulse = np.sin(np.pi * np.linspace(0, 1, max(2, int(rng.uniform(0.0002, 0.003) * rate))))
    ring = np.convolve(pulse, body)
    ring /= np.max(np.abs(ring)) + 1e-20
    if rng.random() < 0.5:
        click = sps.sosfilt(_sos("high", rng.uniform(2000.0, 6000.0), rate, 2),
                            rng.standard_normal(max(2, int(rng.uniform(0.0001, 0.0005) * rate))))
        ring[:len(click)] += click / (np.max(np.abs(click)) + 1e-20) * rng.uniform(0.3, 1.5)
    return ring


def rustle(rng, n, rate, span=None):
    """Handling noise: rubbing episodes and contacts, each touching `span`
    (first, last sample)."""
    first, last = span or (0, n)
    seconds = (last - first) / rate
    body = _body(rng, rate)
    out = np.zeros(n)
    episodes = rng.poisson(rng.uniform(0.3, 3.0) * seconds)
    contacts = rng.poisson(rng.uniform(0.5, 5.0) * seconds)
    if episodes + contacts == 0:
        episodes, contacts = (1, 0) if rng.random() < 0.5 else (0, 1)
    for _ in range(episodes):
        length = int(rng.uniform(0.08, 0.6) * rate)
        start = int(rng.integers(first - length // 2, last - length // 2))
        _place(out, _stroke(rng, length, rate, body) * rng.uniform(0.3, 1.0), start)
    for _ in range(contacts):
        _place(out, _contact(rng, rate, body) * rng.uniform(1.0, 6.0), int(rng.integers(first, last)))
    return out


# ---------------------------------------------------------------- echo

def room(rng, rate, rt60):
    """A stochastic room response: the direct sound at lag 0, then after a
    gap reflections from image sources spread evenly through the room. Their
    number grows with the square of the travel time t (4 pi c^3 t^2 / V per
    second) while each one is weaker by the distance travelled (r / (c t)
    against the direct sound from distance r): sparse echoes thicken into a
    diffuse tail, and the direct sound's share follows the source's distance
    and the room's size. Each frequency decays at its own rate: `rt60` holds
    around 1 kHz, the highs die faster (air and soft surfaces), the lows a
    little slower or alike."""
    volume = np.exp(rng.uniform(np.log(30.0), np.log(3000.0)))
    distance = np.exp(rng.uniform(np.log(0.3), np.log(min(8.0, 0.8 * volume ** (1 / 3)))))
    high_drop = rng.uniform(0.2, 0.7)  # RT60 falls as (f / 1 kHz) ** -high_drop above 1 kHz
    low_rise = rng.uniform(1.0, 1.4)  # and rises towards 125 Hz by this factor
    n = int(min(1.2 * rt60 * low_rise, 1.6) * rate)
    lag = np.arange(n) / rate
    travel = distance / SOUND_SPEED + lag
    gap = rng.uniform(0.001, 0.015)
    expected = np.where(lag >= gap, 4 * np.pi * SOUND_SPEED ** 3 * travel ** 2 / volume / rate, 0.0)
    arrivals = rng.poisson(expected)
    # Each arrival comes with either sign; those sharing a sample add up.
    reflections = (2 * rng.binomial(arrivals, 0.5) - arrivals) * distance / (SOUND_SPEED * travel)
    frame = 512 if rate <= 32000 else 1024
    f, centres, z = sps.stft(reflections, fs=rate, nperseg=frame, noverlap=frame * 3 // 4)
    octaves = np.log2(np.maximum(f, 20.0) / 1000.0)
    decay = rt60 * np.where(octaves > 0, 2.0 ** (-high_drop * octaves),
                            1.0 + (low_rise - 1.0) * np.clip(-octaves / 3.0, 0.0, 1.0))
    z *= np.exp(-6.9 * centres[None, :] / decay[:, None])
    h = sps.istft(z, fs=rate, nperseg=frame, noverlap=frame * 3 // 4)[1][:n]
    h = np.pad(h, (0, n - len(h)))
    h[lag < gap] = 0.0  # what the frames smeared ahead of the first reflection
    h[0] += 1.0
    return h
