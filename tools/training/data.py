"""Training content from Debian packages: recorded speech, synthetic speech and music.

Everything comes from the package archive: the data packages are fetched
with apt-get download and unpacked into the state folder (nothing is
installed system-wide), the speech synthesisers are installed with apt-get.
Files are decoded with the ffmpeg command, mixed to mono at the network's
rate and cached as int16 arrays. Held-out speakers and files never reach the
training split.
"""

import concurrent.futures
import glob
import hashlib
import os
import re
import subprocess

import numpy as np

DATA_PACKAGES = ["fillets-ng-data", "fillets-ng-data-cs", "klettres-data", "xmoto-data", "extremetuxracer-data"]
TOOL_PACKAGES = {"espeak-ng": "espeak-ng", "flite": "flite", "ffmpeg": "ffmpeg"}

# Held-out speakers: klettres languages are each read by their own speaker.
HELDOUT_KLETTRES = {"fr", "it", "uk", "nb"}
# Synthetic voices kept for validation only.
HELDOUT_ESPEAK_VARIANTS = {"f4", "m7", "Andy", "linda", "grandpa", "steph"}
TRAIN_ESPEAK_VARIANTS = ["m1", "m2", "m3", "m4", "m5", "m6", "f1", "f2", "f3", "f5", "croak", "klatt", "klatt2",
                         "Alex", "Annie", "Denis", "Gene", "Jacky", "Mike", "adam", "anika", "belinda", "boris",
                         "david", "edward", "iven", "john", "max", "michel", "norbert", "paul", "quincy", "rob",
                         "robert", "travis", "victor", "zac", "whisper", "Diogo", "Lee"]
HELDOUT_FLITE = {"slt"}
TRAIN_FLITE = ["kal", "kal16", "awb", "rms", "awb_time"]
ESPEAK_LANGUAGE = {"en": "en", "de": "de", "cs": "cs", "fr": "fr", "it": "it", "es": "es", "nl": "nl",
                   "sv": "sv", "ru": "ru", "pl": "pl"}


def _stable_hash(text):
    return int(hashlib.sha1(text.encode()).hexdigest()[:8], 16)


def ensure_packages(state_dir, log=print, packages=DATA_PACKAGES):
    """Installs the synthesisers and unpacks the data packages below state_dir."""
    missing = [pkg for cmd, pkg in TOOL_PACKAGES.items()
               if subprocess.run(["which", cmd], capture_output=True).returncode != 0]
    if missing:
        log(f"installing {' '.join(missing)}")
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends"] + missing, check=True, env=env,
                       stdout=subprocess.DEVNULL)
    debs = os.path.join(state_dir, "debs")
    unpacked = os.path.join(state_dir, "unpacked")
    os.makedirs(debs, exist_ok=True)
    for pkg in packages:
        target = os.path.join(unpacked, pkg)
        if os.path.isdir(target):
            continue
        if not glob.glob(os.path.join(debs, f"{pkg}_*.deb")):
            log(f"downloading {pkg}")
            subprocess.run(["apt-get", "download", pkg], cwd=debs, check=True, stdout=subprocess.DEVNULL)
        deb = sorted(glob.glob(os.path.join(debs, f"{pkg}_*.deb")))[-1]
        os.makedirs(target + ".part", exist_ok=True)
        subprocess.run(["dpkg", "-x", deb, target + ".part"], check=True)
        os.rename(target + ".part", target)
    return unpacked


