"""The quality benchmark's own parts: alignment and scores, the summary, the
renderer's latency compensation and weight loading, the material used when
the training tool's speech is missing; and the training tool's parts it
relies on: the held-out generator C, the physical generator D, the echo
target, the recording chain.

The renderer tests need QUALITY_RENDERER (the quality_render executable).
"""

import contextlib
import io
import os
import subprocess
import tempfile
import unittest

import numpy as np
import scipy.io.wavfile as wavfile
import scipy.signal as sps

import metrics
import quality

# The training tool's, on the path quality.py sets.
import data
import degrade
import degrade_d
import degrade_e
import recording_chain
import train


def noise(n, seed):
    return np.random.default_rng(seed).standard_normal(n)


def syllables(n, rate, seed):
    """Speech-like material: a consonant's hiss, then a vowel on a gliding
    pitch (most of its energy in the harmonics above the fundamental), then
    a pause; so words have onsets to find."""
    rng = np.random.default_rng(seed)
    t = np.arange(n) / rate
    pitch = 120 * 2 ** (0.3 * np.sin(2 * np.pi * 0.7 * t))
    phase = 2 * np.pi * np.cumsum(pitch) / rate
    voice = 0.3 * np.sin(phase) + sum(np.sin(k * phase) / k for k in range(2, 16))
    hiss = sps.sosfilt(sps.butter(2, 2000, "high", fs=rate, output="sos"), rng.standard_normal(n))
    consonants, vowels = np.zeros(n + rate), np.zeros(n + rate)
    pos = int(rng.integers(0, rate // 10))
    while pos < n:
        consonant, vowel = int(0.03 * rate), int(rng.uniform(0.12, 0.3) * rate)
        consonants[pos:pos + consonant] = 0.5 * np.hanning(consonant)
        vowels[pos + consonant:pos + consonant + vowel] = np.hanning(vowel) ** 0.3
        pos += consonant + vowel + int(rng.uniform(0.05, 0.2) * rate)
    return 0.05 * (hiss * consonants[:n] + voice * vowels[:n])


class Alignment(unittest.TestCase):
    def test_lag_is_found_through_noise_scale_and_sign(self):
        target = noise(20000, 1)
        for lag, gain, snr_db in ((0, 1.0, 30), (7, 0.5, 10), (-37, -2.0, 5), (400, 0.1, 0), (-400, 1.0, 20)):
            with self.subTest(lag=lag, gain=gain):
                estimate = np.roll(target, lag) * gain
                estimate += noise(len(target), 2) * abs(gain) * 10 ** (-snr_db / 20)
                self.assertEqual(metrics.best_lag(estimate, target, 500), lag)

    def test_shifted_takes_later_samples_for_a_positive_lag_and_fills_zeros(self):
        x = np.arange(1.0, 6.0)  # 1 2 3 4 5
        for lag, expected in ((0, [1, 2, 3, 4, 5]), (2, [3, 4, 5, 0, 0]), (-1, [0, 1, 2, 3, 4]),
                              (9, [0, 0, 0, 0, 0]), (-9, [0, 0, 0, 0, 0])):
            with self.subTest(lag=lag):
                np.testing.assert_array_equal(metrics.shifted(x, lag, 5), expected)


class Scores(unittest.TestCase):
    def test_a_delayed_noisy_copy_scores_its_snr(self):
        rate = 16000
        target = noise(3 * rate, 3)
        for snr_db in (0.0, 10.0, 25.0):
            with self.subTest(snr=snr_db):
                estimate = np.concatenate([np.zeros(11), target[:-11]]) * 0.7
                estimate += noise(len(target), 4) * 0.7 * 10 ** (-snr_db / 20)
                si, seg, lag = metrics.score(estimate, target, rate)
                self.assertEqual(lag, 11)
                self.assertAlmostEqual(si, snr_db, delta=0.3)
                # segmental SNR is not scale invariant: the 0.7 gain costs its error too
                error = (0.3 ** 2 + 0.49 * 10 ** (-snr_db / 10))
                self.assertAlmostEqual(seg, -10 * np.log10(error), delta=0.5)

    def test_segmental_snr_leaves_out_pauses_and_clamps(self):
        frame = 100
        target = np.concatenate([noise(10 * frame, 5), np.zeros(10 * frame)])
        error_in_pause = np.concatenate([np.zeros(10 * frame), noise(10 * frame, 6)])
        self.assertEqual(metrics.segmental_snr(target + error_in_pause, target, frame), metrics.SEGMENT_CEILING_DB)
        ruined = target + np.concatenate([noise(10 * frame, 7) * 100, np.zeros(10 * frame)])
        self.assertEqual(metrics.segmental_snr(ruined, target, frame), metrics.SEGMENT_FLOOR_DB)
        self.assertTrue(np.isnan(metrics.segmental_snr(target * 0, target * 0, frame)))

    def test_the_oracle_mask_takes_a_noise_apart_as_far_as_its_bins_differ_from_the_voice(self):
        rate = 44100
        voice = syllables(3 * rate, rate, 1)
        rumble = sps.sosfilt(sps.butter(4, 40, fs=rate, output="sos"), noise(len(voice), 2))
        spectrum = np.fft.rfft(voice)
        phases = np.exp(2j * np.pi * np.random.default_rng(3).random(len(spectrum)))
        # The voice's own spectrum with its timing scattered: the mask can
        # still use the pauses, little else.
        alike = np.fft.irfft(np.abs(spectrum) * phases, len(voice))
        for name, degradation, low, high in (("rumble below the voice", rumble, 25.0, np.inf),
                                             ("the voice's own spectrum", alike, 3.0, 12.0)):
            with self.subTest(name):
                degraded = voice + degradation * np.std(voice) / np.std(degradation)
                output = metrics.oracle_mask(degraded, voice)
                self.assertEqual(len(output), len(voice))
                gain = train.si_sdr(output, voice) - train.si_sdr(degraded, voice)
                self.assertTrue(low < gain < high, gain)


class Summary(unittest.TestCase):
    def test_the_minimum_is_the_worst_example_not_the_worst_output(self):
        # Per example: output (SI-SDR, segSNR, lag), input's, late-reverberation drop.
        values = [((10.0, 5.0, 0), (0.0, 1.0, 0), 2.0),
                  ((4.0, 2.0, 1), (-5.0, 0.0, 0), 4.0),
                  ((12.0, 3.0, 0), (6.0, 2.0, 0), None)]
        degraded = quality.summarise(values, clean=False)
        self.assertAlmostEqual(degraded["mean"], 25.0 / 3)
        self.assertEqual(degraded["min"], 6.0)  # not 4 (the worst output) nor 9 (worst output less worst input)
        self.assertAlmostEqual(degraded["seg"], 7.0 / 3)
        self.assertEqual(degraded["lags"], [0, 1])
        self.assertEqual(degraded["late"], 3.0)
        clean = quality.summarise(values, clean=True)
        self.assertEqual(clean["min"], 4.0)
        self.assertAlmostEqual(clean["mean"], 26.0 / 3)
        self.assertIsNone(quality.summarise(values[2:], clean=True)["late"])

    def test_residual_drop_compares_what_is_left_of_the_degradation(self):
        rate = 16000
        target = noise(2 * rate, 10)
        degraded = target + noise(2 * rate, 11)
        half = target + 0.5 * (degraded - target)
        for name, output, expected in (("unchanged", degraded, 0.0), ("half left", half, 20 * np.log10(2)),
                                       ("half left, delayed", np.concatenate([np.zeros(7), half[:-7]]),
                                        20 * np.log10(2)),
                                       ("a tenth left", target + 0.1 * (degraded - target), 20.0)):
            with self.subTest(name):
                self.assertAlmostEqual(metrics.residual_drop(output, degraded, target, rate), expected, delta=0.05)


class ScoringGenerators(unittest.TestCase):
    """C, which scored the networks until runs trained on it, and E, which
    scores them now: the contract every degradation keeps, and their rooms."""

    @staticmethod
    def block(kind, seed):
        rate = 32000 if kind == "echo" else 44100
        return syllables(16384 + rate, rate, seed), rate

    def test_each_degradation_keeps_the_contract_and_its_ratio_over_the_span(self):
        span = (2100, 14284)
        for generator in "CE":
            overloads = set()
            for kind in degrade.KINDS:
                for sdr in (-5.0, 0.0, 15.0):
                    for seed in range(4):
                        with self.subTest(generator=generator, kind=kind, sdr=sdr, seed=seed):
                            clean, rate = self.block(kind, seed)
                            degraded, target, extra = degrade.degrade(np.random.default_rng([seed, 5]), clean, 16384,
                                                                      rate, kind, sdr, generator, span)
                            self.assertEqual((degraded.shape, target.shape), ((16384,), (16384,)))
                            self.assertEqual((degraded.dtype, target.dtype), (np.float32, np.float32))
                            self.assertTrue(np.all(np.isfinite(degraded)))
                            self.assertEqual(extra["generator"], generator)
                            if kind != "echo":
                                np.testing.assert_array_equal(target, clean[-16384:].astype(np.float32))
                            first, last = span
                            error = (degraded.astype(np.float64) - target)[first:last]
                            measured = 10 * np.log10(np.sum(target[first:last].astype(np.float64) ** 2)
                                                     / np.sum(error ** 2))
                            self.assertAlmostEqual(measured, sdr, delta=0.01)
                            overloads.add(extra.get("overload"))
            # Both wind with and without an overloaded recorder went through the ratio check.
            self.assertLessEqual({True, False}, overloads, generator)

    def test_a_seed_gives_one_degradation_and_it_is_not_another_generators(self):
        for kind in degrade.KINDS:
            clean, rate = self.block(kind, 1)
            made = {generator: degrade.degrade(np.random.default_rng(3), clean, 16384, rate, kind, 0.0,
                                               generator)[0]
                    for generator, models in degrade.GENERATORS.items() if kind in models}
            for generator in "CE":
                with self.subTest(generator=generator, kind=kind):
                    again = degrade.degrade(np.random.default_rng(3), clean, 16384, rate, kind, 0.0, generator)[0]
                    np.testing.assert_array_equal(made[generator], again)
                    for other in made:
                        if other != generator:
                            self.assertFalse(np.allclose(made[generator], made[other], atol=1e-6), other)
                    self.assertFalse(np.array_equal(made[generator], degrade.degrade(
                        np.random.default_rng(4), clean, 16384, rate, kind, 0.0, generator)[0]))
        with self.assertRaises(ValueError):
            degrade.degrade(np.random.default_rng(3), clean, 16384, rate, "wind", 0.0, "Z")

    def test_training_takes_c_and_refuses_e(self):
        setup = train.Setup("zephrin")
        pools = {kind: data.Pool.from_normalised([syllables(44100, 44100, 2)]) for kind in ("speech", "synthetic")}
        pools["music"] = pools["speech"]
        for generator in "AC":
            self.assertEqual(len(train.example(setup, pools, np.random.default_rng(1), generator=generator)), 2)
        with self.assertRaises(ValueError):
            train.example(setup, pools, np.random.default_rng(1), generator="E")

    def test_room_decays_at_its_rt60_and_faster_in_the_highs(self):
        rate = 32000
        for generator in "CE":
            for rt60 in (0.4, 1.2):
                for seed in range(3):
                    with self.subTest(generator=generator, rt60=rt60, seed=seed):
                        h = degrade.GENERATORS[generator]["echo"](np.random.default_rng(seed), rate, rt60)
                        # The direct sound comes first, at lag 0, and is the strongest arrival.
                        self.assertEqual(int(np.argmax(np.abs(h))), 0)
                        decay = {}
                        for band in ((700, 1400), (4000, 8000)):
                            part = sps.sosfiltfilt(sps.butter(4, band, "band", fs=rate, output="sos"), h)
                            energy = np.cumsum(part[::-1] ** 2)[::-1]
                            db = 10 * np.log10(energy / energy[0] + 1e-30)
                            start = int(0.05 * rate)
                            t5, t25 = np.argmax(db < db[start] - 5), np.argmax(db < db[start] - 25)
                            decay[band] = 3.0 * (t25 - t5) / rate
                        self.assertGreater(decay[(700, 1400)], rt60 * 0.7)
                        self.assertLess(decay[(700, 1400)], rt60 * 1.3)
                        self.assertLess(decay[(4000, 8000)], 0.9 * decay[(700, 1400)])

    def test_e_puffs_follow_the_stop_releases_inside_the_span(self):
        # Room tone, and three syllables opening with a burst of hiss out of
        # silence; the span leaves out the first.
        rate = 44100
        n = 4 * rate
        clean = 1e-4 * noise(n, 9)
        releases = (int(0.3 * rate), int(1.5 * rate), int(2.7 * rate))
        burst = sps.sosfilt(sps.butter(2, 2500, "high", fs=rate, output="sos"), noise(int(0.01 * rate), 3))
        t = np.arange(int(0.3 * rate)) / rate
        for at in releases:
            clean[at:at + len(burst)] += 0.05 * burst
            clean[at + len(burst):at + len(burst) + len(t)] += 0.1 * np.sin(2 * np.pi * 180 * t)
        self.assertEqual(len(degrade_e.stop_releases(clean, rate)), 3)
        span = (int(0.9 * rate), int(3.6 * rate))
        near = np.zeros(n, bool)
        for at in releases[1:]:
            near[at:at + int(0.8 * rate)] = True  # the slowest puff's way and its length
        for seed in range(10):
            with self.subTest(seed=seed):
                energy = degrade_e.pops(np.random.default_rng(seed), clean, rate, span) ** 2
                self.assertGreater(energy[near].sum(), 0.9 * energy.sum())

    def test_c_leaves_a_gap_before_its_first_reflection(self):
        for seed in range(3):
            h = degrade.GENERATORS["C"]["echo"](np.random.default_rng(seed), 32000, 0.8)
            np.testing.assert_array_equal(h[1:32], 0.0)


class GeneratorD(unittest.TestCase):
    rate, block = 44100, 16384
    span = (2100, 2100 + 12184)

    def degrade(self, seed, kind, sdr, generator="D", clean=None, block=None, span=None):
        clean = syllables(self.block, self.rate, 3) if clean is None else clean
        return degrade.degrade(np.random.default_rng(seed), clean, block or self.block, self.rate, kind, sdr,
                               generator, span or self.span)

    def test_each_degradation_keeps_the_contract_and_its_ratio_over_the_span(self):
        clean = syllables(self.block, self.rate, 3)
        first, last = self.span
        for kind in ("wind", "pops", "rustle"):
            for sdr in (0.0, 10.0):
                for seed in range(6):
                    with self.subTest(kind=kind, sdr=sdr, seed=seed):
                        degraded, target, extra = self.degrade(seed, kind, sdr, clean=clean)
                        self.assertEqual((degraded.shape, target.shape), ((self.block,), (self.block,)))
                        self.assertEqual(degraded.dtype, np.float32)
                        self.assertTrue(np.all(np.isfinite(degraded)))
                        np.testing.assert_allclose(target, clean, rtol=1e-6, atol=1e-7)
                        error = degraded[first:last].astype(float) - target[first:last]
                        ratio = 10 * np.log10(np.sum(target[first:last].astype(float) ** 2) / np.sum(error ** 2))
                        self.assertAlmostEqual(ratio, sdr, delta=0.02)
                        self.assertEqual(extra["generator"], "D")
        with self.assertRaises(ValueError):
            self.degrade(0, "echo", 0.0)

    def test_a_seed_gives_one_degradation_and_it_is_not_another_generators(self):
        for kind in ("wind", "pops", "rustle"):
            with self.subTest(kind=kind):
                first, _, _ = self.degrade(11, kind, 0.0)
                again, target, _ = self.degrade(11, kind, 0.0)
                np.testing.assert_array_equal(first, again)
                self.assertFalse(np.array_equal(first, self.degrade(12, kind, 0.0)[0]))
                for other in "AB":
                    theirs, _, _ = self.degrade(11, kind, 0.0, other)
                    mine, others = first - target, theirs - target
                    correlation = np.dot(mine, others) / (np.linalg.norm(mine) * np.linalg.norm(others))
                    self.assertLess(abs(correlation), 0.5, other)

    def test_wind_overload_makes_the_mixture_no_linear_sum(self):
        # The same seed draws the same wind and recorder at any ratio: a
        # linear mixture's degradation only scales with the ratio.
        drawn = set()
        for seed in range(12):
            quiet_degraded, target, extra = self.degrade(seed, "wind", 10.0)
            loud_degraded, _, _ = self.degrade(seed, "wind", 0.0)
            quiet, loud = quiet_degraded - target, loud_degraded - target
            linear = np.allclose(loud, quiet * 10 ** 0.5, rtol=1e-3, atol=1e-4 * np.abs(loud).max())
            with self.subTest(seed=seed, overload=extra["overload"]):
                self.assertEqual(linear, not extra["overload"])
            drawn.add(extra["overload"])
        self.assertEqual(drawn, {False, True})

    def test_wind_overload_saturates_and_recovers(self):
        rate = self.rate
        speech = syllables(8 * rate, rate, 4)
        burst = np.zeros_like(speech)
        start, length = rate // 2, rate // 10
        burst[start:start + length] = 30 * np.abs(speech).max() * np.sin(2 * np.pi * 40 * np.arange(length) / rate)
        after = slice(start + length, start + length + rate // 20)
        late = slice(int(7.5 * rate), 8 * rate)
        lingering = 0
        for seed in range(40):
            effect = degrade_d.overload_wind(np.random.default_rng(seed), speech, rate)
            if effect is None:
                continue
            with self.subTest(seed=seed):
                hit, calm = effect(speech + burst), effect(speech)
                # Limited within 12 dB over the speech peaks, with some overshoot.
                self.assertLess(np.abs(hit[start:start + length]).max(), 6 * np.abs(speech).max())
                # Speech alone passes.
                self.assertGreater(train.si_sdr(calm, speech), 40.0)
                np.testing.assert_allclose(hit[late], calm[late], atol=1e-3 * np.abs(speech).max())
                lingering += np.abs(hit[after] - calm[after]).max() > 0.05 * np.abs(speech).max()
        self.assertGreater(lingering, 0, "no drawn recorder settles after the overload")

    def test_pops_land_at_onsets_inside_the_span(self):
        # Quiet room tone and three tones that start abruptly; the span
        # leaves out the first.
        rate = self.rate
        n = 4 * rate
        clean = 1e-4 * noise(n, 9)
        starts = (int(0.3 * rate), int(1.5 * rate), int(2.7 * rate))
        t = np.arange(int(0.5 * rate)) / rate
        for at in starts:
            clean[at:at + len(t)] += 0.1 * np.sin(2 * np.pi * 200 * t) * np.minimum(1, t / 0.003)
        span = (int(0.9 * rate), int(3.6 * rate))
        near = np.zeros(n, bool)
        for at in starts[1:]:
            near[at - int(0.02 * rate):at + int(0.25 * rate)] = True
        for seed in range(10):
            with self.subTest(seed=seed):
                energy = degrade_d.pops(np.random.default_rng(seed), clean, rate, span) ** 2
                self.assertGreater(energy[near].sum(), 0.9 * energy.sum())

    def test_training_batches_draw_from_d_and_a_by_seed_and_step(self):
        pools = {kind: data.Pool.from_normalised([syllables(2 * 44100, 44100, 3)])
                 for kind in ("speech", "synthetic", "music")}
        setup = train.Setup("frisset")

        def built(generator):
            return [train.example(setup, pools, np.random.default_rng([1, 17, i]), generator=generator)[0]
                    for i in range(8)]
        from_a, from_d = built("A"), built("D")
        for share, expected in ((0.0, "A" * 8), (1.0, "D" * 8), (0.5, None)):
            with self.subTest(share=share):
                inputs, _ = train.training_batch(setup, pools, 1, 17, 8, 0.0, physical=share)
                drawn = "".join("A" if np.array_equal(x, a) else "D" if np.array_equal(x, d) else "?"
                                for x, a, d in zip(inputs, from_a, from_d))
                if expected:
                    self.assertEqual(drawn, expected)
                else:
                    self.assertNotIn("?", drawn)
                    self.assertEqual(set(drawn), {"A", "D"})
                np.testing.assert_array_equal(inputs, train.training_batch(setup, pools, 1, 17, 8, 0.0,
                                                                           physical=share)[0])
        # Generator D has no echo: the echo network trains on A whatever the share.
        echo = train.Setup("reverix_ai")
        echo_pools = {kind: data.Pool.from_normalised([syllables(3 * echo.rate, echo.rate, 3)])
                      for kind in ("speech", "synthetic", "music")}
        np.testing.assert_array_equal(train.training_batch(echo, echo_pools, 1, 17, 2, 0.0, physical=1.0)[0],
                                      train.training_batch(echo, echo_pools, 1, 17, 2, 0.0)[0])


class EchoTarget(unittest.TestCase):
    def test_the_target_keeps_the_direct_sound_and_the_first_50_ms(self):
        rate, block = 32000, 16384
        clean = np.zeros(block + rate)
        at = 1000
        clean[rate + at] = 1.0
        early = int(0.050 * rate)
        for generator in "ABC":
            with self.subTest(generator=generator):
                degraded, target, _ = degrade.degrade(np.random.default_rng(4), clean, block, rate, "echo", 0.0,
                                                      generator)
                self.assertLess(float(np.abs(target[:at]).max()), 1e-9)
                self.assertGreater(abs(float(target[at])), 0.0)
                # Reflections up to the end of the 50 ms belong to the target, none after.
                self.assertGreater(float(np.abs(target[at + early - rate // 100:at + early]).max()), 1e-6)
                self.assertLess(float(np.abs(target[at + early:]).max()), 1e-9)
                tail = degraded - target
                self.assertLess(float(np.abs(tail[:at + early]).max()), 1e-6)
                self.assertGreater(float(np.abs(tail[at + early:at + early + rate // 10]).max()), 1e-6)


class RecordingChain(unittest.TestCase):
    def test_each_step_keeps_length_and_alignment_and_the_target_clean(self):
        if not quality.shutil.which("ffmpeg"):
            self.skipTest("no ffmpeg")
        for rate in (44100, 32000):
            # An odd length, unlike the probe the codec delays are measured on.
            x = syllables(rate + 4321, rate, 7)
            steps = [("low-cut", 150.0, 2), ("level", -6.0), ("clip", 3.0), ("resample", 8.0)]
            steps += [("codec", codec, rates[0]) for codec, rates in sorted(recording_chain.CODECS.items())]
            for step in steps:
                with self.subTest(rate=rate, step=step):
                    y, t = recording_chain.apply([step], x, x, rate)
                    self.assertEqual((len(y), len(t)), (len(x), len(x)))
                    self.assertEqual(recording_chain.best_lag(y, t, 2000), 0)
                    self.assertGreater(train.si_sdr(y, t), 8.0)
                    # The microphone and the level reach the target; the damage does not.
                    if step[0] == "low-cut":
                        np.testing.assert_allclose(t, y, rtol=1e-6, atol=1e-9)
                        self.assertLess(train.si_sdr(t, x), 20.0)
                    elif step[0] == "level":
                        np.testing.assert_allclose(t, x * 10 ** (-6 / 20) / np.max(np.abs(x)), rtol=1e-6, atol=1e-9)
                    else:
                        np.testing.assert_allclose(t, x, rtol=1e-6, atol=1e-9)

    def test_training_batches_through_the_chain_depend_on_seed_and_step_only(self):
        if not quality.shutil.which("ffmpeg"):
            self.skipTest("no ffmpeg")
        setup = train.Setup("plosik")
        pools = {kind: data.Pool.from_normalised([syllables(2 * 44100, 44100, 3)])
                 for kind in ("speech", "synthetic", "music")}
        plain = train.training_batch(setup, pools, 1, 17, 4, 0.0)
        chained = train.training_batch(setup, pools, 1, 17, 4, 0.0, chain=1.0)
        again = train.training_batch(setup, pools, 1, 17, 4, 0.0, chain=1.0)
        np.testing.assert_array_equal(chained[0], again[0])
        np.testing.assert_array_equal(chained[1], again[1])
        self.assertFalse(np.array_equal(plain[0], chained[0]))


class Selection(unittest.TestCase):
    def test_scoring_some_degradations_keeps_their_examples(self):
        pools = {kind: data.Pool.from_normalised([syllables(4 * quality.RATE, quality.RATE, 5)])
                 for kind in ("speech", "synthetic", "music")}
        def names_and_inputs(kinds):
            cases = quality.examples(pools, 0.3, [0.0], ["A"], 1, quality.RATE, kinds)
            return {example.name: example.degraded for example in cases}
        every = names_and_inputs(degrade.KINDS)
        chosen = names_and_inputs(["rustle", "pops"])
        self.assertEqual(sorted(chosen), sorted(name for name in every if not name.startswith(("wind", "echo"))))
        for name, degraded in chosen.items():
            np.testing.assert_array_equal(degraded, every[name])
        with self.assertRaises(quality.argparse.ArgumentTypeError):
            quality.kind_list("rustle,hiss")


class Goals(unittest.TestCase):
    def test_unseen_generators_are_held_to_their_own_goal_and_to_generator_a(self):
        def entries(generator, at_100):
            case = ("rustle", generator, 0)
            return {(case, ("unit", "Frisset", "100")): {"mean": at_100},
                    (case, ("unit", "Frisset", "default")): {"mean": at_100 - 0.5},
                    (case, ("filter", "adeclick", "adeclick")): {"mean": 2.0},
                    (case, quality.ORACLE): {"mean": at_100 + 6.0}}
        cases = [  # generator A at 100, generator C at 100, what C's line must say
            (14.0, 10.5, "goal +10 at 100: met; 3.5 dB under gen. A (goal within 3: NOT met)"),
            (12.5, 10.5, "goal +10 at 100: met; 2.0 dB under gen. A (goal within 3: met)"),
            (11.0, 9.5, "goal +10 at 100: NOT met; 1.5 dB under gen. A (goal within 3: met)"),
        ]
        for matched, unseen, expected in cases:
            with self.subTest(matched=matched, unseen=unseen):
                summary = {**entries("A", matched), **entries("C", unseen)}
                printed = io.StringIO()
                with contextlib.redirect_stdout(printed):
                    quality.goals(summary)
                lines = printed.getvalue().splitlines()
                unseen_line = next(line for line in lines if "gen. C" in line and "Frisset" in line)
                self.assertIn(expected, unseen_line)
                # The oracle is a reach to read against, never the best filter to beat.
                self.assertIn(f"best FFmpeg filter adeclick +2.0 dB (beaten); oracle mask {unseen + 6.0:+.1f} dB",
                              unseen_line)
                matched_line = next(line for line in lines if "gen. A:" in line)
                self.assertIn("goal +12:", matched_line)


class Fallback(unittest.TestCase):
    def test_synthetic_voices_and_music_give_sounding_examples(self):
        if not quality.shutil.which("espeak-ng"):
            self.skipTest("no espeak-ng")
        with tempfile.TemporaryDirectory() as tmp:
            pools = quality.fallback_pools(quality.RATE, tmp)
        length = 3 * quality.BLOCK
        for kind in ("speech", "synthetic", "music"):
            with self.subTest(kind=kind):
                clean, _ = quality.data.content(np.random.default_rng(1), pools, length, quality.RATE, kind)
                self.assertEqual(len(clean), length)
                self.assertGreater(np.sqrt(np.mean(clean ** 2)), 1e-3)
        music = pools["music"].item(0)
        spectrum = np.abs(np.fft.rfft(music)) ** 2
        freqs = np.fft.rfftfreq(len(music), 1 / quality.RATE)
        self.assertGreater(spectrum[freqs < 150].sum(), 0.3 * spectrum.sum(), "music with strong bass")


@unittest.skipUnless(os.environ.get("QUALITY_RENDERER"), "QUALITY_RENDERER not set")
class Renderer(unittest.TestCase):
    renderer = os.environ.get("QUALITY_RENDERER")

    def render(self, *args):
        return subprocess.run([self.renderer, *args], capture_output=True, text=True)

    def test_output_is_aligned_with_the_input_and_as_long(self):
        # At strength 0 a neural remover hands its input through whatever its
        # weights, so any shift or length error of the rendering shows.
        with tempfile.TemporaryDirectory() as tmp:
            for rate, channels in ((48000, 2), (44100, 1)):
                with self.subTest(rate=rate, channels=channels):
                    source = os.path.join(tmp, f"in{rate}.wav")
                    target = os.path.join(tmp, f"out{rate}.wav")
                    x = (noise(rate * channels, rate) * 0.2).astype(np.float32).reshape(rate, channels)
                    wavfile.write(source, rate, x if channels > 1 else x[:, 0])
                    result = self.render("Zephrin", "0", source, target)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertIn("Zephrin strength 0", result.stdout)
                    out_rate, y = wavfile.read(target)
                    self.assertEqual(out_rate, rate)
                    np.testing.assert_array_equal(y.reshape(rate, channels), x)

    def test_weights_that_do_not_load_fail_the_run(self):
        with tempfile.TemporaryDirectory() as tmp:
            source = os.path.join(tmp, "in.wav")
            target = os.path.join(tmp, "out.wav")
            junk = os.path.join(tmp, "junk.caffemodel")
            wavfile.write(source, 44100, noise(4410, 8).astype(np.float32))
            with open(junk, "wb") as f:
                f.write(b"not a weight file")
            # Junk, and real weights of another network, which the importer
            # accepts but no pass can run.
            other = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "zephrin",
                                 "model.caffemodel")
            for unit, weights in (("Frisset", junk), ("ReverixAI", other), ("Frisset", other)):
                with self.subTest(unit=unit, weights=os.path.basename(weights)):
                    result = self.render(unit, "100", "--weights", weights, source, target)
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn("do not fit", result.stderr)
                    self.assertFalse(os.path.exists(target))
            for args in (("Nobody", "100"), ("Frisset", "101"), ("Frisset", "loud"), ("ReverixAU", "50", "--weights")):
                with self.subTest(args=args):
                    self.assertEqual(self.render(*args, source, target).returncode, 2)


if __name__ == "__main__":
    unittest.main()
