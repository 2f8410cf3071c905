#!/usr/bin/python3
"""Trains the networks of the neural effects and exports their weight files.

  train.py train --network NAME [--threads 4] [--steps 20000] [--state DIR]
                [--init FILE.caffemodel] ...
      Trains NAME (zephrin, plosik, frisset, reverix_ai), resuming from
      DIR/NAME/last.pt when it exists; a new run starts from the weight file
      given with --init (the shipped weights, say), else from the
      pass-through function. Logs to DIR/NAME/log.tsv and
      DIR/NAME/train.log; keeps DIR/NAME/best.pt, the checkpoint with the best
      held-out score.
  train.py evaluate --checkpoint PATH [--network NAME] [--threads 4]
      Held-out scores of a checkpoint (the pass-through start when PATH is
      "passthrough:NAME"; a weight file of network NAME when PATH ends in
      .caffemodel).
  train.py export --checkpoint PATH --out OUT.caffemodel [--prototxt OUT.prototxt]
      The weight file the effect loads (and its description).
  train.py summary [--state DIR]
      Per network: steps trained, the best checkpoint's held-out scores and
      the latest ones (SI-SDR improvements in dB for the degraded sets,
      SI-SDR in dB for clean speech and music).

Every batch is a function of the seed and the step number alone, so a
resumed run sees the batches an uninterrupted run would have seen. A share
of the training inputs (--recording-chain) goes through what users' files
have been through (recording_chain.py); the held-out sets do not. Another
share of the degraded examples (--physical) comes from generator D, built
from the physics of each degradation (degrade_d.py), another (--recorded)
from generator R, real recordings of the noise (recorded.py), another
(--second) from generator B, another (--third) from C, the rest from A.
"""

import argparse
import concurrent.futures
import json
import math
import os
import sys
import time

import numpy as np
import torch

import data
import degrade
import netmodel
import recorded
import recording_chain

STATE = "/work/train-state"
# Raised for a network whenever its held-out sets change: scores of older
# checkpoints are then not comparable, and the best checkpoint is chosen afresh.
VALIDATION_VERSION = {"zephrin": 4, "plosik": 2, "frisset": 2, "reverix_ai": 3}
# Generators A, D and R train, B picks the checkpoints (and trains too where a
# run asks for it); C scored the finished networks until a run trained on it
# too; E scores them (bench_quality) and must stay unseen by all of them.
GENERATORS = ("A", "B", "C", "D", "R")
# The ratio form's floor unless a run sets one (see loss_fn).
RATIO_FLOOR_DB = -50.0


class Setup:
    """What the unit feeds the network and which part of its output it keeps."""

    def __init__(self, name):
        self.name = name
        self.block = 16384
        if name == "reverix_ai":
            self.rate, self.kinds = 32000, ("echo",)
            # Output sample k belongs to input sample k + 4; the unit keeps
            # its hop of 4384 samples after a margin of 6000.
            self.out_start, self.in_start, self.kept = 6000, 6004, 4384
            self.history = int(1.6 * self.rate)
        else:
            self.rate = 44100
            self.kinds = {"zephrin": ("wind",), "plosik": ("pops",), "frisset": ("rustle",)}[name]
            # The unit keeps 12184 samples after a margin of 2100.
            self.out_start, self.in_start, self.kept = 2100, 2100, 12184
            self.history = 0
        # Pops, and the handling thumps among the rustle, are short: from the
        # pass-through start the output already equals the target over most of
        # the kept part, where absolute distances have a kink that holds the
        # correction at zero (a rustle network trained with them learnt the
        # crackle and left the thumps). The echo target is quieter than the
        # input by the reverberation it lacks, and a gain alone would take
        # most of either distance (see loss_fn).
        self.loss_form = {"plosik": "squared", "frisset": "squared", "reverix_ai": "gain_free"}.get(name, "absolute")
        self.ratio_floor_db = RATIO_FLOOR_DB
        self.noise_weight = 1.0

    def kept_output(self, y):
        return y[..., self.out_start:self.out_start + self.kept]

    def kept_input(self, x):
        return x[..., self.in_start:self.in_start + self.kept]


