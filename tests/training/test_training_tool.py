#!/usr/bin/python3
"""The training tool's own faults: its starting point, degradations, scores,
batches and export."""

import os
import pathlib
import struct
import sys
import tempfile
import unittest
import unittest.mock
import zipfile

import cv2
import numpy as np
import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "training"))

import data  # noqa: E402
import degrade  # noqa: E402
import netmodel  # noqa: E402
import recorded  # noqa: E402
import train  # noqa: E402


def tone_pools(rate):
    """Small content pools made here: gated tones for speech, a bass line for music."""
    rng = np.random.default_rng(5)
    t = np.arange(rate) / rate
    speech = [np.sin(2 * np.pi * f * t[:int(rate * 0.4)]) * (np.sin(2 * np.pi * 4 * t[:int(rate * 0.4)]) > 0)
              for f in rng.uniform(120, 300, 6)]
    music = [np.sin(2 * np.pi * 55 * t) + 0.3 * np.sin(2 * np.pi * 440 * t) for _ in range(2)]
    return {"speech": data.Pool.from_normalised(speech), "synthetic": data.Pool.from_normalised(speech[:3]),
            "music": data.Pool.from_normalised([np.tile(m, 3) for m in music])}


class StartingPoint(unittest.TestCase):
    def test_start_passes_through_and_every_layer_learns(self):
        """The pass-through weight set itself is a point without gradients; the
        start must return its input yet let every layer learn."""
        torch.set_num_threads(4)
        for name in ("zephrin", "plosik", "reverix_ai"):
            with self.subTest(network=name):
                setup = train.Setup(name)
                net = train.trainable_start(name, 3)
                x = torch.from_numpy(np.random.default_rng(2).normal(0, 0.1, (2, 16384)).astype(np.float32))
                kept_in = setup.kept_input(x)
                self.assertLess(float((setup.kept_output(net(x)) - kept_in).abs().max()), 1e-5)
                optimiser = torch.optim.SGD(net.parameters(), lr=0.1)
                for _ in range(30):  # the output layer moves first, then the rest see a gradient
                    optimiser.zero_grad()
                    loss, _ = train.loss_fn(setup.kept_output(net(x)), kept_in * 0.5, 1.0)
                    loss.backward()
                    optimiser.step()
                dead = [key for key, p in net.params.items()
                        if not key.startswith("cropped_shape") and float(p.grad.abs().max()) == 0.0]
                self.assertEqual(dead, [])


class Learning(unittest.TestCase):
    def test_pops_network_learns_a_batch_from_its_start(self):
        """Pops cover a small part of the block, so from the pass-through start
        the output already equals the target almost everywhere; the training
        loss must still move the correction, and a few steps on one batch
        remove a clear part of the pops (with L1 distances it stays at 0 dB)."""
        torch.set_num_threads(2)
        setup = train.Setup("plosik")
        rng = np.random.default_rng(0)
        pools = tone_pools(44100)
        span = (setup.in_start, setup.in_start + setup.kept)
        pairs = [degrade.degrade(rng, data.content(rng, pools, 16384, 44100, "speech")[0], 16384, 44100, "pops",
                                 0.0, "A", span)[:2] for _ in range(2)]
        xs, ts = np.stack([p[0] for p in pairs]), np.stack([p[1] for p in pairs])
        net = train.trainable_start("plosik", 1).to(memory_format=torch.channels_last)
        optimiser = torch.optim.Adam(net.parameters(), lr=3e-4)
        for _ in range(25):
            loss, _ = train.batch_loss(net, setup, xs, ts, 1.0)
            optimiser.zero_grad()
            loss.backward()
            optimiser.step()
        with torch.no_grad():
            ys = train.run(net, xs, True).numpy()
        for x, t, y in zip(xs, ts, ys):
            reference = setup.kept_input(t)
            gain = train.si_sdr(setup.kept_output(y), reference) - train.si_sdr(setup.kept_input(x), reference)
            self.assertGreater(gain, 3.0)


