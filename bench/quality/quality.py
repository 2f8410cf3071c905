#!/usr/bin/python3
"""Quality of the repair effects beside the FFmpeg filters a user would
otherwise reach for.

  bench_quality [--full] [--kinds wind,pops,...] [--weights NET=FILE.caffemodel ...] [--keep DIR] [--jobs N]

Builds held-out examples with the training tool (speakers, voices, tracks and
seeds the networks never saw in training) for each degradation - wind, pops,
rustle, echo - plus clean speech and clean music, runs them through the units
(at strength 100 and at their default strength) and through the FFmpeg
filters highpass, afftdn and adeclick, and prints SI-SDR and segmental SNR:
improvements over the degraded input for the degradations, the scores of the
output itself for the clean material, each as the mean over the examples and
the SI-SDR also as their minimum. Every output is aligned to its target by
cross-correlation first. The echo target is the direct sound with the first
50 ms of the room, as the training tool defines it (degrade.DIRECT_MS); for
echo the drop in late-reverberation energy is reported too
(metrics.residual_drop). Beside the methods stands the oracle Wiener mask,
a gain per time and frequency bin that knows the degradation: no method, but
about the most a gain could take from that example, which says how much of
a noise in the voice's own band can be taken at all.

The default run is short: one example per degradation at 0 dB, generator A.
--full runs sixteen examples per case at 0 and 10 dB from four generators
side by side and all units on the clean material at both strengths.
Generator A made the training material; B, C and E build every degradation
other ways (B picks the checkpoints, C nothing, E nothing at all), so they
tell how the units do on degradations they were not fitted to. Their inputs
go through an AAC round trip at 128 kbit/s, as the sound of a user's MP4
would. Weights from a run that trained on B or C too (train.py --second,
--third) have E alone unseen. The gain of one example ranges from below 0
to about 16 dB on wind, so fewer examples leave a mean too uncertain to hold
against a goal.

--weights scores weight files that are not shipped yet (exported with
tools/training/train.py export) in place of the compiled-in ones.
"""

import argparse
import concurrent.futures
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.io.wavfile as wavfile

HERE = os.path.dirname(os.path.abspath(__file__))
TRAINING = os.path.join(HERE, "..", "..", "tools", "training")
sys.path.insert(0, TRAINING)

import data  # noqa: E402
import degrade  # noqa: E402
import metrics  # noqa: E402
import recording_chain  # noqa: E402

RATE = data.BASE_RATE
# Pops and rustle are placed and scaled per network block, as the training
# tool defines them; examples are whole blocks long.
BLOCK = 16384
ECHO_HISTORY_SECONDS = 1.6  # earlier speech whose room tail reaches the example
SEED = 5150  # no training or validation set draws from this seed

# The unit made for each degradation; echo also has the classic remover.
UNITS_FOR = {"wind": ["Zephrin"], "pops": ["Plosik"], "rustle": ["Frisset"], "echo": ["ReverixAI", "ReverixAU"]}
NEURAL_UNITS = ["Zephrin", "Plosik", "Frisset", "ReverixAI"]
NETWORK_OF = {"Zephrin": "zephrin", "Plosik": "plosik", "Frisset": "frisset", "ReverixAI": "reverix_ai"}
# What a user would try in FFmpeg; nothing there targets echo.
FILTERS = [("highpass", "highpass=f=100"), ("afftdn", "afftdn"), ("adeclick", "adeclick")]

# Scored beside the methods: about the most a gain that knows the noise could take (metrics.oracle_mask).
ORACLE = ("reference", "oracle", "oracle Wiener mask")

# Generators the shipped networks were not trained on; their inputs are
# coded as a user's MP4 would carry them.
UNSEEN = ("B", "C", "E")
UNSEEN_CODING = ("aac", 128)

GOAL_IMPROVEMENT_DB = 12.0
# On the unseen generators: this much at strength 100, and no further than
# GOAL_GENERATOR_GAP_DB below generator A, so the networks learnt the
# degradations rather than generator A.
GOAL_UNSEEN_DB = 10.0
GOAL_GENERATOR_GAP_DB = 3.0
GOAL_ECHO_DB = 3.0
GOAL_CLEAN_SPEECH_DB = 25.0
GOAL_CLEAN_MUSIC_DB = 20.0