def example(setup, pools, rng, sdr_range=(-5.0, 15.0), generator="A", clean_fraction=0.0, content_kind=None):
    """One (network input block, target block) pair."""
    if generator not in GENERATORS:
        raise ValueError(f"generator {generator} is kept for the final score (bench_quality)")
    length = setup.block + setup.history
    for _ in range(10):
        clean, kind = data.content(rng, pools, length, setup.rate, content_kind)
        # A kept part in a pause would make the scores and the loss meaningless.
        kept = setup.kept_input(clean[-setup.block:])
        if np.mean(kept ** 2) > 0.01 * np.mean(clean ** 2):
            break
    if rng.random() < 0.5:
        clean = -clean
    if rng.random() < clean_fraction:
        block = clean[-setup.block:]
        return block, block.copy()
    degradation = setup.kinds[int(rng.integers(len(setup.kinds)))]
    sdr = float(rng.uniform(*sdr_range))
    degraded, target, _ = degrade.degrade(rng, clean, setup.block, setup.rate, degradation, sdr, generator,
                                          (setup.in_start, setup.in_start + setup.kept))
    return degraded, target


def covers(setup, generator):
    """Whether `generator` models every degradation of the network."""
    # R joins degrade.GENERATORS only once a run has loaded its recordings.
    models = recorded.KINDS if generator == "R" else degrade.GENERATORS[generator]
    return all(kind in models for kind in setup.kinds)


def training_batch(setup, pools, seed, step, size, clean_fraction, chain=0.0, physical=0.0, clean_music=0.0,
                   recorded_share=0.0, second_share=0.0, third_share=0.0):
    """`size` examples, a share `physical` of them from generator D, a share
    `recorded_share` from generator R (where each models the network's
    degradations), a share `second_share` from B and `third_share` from C,
    the others from A; a share `chain` of their inputs through a recording
    chain. A share `clean_music` of them are clean music, on top of the
    clean blocks `clean_fraction` asks for."""
    xs, ts = [], []
    shares = (("D", physical if covers(setup, "D") else 0.0),
              ("R", recorded_share if covers(setup, "R") else 0.0),
              ("B", second_share),
              ("C", third_share))
    for i in range(size):
        # The generator and clean music are drawn from streams of their own,
        # so the other examples are the same whatever the shares; each
        # generator takes the draws above the ones before it, so a run
        # without the later ones sees the batches it saw before.
        draw = np.random.default_rng([seed, step, i, 2]).random()
        generator, bound = "A", 0.0
        for name, share in shares:
            bound += share
            if draw < bound:
                generator = name
                break
        music = np.random.default_rng([seed, step, i, 3]).random() < clean_music
        rng = np.random.default_rng([seed, step, i])
        if music:
            x, t = example(setup, pools, rng, clean_fraction=1.0, content_kind="music")
        else:
            x, t = example(setup, pools, rng, generator=generator, clean_fraction=clean_fraction)
        # A stream of its own: the example is the same with the chain or without it.
        chain_rng = np.random.default_rng([seed, step, i, 1])
        if chain_rng.random() < chain:
            x, t = recording_chain.apply(recording_chain.draw(chain_rng), x, t, setup.rate)
        xs.append(x)
        ts.append(t)
    return np.stack(xs), np.stack(ts)


