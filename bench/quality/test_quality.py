"""The quality benchmark's own parts: alignment and scores, the renderer's
latency compensation and weight loading, the material used when the training
tool's speech is missing.

The renderer tests need QUALITY_RENDERER (the quality_render executable).
"""

import os
import subprocess
import tempfile
import unittest

import numpy as np
import scipy.io.wavfile as wavfile

import metrics
import quality


def noise(n, seed):
    return np.random.default_rng(seed).standard_normal(n)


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