class Example:
    def __init__(self, case, index, degraded, target):
        self.case = case  # (kind, generator, sdr); sdr None for clean material
        self.index = index
        self.degraded = np.asarray(degraded, np.float32)
        self.target = np.asarray(target, np.float32)

    @property
    def name(self):
        kind, generator, sdr = self.case
        return f"{kind}_{generator}_{sdr}dB_{self.index}" if sdr is not None else f"clean_{kind}_{self.index}"


def heldout_pools(state, rate):
    """The training tool's cached held-out pools, or None. Only reads: the
    state folder belongs to the training runs."""
    cache = os.path.join(state, "cache", str(rate))
    paths = {kind: os.path.join(cache, f"heldout_{kind}.npz") for kind in ("speech", "synthetic", "music")}
    if not all(os.path.exists(p) for p in paths.values()):
        return None
    return {kind: data.Pool.load(path) for kind, path in paths.items()}


FALLBACK_SENTENCES = [
    "The north wind and the sun were disputing which was the stronger, when a traveller came along.",
    "Please put the heavy boxes by the door before the lorry arrives this afternoon.",
    "We walked along the cliffs until the rain forced us back to the village.",
    "Nobody expected the small orchestra to play so loudly in such a tiny hall.",
]


def synthetic_music(rng, seconds, rate):
    """A bass line with kick drum and chords: music with strong bass when no
    recorded tracks are at hand."""
    n = int(seconds * rate)
    out = np.zeros(n)
    beat = int(0.5 * rate)
    t = np.arange(beat) / rate
    roots = [41.2, 49.0, 55.0, 36.7]  # E1, G1, A1, D1
    for k, start in enumerate(range(0, n - beat, beat)):
        f = roots[(k // 4) % len(roots)]
        bass = sum(np.sin(2 * np.pi * f * h * t) / h for h in range(1, 6)) * np.exp(-t / 0.4)
        kick = np.sin(2 * np.pi * (50 + 80 * np.exp(-t / 0.03)) * t) * np.exp(-t / 0.12) * (k % 2 == 0)
        chord = sum(np.sin(2 * np.pi * f * 4 * r * t + rng.uniform(0, 6.3)) for r in (1.0, 1.26, 1.5)) * 0.15
        out[start:start + beat] += bass + 0.8 * kick + chord * np.exp(-t / 0.3)
    return out.astype(np.float32)


def fallback_pools(rate, tmp):
    """Held-out synthetic voices of the training tool saying fixed sentences,
    and synthetic music; None without espeak-ng."""
    if shutil.which("espeak-ng") is None:
        return None
    voices = sorted(data.HELDOUT_ESPEAK_VARIANTS)
    jobs = [("espeak-ng", voices[i % len(voices)], "en", text, 140 + 20 * i, 30 + 10 * i, i)
            for i, text in enumerate(FALLBACK_SENTENCES)]
    speech = data.Pool.from_normalised([data.synthesise(job, rate, tmp) for job in jobs])
    music = data.Pool.from_normalised([synthetic_music(np.random.default_rng([SEED, 9]), 30.0, rate)])
    return {"speech": speech, "synthetic": speech, "music": music}


def degraded_example(rng, pools, kind, generator, sdr, length, rate, content_kind):
    history = int(ECHO_HISTORY_SECONDS * rate) if kind == "echo" else 0
    clean, _ = data.content(rng, pools, history + length, rate, content_kind)
    if kind in ("pops", "rustle"):
        pieces = [degrade.degrade(rng, clean[start:start + BLOCK], BLOCK, rate, kind, sdr, generator)
                  for start in range(0, length, BLOCK)]
        return np.concatenate([p[0] for p in pieces]), np.concatenate([p[1] for p in pieces])
    degraded, target, _ = degrade.degrade(rng, clean, length, rate, kind, sdr, generator)
    return degraded, target


def generator_label(generator):
    if generator in UNSEEN:
        codec, kbps = UNSEEN_CODING
        return f"gen. {generator} + {codec.upper()} {kbps}k"
    return f"gen. {generator}"


def examples(pools, seconds, sdrs, generators, per_case, rate, kinds=degrade.KINDS):
    length = BLOCK * max(1, math.ceil(seconds * rate / BLOCK))
    out = []
    for k, kind in enumerate(degrade.KINDS):
        if kind not in kinds:
            continue  # the others keep the examples they have in a run of every kind
        for generator in generators:
            for sdr in sdrs:
                for i in range(per_case):
                    rng = np.random.default_rng([SEED, k, ord(generator), int(sdr), i])
                    # Recorded and synthetic speakers in turn.
                    content_kind = "speech" if i % 2 == 0 else "synthetic"
                    degraded, target = degraded_example(rng, pools, kind, generator, sdr, length, rate,
                                                        content_kind)
                    if generator in UNSEEN:
                        degraded = recording_chain.codec_round_trip(degraded, rate, *UNSEEN_CODING)
                    out.append(Example((kind, generator, int(sdr)), i, degraded, target))
    for kind in ("speech", "music"):
        for i in range(per_case):
            rng = np.random.default_rng([SEED, 100, ord(kind[0]), i])
            content_kind = kind if kind == "music" else ("speech" if i % 2 == 0 else "synthetic")
            clean, _ = data.content(rng, pools, length, rate, content_kind)
            out.append(Example((kind, None, None), i, clean, clean))
    return out


def write_wav(path, samples, rate):
    wavfile.write(path, rate, np.asarray(samples, np.float32))


def read_wav(path):
    rate, samples = wavfile.read(path)
    return rate, samples.astype(np.float64)


def run(cmd):
    result = subprocess.run(cmd, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({result.returncode}):\n{result.stderr.strip()}")
    return result.stdout


def render_unit(renderer, unit, strength, weights, pairs):
    """Runs the (input, output) WAV pairs through one unit in one process."""
    cmd = [renderer, unit, strength]
    if unit in NETWORK_OF and NETWORK_OF[unit] in weights:
        cmd += ["--weights", weights[NETWORK_OF[unit]]]
    for source, target in pairs:
        cmd += [source, target]
    return run(cmd)


def render_filter(graph, source, target):
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source, "-af", graph, "-c:a", "pcm_f32le", target])


def unit_strength_of(stdout):
    """The strength the renderer reports having used."""
    for line in stdout.splitlines():
        parts = line.split()
        if len(parts) > 2 and parts[1] == "strength":
            return parts[2].rstrip(":")
    return "?"


def methods_for(example, strengths, full):
    """What is scored on one example: (unit, strength) pairs and (name, graph) FFmpeg filters."""
    kind, _, sdr = example.case
    units = UNITS_FOR[kind] if sdr is not None else NEURAL_UNITS + ["ReverixAU"]
    clean_strengths = strengths if full else ["default"]
    out = []
    for unit in units:
        for strength in (strengths if sdr is not None else clean_strengths):
            out.append((unit, strength))
    filters = [] if kind == "echo" else FILTERS
    return out, filters


def evaluate(args, pools, tmp):
    full = args.full
    sdrs = [0.0, 10.0] if full else [0.0]
    generators = ["A", *UNSEEN] if full else ["A"]
    per_case = args.examples or (16 if full else 1)
    strengths = ["100", "default"]
    cases = examples(pools, args.seconds, sdrs, generators, per_case, RATE, args.kinds)

    jobs = {}  # (unit, strength) -> [(in, out)]
    filter_jobs = []
    planned = []  # (example, label key, output path)
    for example in cases:
        source = os.path.join(tmp, example.name + ".wav")
        write_wav(source, example.degraded, RATE)
        units, filters = methods_for(example, strengths, full)
        for unit, strength in units:
            target = os.path.join(tmp, f"{example.name}.{unit}.{strength}.wav")
            jobs.setdefault((unit, strength), []).append((source, target))
            planned.append((example, ("unit", unit, strength), target))
        for name, graph in filters:
            target = os.path.join(tmp, f"{example.name}.{name}.wav")
            filter_jobs.append((graph, source, target))
            planned.append((example, ("filter", name, graph), target))
        if example.case[2] is not None:
            target = os.path.join(tmp, f"{example.name}.oracle.wav")
            write_wav(target, metrics.oracle_mask(example.degraded, example.target), RATE)
            planned.append((example, ORACLE, target))

    default_strength = {}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        unit_futures = {key: pool.submit(render_unit, args.renderer, key[0], key[1], args.weights, pairs)
                        for key, pairs in jobs.items()}
        filter_futures = [pool.submit(render_filter, *job) for job in filter_jobs]
        for key, future in unit_futures.items():
            stdout = future.result()
            if key[1] == "default":
                default_strength[key[0]] = unit_strength_of(stdout)
        for future in filter_futures:
            future.result()

    # (case, method key) -> per example: (output's (SI-SDR, segSNR, lag), input's, late-reverberation
    # drop in dB for echo or None)
    results = {}
    inputs = {}
    for example, key, path in planned:
        rate, output = read_wav(path)
        if rate != RATE or len(output) != len(example.target):
            raise RuntimeError(f"{path}: {len(output)} samples at {rate} Hz, expected {len(example.target)} at {RATE}")
        if example.name not in inputs:
            inputs[example.name] = metrics.score(example.degraded, example.target, RATE)
        scores = metrics.score(output, example.target, RATE)
        late = (metrics.residual_drop(output, example.degraded, example.target, RATE)
                if example.case[0] == "echo" else None)
        results.setdefault((example.case, key), []).append((scores, inputs[example.name], late))
    return cases, results, default_strength


def label(key, default_strength):
    if key[0] != "unit":
        return key[2]
    unit, strength = key[1], key[2]
    return f"{unit} {default_strength.get(unit, '?')} (default)" if strength == "default" else f"{unit} {strength}"


def summarise(values, clean):
    """Mean and minimum SI-SDR, mean segmental SNR and the lags over the
    examples: improvements over the input, or the output's own scores for
    clean material; for echo also the mean late-reverberation drop."""
    si = [s[0] - (0.0 if clean else i[0]) for s, i, _ in values]
    seg = [s[1] - (0.0 if clean else i[1]) for s, i, _ in values]
    late = [v for _, _, v in values if v is not None]
    return {"mean": float(np.mean(si)), "min": float(np.min(si)), "seg": float(np.nanmean(seg)),
            "lags": sorted({s[2] for s, _, _ in values}), "late": float(np.mean(late)) if late else None}


def shown(value, sign):
    # An output identical to its target scores in the hundreds of dB.
    return "  >100.0" if value > 100.0 else f"{value:{sign}8.1f}"


def _in_order(items):
    return list(dict.fromkeys(items))


def report(cases, results, default_strength):
    """Prints the tables; returns {(case, method key): summarise(...)}."""
    summary = {key: summarise(values, key[0][2] is None) for key, values in results.items()}
    degraded = [c for c in _in_order(e.case for e in cases) if c[2] is not None]
    generators = _in_order(c[1] for c in degraded)
    groups = _in_order((c[0], c[2]) for c in degraded)
    width = 26
    print("Degradations: SI-SDR improvement over the degraded input in dB, mean and minimum over the examples, "
          "and the mean segmental SNR improvement.")
    print(f"{'case':<14} {'method':<{width}}" + "".join(f"{generator_label(g):>25}" for g in generators) + "  lag")
    print(f"{'':<14} {'':<{width}}" + f" {'mean':>8}{'min':>8}{'segSNR':>8}" * len(generators))
    for kind, sdr in groups:
        keys = _in_order(key for (c, key) in results if c[0] == kind and c[2] == sdr)
        row = ""
        for generator in generators:
            values = results.get(((kind, generator, sdr), keys[0]))
            if values is None:
                row += " " * 25
                continue
            row += (f" {np.mean([i[0] for _, i, _ in values]):8.1f}{np.min([i[0] for _, i, _ in values]):8.1f}"
                    f"{np.nanmean([i[1] for _, i, _ in values]):8.1f}")
        print(f"{f'{kind} {sdr} dB':<14} {'(input SI-SDR, segSNR)':<{width}}{row}")
        for key in keys:
            row, lags = "", set()
            for generator in generators:
                entry = summary.get(((kind, generator, sdr), key))
                if entry is None:
                    row += " " * 25
                    continue
                row += f" {shown(entry['mean'], '+')}{shown(entry['min'], '+')}{shown(entry['seg'], '+')}"
                lags.update(entry["lags"])
            print(f"{'':<14} {label(key, default_strength):<{width}}{row}  {','.join(str(v) for v in sorted(lags))}")
    echo = [sdr for kind, sdr in groups if kind == "echo"]
    if echo:
        print(f"\nEcho: late reverberation removed, in dB: 10 log10 of |input - target|^2 over |output - target|^2, "
              f"the target keeping the direct sound and the first {degrade.DIRECT_MS:.0f} ms; mean over the examples.")
        print(f"{'case':<14} {'method':<{width}}" + "".join(f"{generator_label(g):>25}" for g in generators))
        for sdr in echo:
            keys = _in_order(key for (c, key) in results if c[0] == "echo" and c[2] == sdr)
            for n, key in enumerate(keys):
                cells = [summary.get((("echo", g, sdr), key)) for g in generators]
                print(f"{f'echo {sdr} dB' if n == 0 else '':<14} {label(key, default_strength):<{width}}"
                      + "".join(f"{'':>17}{shown(c['late'], '+')}" if c else " " * 25 for c in cells))
    clean = [c for c in _in_order(e.case for e in cases) if c[2] is None]
    if clean:
        print("\nClean material: the output's own scores in dB.")
        print(f"{'case':<14} {'method':<{width}} {'SI-SDR':>8}{'min':>8}{'segSNR':>8}  lag")
        for case in clean:
            for n, key in enumerate(_in_order(key for (c, key) in results if c == case)):
                entry = summary[(case, key)]
                print(f"{f'clean {case[0]}' if n == 0 else '':<14} {label(key, default_strength):<{width}} "
                      f"{shown(entry['mean'], '')}{shown(entry['min'], '')}{shown(entry['seg'], '')}  "
                      f"{','.join(str(v) for v in entry['lags'])}")
    print("lag: the output's offset from its target in samples, as found by cross-correlation.")
    unseen = [g for g in generators if g in UNSEEN]
    if unseen:
        named = unseen[0] if len(unseen) == 1 else f"{', '.join(unseen[:-1])} and {unseen[-1]}"
        print(f"The shipped networks were not trained on generator{'s' * (len(unseen) > 1)} {named}; "
              f"their inputs went through "
              f"{UNSEEN_CODING[0].upper()} at {UNSEEN_CODING[1]} kbit/s and back, as a user's MP4 carries sound.")
    return summary


def _oracle_note(summary, case):
    oracle = summary.get((case, ORACLE))
    return f"; oracle mask {oracle['mean']:+.1f} dB" if oracle else ""


def goals(summary):
    """Where the units stand against the quality goals at 0 dB, on the
    training generator and on the unseen ones."""
    generators = _in_order(c[1] for (c, _) in summary if c[2] is not None)
    print(f"\nGoals (held-out examples at 0 dB; {', '.join(generator_label(g) for g in generators)}):")
    verdict = lambda ok: "met" if ok else "NOT met"  # noqa: E731
    for kind, unit in (("wind", "Zephrin"), ("pops", "Plosik"), ("rustle", "Frisset")):
        for generator in generators:
            case = (kind, generator, 0)
            if (case, ("unit", unit, "100")) not in summary:
                continue
            full = summary[(case, ("unit", unit, "100"))]["mean"]
            default = summary[(case, ("unit", unit, "default"))]["mean"]
            best_filter = max((v["mean"], key[1]) for (c, key), v in summary.items()
                              if c == case and key[0] == "filter")
            if generator in UNSEEN:
                goal = f"goal +{GOAL_UNSEEN_DB:.0f} at 100: {verdict(full >= GOAL_UNSEEN_DB)}"
                matched = summary.get(((kind, "A", 0), ("unit", unit, "100")))
                if matched:
                    gap = matched["mean"] - full
                    goal += (f"; {gap:.1f} dB under gen. A (goal within {GOAL_GENERATOR_GAP_DB:.0f}: "
                             f"{verdict(gap <= GOAL_GENERATOR_GAP_DB)})")
            else:
                goal = f"goal +{GOAL_IMPROVEMENT_DB:.0f}: {verdict(max(full, default) >= GOAL_IMPROVEMENT_DB)}"
            print(f"  {unit} on {kind}, {generator_label(generator)}: {full:+.1f} dB at 100, {default:+.1f} dB at "
                  f"default ({goal}); best FFmpeg filter {best_filter[1]} {best_filter[0]:+.1f} dB "
                  f"({'beaten' if max(full, default) > best_filter[0] else 'NOT beaten'})"
                  + _oracle_note(summary, case))
    for generator in generators:
        case = ("echo", generator, 0)
        if (case, ("unit", "ReverixAI", "100")) in summary:
            full = summary[(case, ("unit", "ReverixAI", "100"))]
            default = summary[(case, ("unit", "ReverixAI", "default"))]
            print(f"  ReverixAI on echo, {generator_label(generator)}, against the direct sound and first "
                  f"{degrade.DIRECT_MS:.0f} ms: {full['mean']:+.1f} dB at 100, {default['mean']:+.1f} dB at default "
                  f"(goal +{GOAL_ECHO_DB:.0f}: {verdict(max(full['mean'], default['mean']) >= GOAL_ECHO_DB)}); "
                  f"late reverberation {full['late']:+.1f} dB down at 100, {default['late']:+.1f} dB at default"
                  + _oracle_note(summary, case))
    for kind, goal in (("speech", GOAL_CLEAN_SPEECH_DB), ("music", GOAL_CLEAN_MUSIC_DB)):
        case = (kind, None, None)
        for unit in NEURAL_UNITS:
            key = (case, ("unit", unit, "default"))
            if key in summary:
                # No example may fall under the goal, so the minimum decides.
                print(f"  clean {kind} out of {unit} at default strength: {shown(summary[key]['mean'], '').strip()} "
                      f"dB SI-SDR on average, {shown(summary[key]['min'], '').strip()} dB at least "
                      f"(goal {goal:.0f} on every example: {verdict(summary[key]['min'] >= goal)})")


def kind_list(text):
    kinds = text.split(",")
    unknown = [kind for kind in kinds if kind not in degrade.KINDS]
    if unknown:
        raise argparse.ArgumentTypeError(f"no degradation {', '.join(unknown)} (known: {', '.join(degrade.KINDS)})")
    return kinds


def parse_weights(items):
    weights = {}
    for item in items:
        network, _, path = item.partition("=")
        if network not in NETWORK_OF.values() or not path:
            raise SystemExit(f"--weights expects NET=FILE with NET one of {', '.join(NETWORK_OF.values())}")
        if not os.path.isfile(path):
            raise SystemExit(f"--weights: no file {path}")
        weights[network] = os.path.abspath(path)
    return weights


def main(argv=None):
    parser = argparse.ArgumentParser(prog="bench_quality", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--renderer", required=True, help="the quality_render executable")
    parser.add_argument("--full", action="store_true", help="0 and 10 dB, generators A, B, C and E, more examples")
    parser.add_argument("--examples", type=int, default=0, help="examples per case (default 1, --full 16)")
    parser.add_argument("--seconds", type=float, default=3.0, help="length of each example")
    parser.add_argument("--kinds", type=kind_list, default=list(degrade.KINDS),
                        help="the degradations to score, comma-separated (default: all; clean material always)")
    parser.add_argument("--weights", action="append", default=[], metavar="NET=FILE",
                        help="a weight file to use for network NET instead of the shipped one")
    parser.add_argument("--state", default="/work/train-state", help="the training tool's state folder (read only)")
    parser.add_argument("--keep", metavar="DIR", help="keep the examples and outputs as WAV files in DIR")
    parser.add_argument("--jobs", type=int, default=3, help="renderers and filters run at once")
    args = parser.parse_args(argv)
    args.weights = parse_weights(args.weights)
    started = time.monotonic()

    if shutil.which("ffmpeg") is None:
        print("bench_quality: skipped, the ffmpeg command is not installed")
        return 0
    with tempfile.TemporaryDirectory(prefix="quendal-quality-") as scratch:
        tmp = args.keep or scratch
        os.makedirs(tmp, exist_ok=True)
        pools = heldout_pools(args.state, RATE)
        if pools is not None:
            source = f"held-out speakers, voices and tracks of the training tool ({args.state})"
        else:
            pools = fallback_pools(RATE, tmp)
            if pools is None:
                print(f"bench_quality: skipped, neither the training tool's speech ({args.state}/cache/{RATE}) "
                      "nor espeak-ng is on this machine")
                return 0
            source = ("the training tool's speech is not on this machine: held-out espeak-ng voices and "
                      "synthetic music instead")
        print(f"Quality of the repair effects: {source}")
        weights = ", ".join(f"{k} from {v}" for k, v in args.weights.items()) or "all shipped"
        print(f"Weights: {weights}. Examples of {BLOCK * max(1, math.ceil(args.seconds * RATE / BLOCK)) / RATE:.2f} s "
              f"at {RATE} Hz, mono.")
        cases, results, default_strength = evaluate(args, pools, tmp)
        summary = report(cases, results, default_strength)
        goals(summary)
    if not args.full:
        print("(--full for 0 and 10 dB, generators A, B, C and E and sixteen examples per case)")
    print(f"took {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