class Degradations(unittest.TestCase):
    def test_degradation_has_the_requested_ratio(self):
        rng = np.random.default_rng(1)
        pools = tone_pools(44100)
        for generator in "AB":
            for kind in degrade.KINDS:
                for sdr in (-5.0, 15.0):
                    with self.subTest(generator=generator, kind=kind, sdr=sdr):
                        rate = 32000 if kind == "echo" else 44100
                        # The ratio holds over the part of the block the unit keeps.
                        first, last = (6004, 10388) if kind == "echo" else (2100, 14284)
                        clean, _ = data.content(rng, pools, 16384 + rate, rate, "speech")
                        degraded, target, _ = degrade.degrade(rng, clean, 16384, rate, kind, sdr, generator,
                                                              (first, last))
                        noise = (degraded - target)[first:last]
                        measured = 10 * np.log10(np.mean(target[first:last] ** 2) / np.mean(noise ** 2))
                        # Clipping for overload can only move the wind's ratio up a little.
                        self.assertAlmostEqual(measured, sdr, delta=0.5 if kind == "wind" else 0.01)
                        self.assertTrue(np.all(np.isfinite(degraded)))

    def test_pops_land_on_speech_onsets(self):
        rate = 44100
        t = np.arange(16384) / rate
        for start in (3000, 9000):
            with self.subTest(onset=start):
                block = np.where(np.arange(16384) >= start, np.sin(2 * np.pi * 180 * t), 0.0) * 0.1
                found = degrade.onsets(block, rate, np.random.default_rng(0), 4)
                self.assertEqual(len(found), 1)
                self.assertLess(abs(int(found[0]) - start), rate // 50)
                pops = degrade.pops_a(np.random.default_rng(1), block, rate)
                energy = np.cumsum(pops ** 2)
                self.assertLess(energy[start - rate // 50], 0.01 * energy[-1])

    def test_matched_wind_also_reaches_the_speech_band(self):
        # A generator whose wind stays in the lowest octaves teaches the wind
        # remover nothing about wind under speech (it then fails on other wind).
        rate, n = 44100, 16384
        freqs = np.fft.rfftfreq(n, 1 / rate)
        shares = []
        for i in range(100):
            power = np.abs(np.fft.rfft(degrade.wind_a(np.random.default_rng([3, i]), n, rate))) ** 2
            shares.append(power[freqs > 300].sum() / power.sum())
        self.assertGreater(np.quantile(shares, 0.9), 0.15)
        # Most wind is still rumble.
        self.assertLess(np.median(shares), 0.1)

    def test_echo_target_is_the_direct_sound_and_first_milliseconds(self):
        rate, block = 32000, 16384
        clean = np.zeros(block + rate)
        clean[rate + 1000] = 1.0
        for generator in "AB":
            with self.subTest(generator=generator):
                rng = np.random.default_rng(4)
                degraded, target, _ = degrade.degrade(rng, clean, block, rate, "echo", 0.0, generator)
                early = int(degrade.DIRECT_MS * rate / 1000)
                self.assertLess(float(np.abs(target[:1000]).max()), 1e-9)
                self.assertLess(float(np.abs(target[1000 + early:]).max()), 1e-9)
                self.assertGreater(abs(float(target[1000])), 0.0)
                # The reverberation lives after the kept early part.
                tail = degraded - target
                self.assertLess(float(np.abs(tail[:1000 + early]).max()), 1e-6)
                self.assertGreater(float(np.abs(tail[1000 + early + rate // 10:]).max()), 0.0)

    def test_room_tails_decay_at_their_rt60(self):
        rate = 32000
        for room in (degrade.room_a, degrade.room_b):
            for rt60 in (0.3, 1.2):
                with self.subTest(room=room.__name__, rt60=rt60):
                    h = room(np.random.default_rng(9), rate, rt60)
                    energy = np.cumsum(h[::-1] ** 2)[::-1]
                    db = 10 * np.log10(energy / energy[0] + 1e-30)
                    # The tail's decay, after the direct sound and the first reflections.
                    start = int(0.05 * rate)
                    t5, t25 = np.argmax(db < db[start] - 5), np.argmax(db < db[start] - 25)
                    estimate = 3.0 * (t25 - t5) / rate
                    self.assertGreater(estimate, rt60 * 0.6)
                    self.assertLess(estimate, rt60 * 1.4)


class Scores(unittest.TestCase):
    def test_si_sdr(self):
        rng = np.random.default_rng(3)
        t = rng.normal(size=20000)
        n = rng.normal(size=20000)
        n -= np.dot(n, t) / np.dot(t, t) * t
        noisy = t + n * np.sqrt(np.dot(t, t) / np.dot(n, n) / 10)
        self.assertAlmostEqual(train.si_sdr(noisy, t), 10.0, places=6)
        self.assertAlmostEqual(train.si_sdr(0.3 * noisy, t), 10.0, places=6)

    def test_loss_is_zero_only_for_the_target(self):
        t = torch.from_numpy(np.random.default_rng(1).normal(size=(2, 12184)).astype(np.float32))
        for form, off_by_a_tenth in (("absolute", 0.05), ("squared", 0.005)):
            with self.subTest(form=form):
                self.assertLess(float(train.loss_fn(t.clone(), t, 1.0, form)[0]), 1e-4)
                self.assertGreater(float(train.loss_fn(t * 0.9, t, 1.0, form)[0]), off_by_a_tenth)

    def test_loss_stays_bounded_on_a_silent_block(self):
        silent = torch.zeros(2, 12184)
        noisy = torch.from_numpy(np.random.default_rng(2).normal(0, 0.05, (2, 12184)).astype(np.float32))
        # The -50 dBFS floor lifts 0.05 noise 16-fold: about 16 as a distance, 250 squared.
        for form, upper in (("absolute", 100.0), ("squared", 1000.0), ("ratio", 100.0)):
            with self.subTest(form=form):
                self.assertLess(float(train.loss_fn(noisy, silent, 1.0, form)[0]), upper)
                self.assertGreater(float(train.loss_fn(noisy, silent, 1.0, form)[0]), 1.0)

    def test_ratio_loss_counts_each_block_in_db_whatever_its_level(self):
        rng = np.random.default_rng(4)
        t = rng.normal(size=(2, 12184))
        t[1] *= 0.1
        error = rng.normal(size=(2, 12184))
        error *= np.sqrt((t ** 2).mean(axis=1) / (error ** 2).mean(axis=1))[:, None]
        error *= np.array([10 ** (-10 / 20), 10 ** (-30 / 20)])[:, None]
        target = torch.from_numpy(t.astype(np.float32))
        output = torch.from_numpy((t + error).astype(np.float32))
        for scale in (1.0, 0.1):
            with self.subTest(scale=scale):
                loss = float(train.loss_fn(output * scale, target * scale, 0.0, "ratio")[0])
                self.assertAlmostEqual(loss, -20.0, delta=0.05)
        self.assertAlmostEqual(float(train.loss_fn(target.clone(), target, 0.0, "ratio")[0]), -50.0, delta=0.01)

    def test_ratio_floor_lets_errors_below_it_go_and_keeps_the_db_above(self):
        rng = np.random.default_rng(5)
        t = torch.from_numpy(rng.normal(size=(1, 12184)).astype(np.float32))
        error = torch.from_numpy(rng.normal(size=(1, 12184)).astype(np.float32))

        def loss(error_db, floor_db):
            return float(train.loss_fn(t + error * 10 ** (error_db / 20), t, 0.0, "ratio", floor_db)[0])

        # (floor, error before, error after, least and most the loss falls)
        for floor, before, after, least, most in ((-50, -30, -40, 9.5, 10.0), (-20, -30, -40, 0.0, 0.5),
                                                  (-50, -5, -10, 4.9, 5.0), (-20, -5, -10, 4.6, 5.0)):
            with self.subTest(floor=floor, before=before, after=after):
                fall = loss(before, floor) - loss(after, floor)
                self.assertGreaterEqual(fall, least)
                self.assertLessEqual(fall, most)

    def test_noise_weight_prices_noise_left_against_voice_lost(self):
        rng = np.random.default_rng(6)
        t = torch.from_numpy(rng.normal(size=(1, 12184)).astype(np.float32))
        # The same error in the wave, added (noise left) or taken out (voice lost).
        left, lost = t * 1.3, t * 0.7

        def spectral(y, weight):
            return float(train.spectral_loss(y, t, form="squared", noise_weight=weight))

        self.assertAlmostEqual(spectral(left, 1.0), spectral(lost, 1.0), delta=1e-6)
        for weight in (0.5, 1.0, 2.0):
            with self.subTest(weight=weight):
                self.assertAlmostEqual(spectral(left, weight) / spectral(lost, weight), weight, delta=1e-3 * weight)
                self.assertAlmostEqual(spectral(lost, weight), spectral(lost, 1.0), delta=1e-6)
                self.assertLess(spectral(t.clone(), weight), 1e-9)

    def test_sparse_degradations_train_with_a_loss_smooth_at_its_start(self):
        """Moving the output away from a target it matches costs nothing to
        first order with the pops and rustle networks' loss, so the correction
        can grow where it reduces the error of the short events."""
        rng = np.random.default_rng(3)
        t = torch.from_numpy(rng.normal(size=(2, 12184)).astype(np.float32))
        direction = torch.from_numpy(rng.normal(size=(2, 12184)).astype(np.float32))
        for name in ("plosik", "frisset"):
            setup = train.Setup(name)
            for size in (1e-2, 1e-3):
                with self.subTest(network=name, size=size):
                    loss = float(train.loss_fn(t + size * direction, t, 1.0, setup.loss_form)[0])
                    self.assertLess(loss, 10 * size ** 2)

    def test_echo_training_loss_is_blind_to_the_output_gain(self):
        """The echo target lacks the reverberation's energy, so a loss that a
        plain gain lowers teaches the network that gain first (about 0.75,
        which does nothing to the echo) instead of removing the echo."""
        setup = train.Setup("reverix_ai")
        rate = setup.rate
        clean, _ = data.content(np.random.default_rng(8), tone_pools(rate), setup.block + rate, rate, "speech")
        degraded, target, _ = degrade.degrade(np.random.default_rng(9), clean, setup.block, rate, "echo", 0.0, "A",
                                              (setup.in_start, setup.in_start + setup.kept))
        x, t = (torch.from_numpy(setup.kept_input(a))[None] for a in (degraded, target))

        def loss(y):
            return float(train.loss_fn(y, t, 1.0, setup.loss_form)[0])

        start = loss(x)
        self.assertGreater(start, 0.1)
        for gain in (0.3, 0.75, 1.5):
            with self.subTest(gain=gain):
                self.assertAlmostEqual(loss(x * gain), start, delta=1e-3 * start)
        # Removing part of the echo still counts, at any level of the output.
        for gain in (0.75, 1.0):
            with self.subTest(removed_half_at_gain=gain):
                self.assertLess(loss(gain * (t + 0.5 * (x - t))), 0.6 * start)
        self.assertLess(loss(t), 1e-4)


class Batches(unittest.TestCase):
    def test_a_batch_depends_on_seed_and_step_only(self):
        setup = train.Setup("zephrin")
        pools = tone_pools(44100)
        a = train.training_batch(setup, pools, 1, 17, 3, 0.0)
        train.training_batch(setup, pools, 1, 18, 3, 0.0)
        b = train.training_batch(setup, pools, 1, 17, 3, 0.0)
        c = train.training_batch(setup, pools, 1, 18, 3, 0.0)
        np.testing.assert_array_equal(a[0], b[0])
        np.testing.assert_array_equal(a[1], b[1])
        self.assertFalse(np.array_equal(a[0], c[0]))
        self.assertEqual(a[0].shape, (3, 16384))

    def test_clean_music_replaces_some_examples_and_leaves_the_others_as_they_were(self):
        setup = train.Setup("plosik")
        pools = tone_pools(44100)
        plain = train.training_batch(setup, pools, 1, 5, 8, 0.0)
        mixed = train.training_batch(setup, pools, 1, 5, 8, 0.0, clean_music=0.5)
        replaced = [not np.array_equal(p, m) for p, m in zip(plain[0], mixed[0])]
        self.assertTrue(0 < sum(replaced) < 8, replaced)
        for i, music in enumerate(replaced):
            with self.subTest(example=i, music=music):
                # Without clean blocks every other example is degraded.
                self.assertEqual(np.array_equal(mixed[0][i], mixed[1][i]), music)
                if not music:
                    np.testing.assert_array_equal(mixed[1][i], plain[1][i])


def recording_pools(rate):
    """Stand-ins for the recordings: noise through a wandering band-pass for
    wind (longer than a block), short decaying bursts for the steps, whose
    files run on in digital silence as real ones do."""
    rng = np.random.default_rng(9)
    wind = [np.convolve(rng.standard_normal(rate), np.hanning(40), "same") * np.linspace(0.2, 1, rate)
            for _ in range(2)]
    steps = [np.concatenate([rng.standard_normal(n) * np.exp(-np.arange(n) / (n / 4)), np.zeros(4 * n)])
             for n in (2000, 6000, 9000)]
    return {"wind": recorded.recordings_pool(wind, rate), "rustle": recorded.recordings_pool(steps, rate)}


class Recordings(unittest.TestCase):
    def setUp(self):
        degrade.GENERATORS["R"] = recorded.models(recording_pools(44100))
        self.addCleanup(degrade.GENERATORS.pop, "R")

    def test_recorded_noise_has_the_requested_ratio_over_the_kept_part(self):
        # Steps placed outside the kept part would leave it clean and the
        # ratio would then hold over the whole block only.
        pools = tone_pools(44100)
        first, last = 2100, 14284
        for kind in recorded.KINDS:
            for i in range(20):
                with self.subTest(kind=kind, example=i):
                    rng = np.random.default_rng([4, i])
                    clean, _ = data.content(rng, pools, 16384, 44100, "speech")
                    degraded, target, _ = degrade.degrade(rng, clean, 16384, 44100, kind, 0.0, "R", (first, last))
                    self.assertTrue(np.all(np.isfinite(degraded)))
                    noise = (degraded - target)[first:last]
                    measured = 10 * np.log10(np.mean(target[first:last] ** 2) / np.mean(noise ** 2))
                    self.assertAlmostEqual(measured, 0.0, delta=0.5 if kind == "wind" else 0.01)

    def test_a_later_generators_share_replaces_some_examples_and_leaves_the_others_as_they_were(self):
        # R, B and C draw above D's share: a run without them sees the batches
        # it saw before, and R is skipped where it has no model of the kind.
        pools = tone_pools(44100)
        cases = (("frisset", "recorded_share", True), ("zephrin", "recorded_share", True),
                 ("plosik", "recorded_share", False), ("plosik", "second_share", True),
                 ("frisset", "second_share", True), ("zephrin", "third_share", True))
        for name, share, covered in cases:
            with self.subTest(network=name, share=share):
                setup = train.Setup(name)
                plain = train.training_batch(setup, pools, 1, 5, 8, 0.0, physical=0.25)
                mixed = train.training_batch(setup, pools, 1, 5, 8, 0.0, physical=0.25, **{share: 0.5})
                changed = [not np.array_equal(p, m) for p, m in zip(plain[0], mixed[0])]
                if covered:
                    self.assertTrue(0 < sum(changed) < 8, changed)
                else:
                    self.assertEqual(sum(changed), 0)

    def test_archive_members_are_found_by_their_glob_and_extracted_once(self):
        with tempfile.TemporaryDirectory() as tmp:
            unpacked, state = os.path.join(tmp, "unpacked"), os.path.join(tmp, "state")
            base = os.path.join(unpacked, "game-data", "usr/share/games/game")
            os.makedirs(base)
            with open(os.path.join(base, "wind.ogg"), "wb") as f:
                f.write(b"plain")
            with zipfile.ZipFile(os.path.join(base, "pak0.pk3"), "w") as archive:
                archive.writestr("sound/steps/gravel1.ogg", b"gravel")
                archive.writestr("sound/steps/snow2.ogg", b"snow")
                archive.writestr("sound/alien/hum.ogg", b"hum")
                archive.writestr("sound/steps/../../../escaped.ogg", b"out")  # matches, but leaves its folder
            sources = {"wind": [("game-data", "usr/share/games/game/wind.ogg", None)],
                       "rustle": [("game-data", "usr/share/games/game/*.pk3", "sound/steps/*.ogg")]}
            with unittest.mock.patch.dict(recorded.SOURCES, sources, clear=True):
                self.assertEqual(recorded._files(unpacked, state, "wind"), [os.path.join(base, "wind.ogg")])
                members = recorded._files(unpacked, state, "rustle")
                self.assertEqual([os.path.basename(m) for m in members], ["gravel1.ogg", "snow2.ogg"])
                self.assertEqual([pathlib.Path(m).read_bytes() for m in members], [b"gravel", b"snow"])
                self.assertEqual([f for _, _, files in os.walk(tmp) for f in files if f == "escaped.ogg"], [])
                os.utime(members[0], (1, 1))
                self.assertEqual(recorded._files(unpacked, state, "rustle"), members)
                self.assertEqual(os.stat(members[0]).st_mtime, 1)

    def test_group_file_members_are_read_through_nested_groups(self):
        def group(entries):  # [(name, bytes or a nested entry list)]
            bodies = [group(b) if isinstance(b, list) else b for _, b in entries]
            header = bytearray(204)
            struct.pack_into("<i", header, 36, len(entries))
            header = bytearray(b ^ 0xED for b in header)
            for i in range(0, 202, 3):
                header[i], header[i + 2] = header[i + 2], header[i]
            table, offset = b"", 0
            for (name, body), raw in zip(entries, bodies):
                table += (name.encode().ljust(260, b"\0")
                          + struct.pack("<6i", 0, isinstance(body, list), len(raw), 0, offset, 0).ljust(56, b"\0"))
                offset += len(raw)
            return bytes(header) + table + b"".join(bodies)

        blob = group([("Hits.ocg", [("Soft1.ogg", b"thump")]), ("Rustle1.ogg", b"cloth"),
                      ("Movement.ocg", [("Deep.ocg", [("Step1.ogg", b"step")])])])
        self.assertEqual(list(recorded._group_members(blob)),
                         [("Hits.ocg/Soft1.ogg", b"thump"), ("Rustle1.ogg", b"cloth"),
                          ("Movement.ocg/Deep.ocg/Step1.ogg", b"step")])


class Export(unittest.TestCase):
    def test_exported_checkpoint_runs_in_the_engine(self):
        net = train.trainable_start("frisset", 8)
        with torch.no_grad():
            net.blobs("Convolution17")[0].normal_(0, 0.01)  # a non-trivial correction
        block = np.random.default_rng(6).normal(0, 0.2, 16384).astype(np.float32)
        with tempfile.TemporaryDirectory() as tmp:
            checkpoint = os.path.join(tmp, "c.pt")
            torch.save({"network": "frisset", "model": net.state_dict()}, checkpoint)
            model, proto = os.path.join(tmp, "m.caffemodel"), os.path.join(tmp, "m.prototxt")
            self.assertEqual(train.main(["train.py", "export", "--checkpoint", checkpoint, "--out", model,
                                         "--prototxt", proto]), 0)
            engine = cv2.dnn.readNetFromCaffe(proto, model)
        engine.setInput(block.reshape(1, 1, 1, -1), "Input1")
        got = engine.forward("Eltwise2").reshape(-1)
        with torch.no_grad():
            expected = net(torch.from_numpy(block)[None])[0].numpy()
        self.assertGreater(float(np.abs(expected - block).max()), 1e-3)
        self.assertLess(float(np.abs(got - expected).max()), 1e-4 * float(np.abs(expected).max()))

    def test_a_weight_file_reads_back_as_written(self):
        """A run can start from shipped weights: every blob must come back
        with its shape and values, BatchNorm statistics included."""
        for name, seed in (("plosik", 3), ("reverix_ai", 4)):
            net = train.trainable_start(name, seed)
            with torch.no_grad():
                for buffer in net.buffers():
                    buffer.uniform_(0.5, 2.0)
            with tempfile.TemporaryDirectory() as tmp:
                path = os.path.join(tmp, "m.caffemodel")
                netmodel.write_export(net, None, path)
                again = netmodel.network_from_file(name, path)
            written, read = net.caffe_weights(), again.caffe_weights()
            self.assertEqual(written.keys(), read.keys())
            for layer, blobs in written.items():
                self.assertEqual(len(blobs), len(read[layer]), layer)
                for a, b in zip(blobs, read[layer]):
                    self.assertEqual(a.shape, b.shape, layer)
                    np.testing.assert_array_equal(a, b, err_msg=layer)


if __name__ == "__main__":
    unittest.main()