def recorded_files(unpacked):
    """(path, held out) for every recorded-speech and music file."""
    speech, music = [], []
    fillets = os.path.join(unpacked, "{}", "usr/share/games/fillets-ng")
    for pkg, lang in (("fillets-ng-data-cs", "cs"), ("fillets-ng-data", "en")):
        for path in sorted(glob.glob(os.path.join(fillets.format(pkg), "sound", "*", lang, "*.ogg"))):
            level = path.split(os.sep)[-3]
            # Whole levels are held out: their side characters are voiced by
            # speakers heard nowhere else.
            speech.append((path, _stable_hash(level) % 8 == 0))
    for path in sorted(glob.glob(os.path.join(unpacked, "klettres-data", "usr/share/klettres", "*", "**", "*.ogg"),
                                 recursive=True)):
        lang = path.split("usr/share/klettres/")[1].split(os.sep)[0]
        speech.append((path, lang in HELDOUT_KLETTRES))
    tracks = sorted(glob.glob(os.path.join(fillets.format("fillets-ng-data"), "music", "*.ogg")))
    tracks += sorted(glob.glob(os.path.join(unpacked, "xmoto-data", "**", "Musics", "*.ogg"), recursive=True))
    tracks += sorted(glob.glob(os.path.join(unpacked, "extremetuxracer-data", "**", "music", "*.ogg"),
                               recursive=True))
    for path in tracks:
        if os.path.getsize(path) > 200000:
            music.append((path, _stable_hash(os.path.basename(path)) % 5 == 0))
    return speech, music


def decode(path, rate, max_seconds=None):
    """Mono float32 at `rate` through the ffmpeg command."""
    cmd = ["ffmpeg", "-nostdin", "-v", "error", "-i", path]
    if max_seconds:
        cmd += ["-t", str(max_seconds)]
    cmd += ["-ac", "1", "-ar", str(rate), "-f", "f32le", "-"]
    out = subprocess.run(cmd, capture_output=True, check=True).stdout
    return np.frombuffer(out, np.float32).copy()


def trim(x, rate, floor_db=-45.0):
    """Drops leading and trailing near-silence, keeping 20 ms around the sound."""
    if not len(x):
        return x
    frame = rate // 100
    n = len(x) // frame
    if n < 2:
        return x
    energy = np.sqrt(np.mean(x[:n * frame].reshape(n, frame) ** 2, axis=1)) + 1e-9
    loud = np.nonzero(20 * np.log10(energy / energy.max()) > floor_db)[0]
    start = max(0, (loud[0] - 2) * frame)
    end = min(len(x), (loud[-1] + 3) * frame)
    return x[start:end]


def fillets_texts(unpacked):
    """Dialogue lines of the fillets scripts, by language: text for the synthesisers."""
    texts = {}
    pattern = re.compile(r'dialogId\("[^"]*",\s*[^,]*,\s*"((?:[^"\\]|\\.){12,300})"\)')
    root = os.path.join(unpacked, "fillets-ng-data", "usr/share/games/fillets-ng/script")
    for path in sorted(glob.glob(os.path.join(root, "*", "*dialogs_*.lua"))):
        lang = os.path.basename(path).rsplit("_", 1)[1][:-4]
        if lang not in ESPEAK_LANGUAGE:
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in pattern.findall(f.read()):
                texts.setdefault(lang, set()).add(line.replace("\\n", " ").replace('\\"', '"'))
    return {lang: sorted(lines) for lang, lines in texts.items()}


def synthesise(job, rate, tmp_dir):
    """One utterance; job = (engine, voice, language, text, speed, pitch, index)."""
    engine, voice, lang, text, speed, pitch, index = job
    wav = os.path.join(tmp_dir, f"synth{index}.wav")
    if engine == "espeak-ng":
        cmd = ["espeak-ng", "-w", wav, "-v", f"{ESPEAK_LANGUAGE[lang]}+{voice}", "-s", str(speed), "-p", str(pitch),
               text]
    else:
        cmd = ["flite", "-voice", voice, "--setf", f"duration_stretch={speed}",
               "--setf", f"int_f0_target_mean={pitch}", "-t", text, "-o", wav]
    subprocess.run(cmd, capture_output=True, check=True)
    audio = decode(wav, rate)
    os.unlink(wav)
    return trim(audio, rate)