def validation_sets(setup, pools, per_case=24, seed=20261217):
    """Fixed held-out examples: matched and second-generator degradations at
    0 and 10 dB, clean speech and clean music."""
    sets = {}
    for generator, label in (("A", "matched"), ("B", "second")):
        for sdr in (0.0, 10.0):
            pairs = [example(setup, pools, np.random.default_rng([seed, ord(generator), int(sdr), i]),
                             (sdr, sdr), generator) for i in range(per_case)]
            sets[f"{label}_{int(sdr)}dB"] = pairs
    for kind in ("speech", "music"):
        pairs = []
        for i in range(per_case if kind == "speech" else per_case // 2):
            rng = np.random.default_rng([seed, 7, ord(kind[0]), i])
            content = ("speech" if i % 3 else "synthetic") if kind == "speech" else "music"
            for _ in range(10):
                clean, _ = data.content(rng, pools, setup.block, setup.rate, content)
                if np.mean(setup.kept_input(clean) ** 2) > 0.01 * np.mean(clean ** 2):
                    break
            pairs.append((clean, clean.copy()))
        sets[f"clean_{kind}"] = pairs
    return sets


def si_sdr(estimate, target):
    estimate = np.asarray(estimate, np.float64)
    target = np.asarray(target, np.float64)
    alpha = np.dot(estimate, target) / (np.dot(target, target) + 1e-20)
    projection = alpha * target
    noise = estimate - projection
    return 10 * np.log10((np.dot(projection, projection) + 1e-20) / (np.dot(noise, noise) + 1e-20))


def evaluate(net, setup, sets, channels_last=True, batch=8):
    """Mean SI-SDR improvement per degraded set; mean SI-SDR for the clean sets."""
    net.eval()
    scores = {}
    with torch.no_grad():
        for name, pairs in sets.items():
            values = []
            for start in range(0, len(pairs), batch):
                xs = np.stack([p[0] for p in pairs[start:start + batch]])
                ys = run(net, xs, channels_last).numpy()
                for (x, t), y in zip(pairs[start:start + batch], ys):
                    out = setup.kept_output(y)
                    ref = setup.kept_input(t)
                    value = si_sdr(out, ref)
                    if not name.startswith("clean"):
                        value -= si_sdr(setup.kept_input(x), ref)
                    values.append(value)
            scores[name] = float(np.mean(values))
    net.train()
    return scores


def score(scores):
    """One number to choose the best checkpoint: the 0 dB improvements, minus
    a penalty once clean speech suffers."""
    return scores["matched_0dB"] + scores["second_0dB"] + min(0.0, scores["clean_speech"] - 30.0)


def run(net, xs, channels_last):
    x = torch.from_numpy(np.ascontiguousarray(xs, np.float32))[:, None, None, :]
    if channels_last:
        x = x.contiguous(memory_format=torch.channels_last)
    return net(x)


def spectral_loss(y, t, sizes=(512, 1024, 2048), form="absolute", noise_weight=1.0):
    """Magnitude distances at three resolutions, bounded when a block is silent.

    "absolute": linear and logarithmic magnitude distances. "squared": the
    squared linear magnitude distance alone (see loss_fn), where a bin's
    magnitude above its target's (noise left in it) counts `noise_weight`
    times as much as the magnitude it lacks (voice taken out of it)."""
    total = 0.0
    for n_fft in sizes:
        window = torch.hann_window(n_fft)
        Y = torch.stft(y, n_fft, n_fft // 4, window=window, return_complex=True).abs()
        T = torch.stft(t, n_fft, n_fft // 4, window=window, return_complex=True).abs()
        scale = n_fft ** 0.5  # a unit-level signal has magnitudes near this
        if form == "squared":
            left, lost = (Y - T).clamp(min=0), (T - Y).clamp(min=0)
            total = total + (noise_weight * left.pow(2) + lost.pow(2)).mean() / scale ** 2
            continue
        linear = (Y - T).abs().mean() / scale
        logarithmic = (torch.log(Y / scale + 1e-3) - torch.log(T / scale + 1e-3)).abs().mean()
        total = total + linear + logarithmic
    return total / len(sizes)


def loss_fn(y, t, spectral_weight, form="absolute", ratio_floor_db=RATIO_FLOOR_DB, noise_weight=1.0):
    """Waveform distance plus multi-resolution spectral distance, each block
    normalised by its target level so quiet and loud blocks count alike
    (down to -50 dBFS; quieter blocks are not lifted further).

    "absolute" takes L1 distances. It suits degradations that cover the
    block, but not sparse ones started from the pass-through function: there
    the residual is exactly zero outside the events, every move of the
    correction costs its full size on those samples and bins (the log
    magnitudes of quiet bins most of all) while it gains only on the few
    event samples, and the network stays at its start. "squared" is smooth
    at zero residual, so the events' error alone sets the first steps.

    "gain_free" takes the squared distances after scaling each output block by
    the gain that fits it best to its target, so the loss does not depend on
    the output's level at all. The echo target (the direct sound and the
    early reflections) is quieter than the input by the later reverberation:
    from the pass-through start the cheapest way down for both other forms
    is a gain on everything (about 0.75 when the target kept 5 ms), which
    lowers the loss by as much as the early training steps ever did and
    removes nothing of the echo. Without the gain in play every
    step works on the shape of the output, which is also what the held-out
    SI-SDR measures. No step pulls on the level, so it stays near the
    input's, where the pass-through start puts it.

    "ratio" takes each block's error-to-signal ratio in dB, averaged over the
    blocks: the mean SDR the held-out scores measure, so a dB gained counts
    alike on a 0 dB block and on a clean one. Squared distances let the
    quiet residual of a clean block go; in dB it weighs as much as the loud
    wind, down to a floor of `ratio_floor_db`. Its spectral term takes the
    absolute form.

    The floor sets how the ratio form shares a batch's pull between blocks:
    a block's gradient is its error over its error's energy plus the floor,
    so at -50 dB a clean block whose error is at -40 dB pulls about ninety
    times as hard as a 0 dB block of noise, and the network keeps the voice
    rather than take on the noise. A higher floor lets the errors below it
    go as the squared form does, and leaves the dB above it.

    `noise_weight` prices apart, in the squared form's spectral term, the
    noise a block keeps and the voice it loses: a waveform error cannot tell
    them apart, its magnitudes can (above the target's or below)."""
    if form == "gain_free":
        gain = (y * t).sum(dim=1, keepdim=True) / y.pow(2).sum(dim=1, keepdim=True).clamp(min=1e-20)
        y, form = y * gain, "squared"
    rms = t.pow(2).mean(dim=1, keepdim=True).sqrt().clamp(min=10 ** (-50 / 20))
    y, t = y / rms, t / rms
    if form == "ratio":
        wave = 10 * torch.log10((y - t).pow(2).mean(dim=1) + 10 ** (ratio_floor_db / 10)).mean()
        return wave + spectral_weight * spectral_loss(y, t), wave
    wave = (y - t).pow(2).mean() if form == "squared" else (y - t).abs().mean()
    return wave + spectral_weight * spectral_loss(y, t, form=form, noise_weight=noise_weight), wave


def batch_loss(net, setup, xs, ts, spectral_weight):
    """The training loss of a batch over the part of each block the unit keeps."""
    y = setup.kept_output(run(net, xs, True))
    t = setup.kept_input(torch.from_numpy(np.ascontiguousarray(ts, np.float32)))
    return loss_fn(y, t, spectral_weight, setup.loss_form, setup.ratio_floor_db, setup.noise_weight)


def trainable_start(name, seed):
    """The pass-through function with live hidden layers.

    The pass-through weight set has every hidden layer at zero, a point where
    no gradient reaches any weight. Here the hidden layers are random and the
    output convolution is zero, so the network still returns its input
    (Convolution18's single tap carries Convolution17's correction, which
    starts at zero) while every layer receives a gradient from the first step.
    """
    net = netmodel.passthrough_network(name)
    gen = torch.Generator().manual_seed(seed)
    if name == "reverix_ai":
        keep = {"Convolution20", "Convolution21"}
    else:
        keep = {"Convolution17", "Convolution18", "Convolution19", "cropped_shape"}
    with torch.no_grad():
        for layer in net.layers:
            if layer.type == "Convolution" and layer.name not in keep:
                w = net.blobs(layer.name)[0]
                fan_in = w.shape[1] * w.shape[3]
                fresh = torch.randn(w.shape, generator=gen) * math.sqrt(2.0 / fan_in)
                if name == "reverix_ai" and layer.name == "Convolution1":
                    fresh[:2] = w[:2]  # the two channels that carry the input through
                w.copy_(fresh)
            elif layer.type == "Deconvolution":
                w = net.blobs(layer.name)[0]
                w.copy_(1.0 + 0.1 * torch.randn(w.shape, generator=gen))
        if name != "reverix_ai":
            net.blobs("Convolution18")[0].fill_(1.0)
    return net


def save(path, payload):
    torch.save(payload, path + ".part")
    os.replace(path + ".part", path)


def load_network(checkpoint, name=None):
    if checkpoint.startswith("passthrough:"):
        name = checkpoint.split(":", 1)[1]
        return trainable_start(name, 0), name
    if checkpoint.endswith(".caffemodel"):
        if name is None:
            raise ValueError("a weight file needs --network")
        return netmodel.network_from_file(name, checkpoint), name
    payload = torch.load(checkpoint, map_location="cpu")
    name = payload["network"]
    net = netmodel.Network(name)
    net.load_state_dict(payload["model"])
    return net, name


def log_line(path, text):
    line = f"{time.strftime('%Y-%m-%d %H:%M:%S')} {text}"
    print(line, flush=True)
    with open(path, "a") as f:
        f.write(line + "\n")


def train(args):
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    setup = Setup(args.network)
    if args.loss_form:
        setup.loss_form = args.loss_form
    setup.ratio_floor_db = args.ratio_floor
    setup.noise_weight = args.noise_weight
    folder = os.path.join(args.state, args.network)
    os.makedirs(folder, exist_ok=True)
    text_log = os.path.join(folder, "train.log")
    pools = data.build_pools(args.state, setup.rate, log=lambda m: log_line(text_log, m))
    if args.ratio_floor != RATIO_FLOOR_DB and setup.loss_form != "ratio":
        log_line(text_log, f"the {setup.loss_form} form has no floor: --ratio-floor ignored")
    if args.noise_weight != 1.0 and setup.loss_form not in ("squared", "gain_free"):
        log_line(text_log, f"the {setup.loss_form} form does not price the noise left apart: --noise-weight ignored")
    if args.physical > 0 and not covers(setup, "D"):
        log_line(text_log, f"generator D has no {'/'.join(setup.kinds)}: --physical ignored")
    if args.recorded > 0:
        if covers(setup, "R"):
            sounds = recorded.build_pools(args.state, setup.rate, log=lambda m: log_line(text_log, m))
            degrade.GENERATORS["R"] = recorded.models(sounds)
        else:
            log_line(text_log, f"generator R has no {'/'.join(setup.kinds)}: --recorded ignored")
    if args.second > 0:
        log_line(text_log, "generator B trains: its held-out scores are no longer of unseen degradations")
    if args.third > 0:
        log_line(text_log, "generator C trains: bench_quality's scores on it are no longer of unseen degradations")
    sets = validation_sets(setup, pools["heldout"])

    net = netmodel.network_from_file(args.network, args.init) if args.init else trainable_start(args.network, args.seed)
    net = net.to(memory_format=torch.channels_last)
    optimiser = torch.optim.Adam(net.parameters(), lr=args.lr)
    step, best = 0, -math.inf
    last = os.path.join(folder, "last.pt")
    if os.path.exists(last):
        payload = torch.load(last, map_location="cpu")
        net.load_state_dict(payload["model"])
        optimiser.load_state_dict(payload["optimiser"])
        step, best = payload["step"], payload["best"]
        if payload.get("validation") != VALIDATION_VERSION[args.network]:
            best = -math.inf
        log_line(text_log, f"resumed at step {step}, best score {best:.2f}")
    else:
        scores = evaluate(net, setup, sets)
        log_line(text_log, f"start ({args.init or 'pass-through'}) {json.dumps(scores)}")

    tsv = os.path.join(folder, "log.tsv")
    if not os.path.exists(tsv):
        with open(tsv, "w") as f:
            f.write("step\ttime\tloss\twave_loss\tmatched_0dB\tmatched_10dB\tsecond_0dB\tsecond_10dB"
                    "\tclean_speech\tclean_music\n")

    def schedule(s):
        warm = min(1.0, (s + 1) / 200)
        progress = min(1.0, s / max(1, args.steps))
        return warm * (0.1 + 0.9 * 0.5 * (1 + math.cos(math.pi * progress)))

    pool = concurrent.futures.ThreadPoolExecutor(args.data_threads)
    pending = {}
    losses, waves, started = [], [], time.time()
    while step < args.steps:
        for s in range(step, min(step + args.data_threads + 2, args.steps)):
            if s not in pending:
                pending[s] = pool.submit(training_batch, setup, pools["train"], args.seed, s, args.batch,
                                         args.clean_fraction, args.recording_chain, args.physical,
                                         args.clean_music, args.recorded, args.second, args.third)
        xs, ts = pending.pop(step).result()
        for group in optimiser.param_groups:
            group["lr"] = args.lr * schedule(step)
        loss, wave = batch_loss(net, setup, xs, ts, args.spectral_weight)
        optimiser.zero_grad(set_to_none=True)
        loss.backward()
        torch.nn.utils.clip_grad_norm_(net.parameters(), args.clip)
        optimiser.step()
        losses.append(loss.item())
        waves.append(wave.item())
        step += 1
        if step % args.log_every == 0:
            rate = args.log_every / (time.time() - started)
            log_line(text_log, f"step {step} loss {np.mean(losses[-args.log_every:]):.4f} "
                               f"wave {np.mean(waves[-args.log_every:]):.4f} lr {optimiser.param_groups[0]['lr']:.2e} "
                               f"{rate * args.batch:.1f} blocks/s")
            started = time.time()
        if step % args.val_every == 0 or step == args.steps:
            scores = evaluate(net, setup, sets)
            current = score(scores)
            payload = {"network": args.network, "model": net.state_dict(), "optimiser": optimiser.state_dict(),
                       "step": step, "best": max(best, current), "scores": scores, "args": vars(args),
                       "validation": VALIDATION_VERSION[args.network]}
            if current > best:
                best = current
                save(os.path.join(folder, "best.pt"), payload)
            save(last, payload)
            with open(tsv, "a") as f:
                f.write(f"{step}\t{time.strftime('%Y-%m-%dT%H:%M:%S')}\t{np.mean(losses):.5f}\t{np.mean(waves):.5f}\t"
                        + "\t".join(f"{scores[k]:.3f}" for k in ("matched_0dB", "matched_10dB", "second_0dB",
                                                                  "second_10dB", "clean_speech", "clean_music"))
                        + "\n")
            losses, waves = [], []
            log_line(text_log, f"step {step} held-out {json.dumps({k: round(v, 2) for k, v in scores.items()})}"
                               f" score {current:.2f} best {best:.2f}")
    pool.shutdown()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    t = sub.add_parser("train")
    t.add_argument("--network", required=True, choices=topology_names())
    t.add_argument("--threads", type=int, default=4, help="torch threads")
    t.add_argument("--data-threads", type=int, default=2, help="threads making batches ahead")
    t.add_argument("--state", default=STATE)
    t.add_argument("--init", help="weight file a new run starts from")
    t.add_argument("--steps", type=int, default=20000, help="total steps; the learning rate decays over them")
    t.add_argument("--batch", type=int, default=8)
    t.add_argument("--lr", type=float, default=3e-4)
    t.add_argument("--clip", type=float, default=1.0)
    t.add_argument("--seed", type=int, default=1)
    t.add_argument("--spectral-weight", type=float, default=1.0)
    t.add_argument("--loss-form", choices=("absolute", "squared", "gain_free", "ratio"),
                   help="the distances the loss takes (the network's own form by default; see loss_fn)")
    t.add_argument("--ratio-floor", type=float, default=RATIO_FLOOR_DB, metavar="DB",
                   help="the error-to-signal ratio below which the ratio form stops pulling a block further "
                        "(see loss_fn)")
    t.add_argument("--noise-weight", type=float, default=1.0, metavar="W",
                   help="the squared form's price of the noise an output keeps against the voice it loses "
                        "(see loss_fn)")
    t.add_argument("--clean-fraction", type=float, default=0.05, help="share of undegraded blocks")
    t.add_argument("--clean-music", type=float, default=0.0, metavar="SHARE",
                   help="share of clean music blocks, on top of the undegraded blocks")
    t.add_argument("--recording-chain", type=float, default=0.5, metavar="SHARE",
                   help="share of inputs through a recording chain (coding, resampling, low-cut, level, "
                        "clipping; see recording_chain.py); 0 turns it off")
    t.add_argument("--physical", type=float, default=0.0, metavar="SHARE",
                   help="share of the degraded inputs from generator D (degrade_d.py), the rest from A; "
                        "0 (the default: the one run with D cost clean speech, see TRAINING_LOG.md) trains "
                        "on A alone")
    t.add_argument("--recorded", type=float, default=0.0, metavar="SHARE",
                   help="share of the degraded inputs from generator R, real recordings of wind and handling "
                        "noise (recorded.py), on top of --physical")
    t.add_argument("--second", type=float, default=0.0, metavar="SHARE",
                   help="share of the degraded inputs from generator B, on top of --physical and --recorded; "
                        "B then no longer scores unseen degradations")
    t.add_argument("--third", type=float, default=0.0, metavar="SHARE",
                   help="share of the degraded inputs from generator C, on top of --second; C then no longer "
                        "scores unseen degradations, E alone does")
    t.add_argument("--val-every", type=int, default=250)
    t.add_argument("--log-every", type=int, default=25)
    e = sub.add_parser("evaluate")
    e.add_argument("--checkpoint", required=True)
    e.add_argument("--network", choices=topology_names(), help="the network of a weight file")
    e.add_argument("--threads", type=int, default=4)
    e.add_argument("--state", default=STATE)
    x = sub.add_parser("export")
    x.add_argument("--checkpoint", required=True)
    x.add_argument("--out", required=True)
    x.add_argument("--prototxt")
    m = sub.add_parser("summary")
    m.add_argument("--state", default=STATE)
    args = parser.parse_args(argv[1:])
    if args.command == "train":
        train(args)
    elif args.command == "evaluate":
        torch.set_num_threads(args.threads)
        net, name = load_network(args.checkpoint, args.network)
        setup = Setup(name)
        pools = data.build_pools(args.state, setup.rate)
        print(json.dumps(evaluate(net.to(memory_format=torch.channels_last), setup,
                                  validation_sets(setup, pools["heldout"])), indent=1))
    elif args.command == "export":
        net, _ = load_network(args.checkpoint)
        netmodel.write_export(net, args.prototxt, args.out)
    else:
        print(summary(args.state))
    return 0


def summary(state):
    keys = ("matched_0dB", "matched_10dB", "second_0dB", "second_10dB", "clean_speech", "clean_music")
    lines = ["network    | checkpoint | step  | " + " | ".join(keys), "---|---|---|" + "---|" * len(keys)]
    for name in topology_names():
        for which in ("best", "last"):
            path = os.path.join(state, name, f"{which}.pt")
            if os.path.exists(path):
                payload = torch.load(path, map_location="cpu")
                lines.append(f"{name} | {which} | {payload['step']} | "
                             + " | ".join(f"{payload['scores'][k]:.2f}" for k in keys))
    return "\n".join(lines)


def topology_names():
    return netmodel.topology.NETWORKS


if __name__ == "__main__":
    sys.exit(main(sys.argv))