def synthetic_jobs(texts, count, heldout, seed):
    rng = np.random.default_rng(seed)
    langs = sorted(texts)
    jobs = []
    for index in range(count):
        if rng.random() < 0.7:
            voice = (rng.choice(sorted(HELDOUT_ESPEAK_VARIANTS)) if heldout else rng.choice(TRAIN_ESPEAK_VARIANTS))
            lang = str(rng.choice(langs))
            jobs.append(("espeak-ng", str(voice), lang, str(rng.choice(texts[lang])), int(rng.integers(100, 260)),
                         int(rng.integers(10, 90)), index))
        else:
            voice = rng.choice(sorted(HELDOUT_FLITE)) if heldout else rng.choice(TRAIN_FLITE)
            jobs.append(("flite", str(voice), "en", str(rng.choice(texts["en"])), round(float(rng.uniform(0.75, 1.4)), 2),
                         int(rng.integers(80, 220)), index))
    return jobs


class Pool:
    """Utterances or tracks as one int16 array with offsets."""

    def __init__(self, arrays):
        arrays = [a for a in arrays if len(a) > 0]
        lengths = np.array([len(a) for a in arrays], np.int64)
        self.offsets = np.concatenate([[0], np.cumsum(lengths)])
        audio = np.concatenate(arrays) if arrays else np.zeros(0, np.float32)
        self.audio = audio if audio.dtype == np.int16 else np.clip(np.round(audio * 32767), -32767, 32767).astype(np.int16)

    @classmethod
    def from_normalised(cls, arrays):
        out = []
        for a in arrays:
            peak = float(np.max(np.abs(a))) if len(a) else 0.0
            if peak > 1e-4:
                out.append(a * (0.9 / peak))
        return cls(out)

    def __len__(self):
        return len(self.offsets) - 1

    def item(self, i):
        return self.audio[self.offsets[i]:self.offsets[i + 1]].astype(np.float32) / 32767.0

    def save(self, path):
        np.savez(path + ".part.npz", audio=self.audio, offsets=self.offsets)
        os.replace(path + ".part.npz", path)

    @classmethod
    def load(cls, path):
        data = np.load(path)
        pool = cls.__new__(cls)
        pool.audio, pool.offsets = data["audio"], data["offsets"]
        return pool


BASE_RATE = 44100


def build_pools(state_dir, rate, workers=4, log=print, synthetic_count=(700, 120), music_seconds=120):
    """The cached content pools at `rate`: {split: {kind: Pool}}, kinds speech, synthetic, music."""
    cache = os.path.join(state_dir, "cache", str(rate))
    os.makedirs(cache, exist_ok=True)
    names = [(split, kind) for split in ("train", "heldout") for kind in ("speech", "synthetic", "music")]
    if all(os.path.exists(os.path.join(cache, f"{s}_{k}.npz")) for s, k in names):
        return {s: {k: Pool.load(os.path.join(cache, f"{s}_{k}.npz")) for ss, k in names if ss == s}
                for s in ("train", "heldout")}
    base = os.path.join(state_dir, "cache", str(BASE_RATE))
    if rate != BASE_RATE and all(os.path.exists(os.path.join(base, f"{s}_{k}.npz")) for s, k in names):
        # Resampling the decoded pools is much faster than decoding every file again.
        from math import gcd
        import scipy.signal as sps
        g = gcd(rate, BASE_RATE)
        pools = {}
        for split, kind in names:
            source = Pool.load(os.path.join(base, f"{split}_{kind}.npz"))
            items = [sps.resample_poly(source.item(i), rate // g, BASE_RATE // g).astype(np.float32)
                     for i in range(len(source))]
            pool = Pool(items)
            pool.save(os.path.join(cache, f"{split}_{kind}.npz"))
            pools.setdefault(split, {})[kind] = pool
            log(f"{split} {kind}: {len(pool)} items, {len(pool.audio) / rate / 60:.1f} min (resampled)")
        return pools
    unpacked = ensure_packages(state_dir, log)
    speech, music = recorded_files(unpacked)
    texts = fillets_texts(unpacked)
    pools = {"train": {}, "heldout": {}}
    with concurrent.futures.ThreadPoolExecutor(workers) as ex:
        log(f"decoding {len(speech)} speech files at {rate} Hz")
        decoded = list(ex.map(lambda f: trim(decode(f[0], rate), rate), speech))
        for split, held in (("train", False), ("heldout", True)):
            pools[split]["speech"] = Pool.from_normalised([a for a, (_, h) in zip(decoded, speech) if h == held])
        log(f"decoding {len(music)} music tracks")
        tracks = list(ex.map(lambda f: decode(f[0], rate, music_seconds), music))
        for split, held in (("train", False), ("heldout", True)):
            pools[split]["music"] = Pool.from_normalised([a for a, (_, h) in zip(tracks, music) if h == held])
        tmp = os.path.join(cache, "tmp")
        os.makedirs(tmp, exist_ok=True)
        for split, count, held, seed in (("train", synthetic_count[0], False, 1), ("heldout", synthetic_count[1], True, 2)):
            log(f"synthesising {count} {split} utterances")
            jobs = synthetic_jobs(texts, count, held, seed)
            pools[split]["synthetic"] = Pool.from_normalised(list(ex.map(lambda j: synthesise(j, rate, tmp), jobs)))
    for split, kinds in pools.items():
        for kind, pool in kinds.items():
            pool.save(os.path.join(cache, f"{split}_{kind}.npz"))
            log(f"{split} {kind}: {len(pool)} items, {len(pool.audio) / rate / 60:.1f} min")
    return pools


def _level(x, rms_db):
    rms = np.sqrt(np.mean(x ** 2)) + 1e-9
    return x * (10 ** (rms_db / 20) / rms)


def speech_stream(rng, pool, length, rate):
    """Utterances one after another with short pauses, each at its own level."""
    out = np.zeros(length, np.float32)
    pos = int(rng.integers(-rate // 2, rate // 10))
    while pos < length:
        item = pool.item(int(rng.integers(len(pool))))
        item = item * np.float32(10 ** (rng.uniform(-6, 3) / 20))
        start = max(pos, 0)
        piece = item[start - pos:start - pos + length - start]
        out[start:start + len(piece)] += piece
        pos += len(item) + int(rng.uniform(0.0, 0.25) * rate)
    return out


def music_segment(rng, pool, length):
    seg = np.zeros(length, np.float32)
    for _ in range(20):
        i = int(rng.integers(len(pool)))
        item = pool.audio[pool.offsets[i]:pool.offsets[i + 1]]
        if len(item) > length:
            start = int(rng.integers(len(item) - length))
            seg = item[start:start + length].astype(np.float32) / 32767.0
            if np.sqrt(np.mean(seg ** 2)) > 1e-3:
                return seg
    return seg


def content(rng, pools, length, rate, kind=None):
    """One clean stretch: recorded or synthetic speech, music, or speech over music."""
    if kind is None:
        kind = rng.choice(["speech", "synthetic", "music", "mixed"], p=[0.45, 0.22, 0.2, 0.13])
    if kind in ("speech", "synthetic"):
        x = speech_stream(rng, pools[kind], length, rate)
    elif kind == "music":
        x = music_segment(rng, pools["music"], length)
    else:
        x = speech_stream(rng, pools["speech" if rng.random() < 0.7 else "synthetic"], length, rate)
        x = _level(x, 0) + _level(music_segment(rng, pools["music"], length), rng.uniform(-20, -6))
    if np.sqrt(np.mean(x ** 2)) < 1e-5:
        x = music_segment(rng, pools["music"], length)
    return _level(x, rng.uniform(-32, -14)).astype(np.float32), str(kind)
