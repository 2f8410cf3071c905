"""Generator R: wind and handling noise from real recordings.

Generators A and D synthesise their noises from models, so what a network
learns from them is bounded by what the models make: both leave the
broadband friction and the wind inside the speech band that the unseen
generators put there. Free game data in Debian ships recordings of both:
a few minutes of gusts and howling wind (none of it a microphone buffeted),
and steps and slides on gravel, snow and leaves. Generator R plays stretches
of them, at a random speed, colour and envelope, so the networks meet real
shapes too.

The files are fetched and unpacked as data.py fetches the speech (nothing is
installed) and decoded mono at the network's rate. Every file trains: there
are only minutes of them, and the networks are judged on generators B, C and
E, which no recording reaches. Some games pack their sounds in archives, zip
(.pk3) or a group file (.ocg): the member names are globbed inside them.
"""

import fnmatch
import glob
import gzip
import os
import struct
import zipfile

import numpy as np
import scipy.signal as sps

import data
import degrade_d

# (package, glob below the unpacked package, glob inside an archive or None).
SOURCES = {
    # Few microphones in game data heard wind: these are the recordings that
    # sound like it (the looped tile-set winds of another game are left out).
    "wind": [
        ("ufoai-sound", "usr/share/games/ufoai/base/0snd.pk3", "sound/ambience/arcticwind.ogg"),
        ("openarena-data", "usr/share/games/openarena/baseoa/pak0.pk3", "sound/world/wind[12].wav"),
        ("openarena-data", "usr/share/games/openarena/baseoa/pak0.pk3", "sound/world/demonwind01.wav"),
        ("openarena-data", "usr/share/games/openarena/baseoa/pak0.pk3", "sound/world/new/painwind22k.wav"),
        ("supertux-data", "usr/share/games/supertux2/sounds/tree_howling.ogg", None),
        ("ardentryst", "usr/share/games/ardentryst/Sounds/cavewind.ogg", None),
        ("openclonk-data", "usr/share/games/openclonk/Sound.ocg", "Environment.ocg/WindLoop.ogg"),
        ("openclonk-data", "usr/share/games/openclonk/Sound.ocg", "Objects.ocg/Windbag.ocg/Gust.ogg"),
    ],
    # Cloth, steps, digging and slides on gravel, snow and leaves: friction
    # and contacts across the whole band.
    "rustle": [
        ("openclonk-data", "usr/share/games/openclonk/Sound.ocg", "Clonk.ocg/Movement.ocg/Rustle*.ogg"),
        ("openclonk-data", "usr/share/games/openclonk/Sound.ocg", "Clonk.ocg/Movement.ocg/Step*.ogg"),
        ("openclonk-data", "usr/share/games/openclonk/Sound.ocg", "Clonk.ocg/Movement.ocg/Roll.ogg"),
        ("openclonk-data", "usr/share/games/openclonk/Sound.ocg", "Hits.ocg/Soft*.ogg"),
        ("ufoai-sound", "usr/share/games/ufoai/base/0snd.pk3", "sound/footsteps/*.ogg"),
        ("minetest-data", "usr/share/games/minetest/games/minetest_game/mods/*/sounds/*footstep*.ogg", None),
        ("minetest-data", "usr/share/games/minetest/games/minetest_game/mods/*/sounds/*_di[gu]*.ogg", None),
        ("ardentryst", "usr/share/games/ardentryst/Sounds/NYX/NYX_STEP_*.ogg", None),
        *[("extremetuxracer-data", f"usr/share/games/etr/sounds/{ground}_slide.wav", None)
          for ground in ("leaves", "snow", "rock", "mud")],
    ],
}
KINDS = tuple(SOURCES)


def _group_members(blob, prefix=""):
    """(name, bytes) of every file in a group file, subgroups walked into.

    A group is a header of 204 bytes, scrambled (the outer bytes of each
    triple swapped, then every byte XOR 0xED) with the entry count at 36,
    then 316-byte entries (a 260-byte name; packed, child group, size,
    unused, offset, time as int32; 32 bytes more) and the data, whose
    offsets count from the end of the entries."""
    header = bytearray(blob[:204])
    for i in range(0, 202, 3):
        header[i], header[i + 2] = header[i + 2], header[i]
    count = struct.unpack_from("<i", bytes(b ^ 0xED for b in header), 36)[0]
    data_start = 204 + 316 * count
    for k in range(count):
        entry = blob[204 + 316 * k:204 + 316 * (k + 1)]
        name = entry[:260].split(b"\0", 1)[0].decode("latin-1")
        _, child, size, _, offset, _ = struct.unpack_from("<6i", entry, 260)
        body = blob[data_start + offset:data_start + offset + size]
        if child:
            yield from _group_members(body, prefix + name + "/")
        else:
            yield prefix + name, body


def _archive_members(path, wanted):
    """(name, bytes) of the files of a .pk3 (zip) or .ocg (group) archive
    whose names `wanted` accepts."""
    if path.endswith(".ocg"):
        with open(path, "rb") as f:
            packed = f.read()
        # A gzip stream whose first two bytes are changed.
        yield from ((n, b) for n, b in _group_members(gzip.decompress(b"\x1f\x8b" + packed[2:])) if wanted(n))
        return
    with zipfile.ZipFile(path) as archive:
        for name in archive.namelist():
            if wanted(name):
                yield name, archive.read(name)


def _wanted_member(name, pattern):
    """Whether an archive member matches `pattern` and stays inside the folder it is extracted to."""
    return fnmatch.fnmatch(name, pattern) and not os.path.isabs(name) and not os.path.normpath(name).startswith("..")


def _files(unpacked, state_dir, kind):
    """The path of every recording of `kind`; archive members are extracted
    once below the state folder."""
    members_dir = os.path.join(state_dir, "recorded-members")
    out = []
    for package, pattern, member in SOURCES[kind]:
        for path in sorted(glob.glob(os.path.join(unpacked, package, pattern))):
            if member is None:
                out.append(path)
                continue
            folder = os.path.join(members_dir, package, os.path.basename(path))
            found = []
            for name, body in _archive_members(path, lambda name: _wanted_member(name, member)):
                target = os.path.join(folder, name)
                if not os.path.exists(target):
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    with open(target + ".part", "wb") as sink:
                        sink.write(body)
                    os.replace(target + ".part", target)
                found.append(target)
            out += sorted(found)
    return out


def recordings_pool(recordings, rate):
    """The recordings without the silence around them (a step's file runs
    on in digital silence, which would leave a block clean), each at the
    same peak."""
    return data.Pool.from_normalised([data.trim(x, rate) for x in recordings])


def build_pools(state_dir, rate, log=print):
    """{kind: Pool} of the recordings at `rate`, cached in the state folder."""
    cache = os.path.join(state_dir, "cache", str(rate))
    path = lambda kind: os.path.join(cache, f"recorded_{kind}.npz")  # noqa: E731
    if all(os.path.exists(path(k)) for k in KINDS):
        return {kind: data.Pool.load(path(kind)) for kind in KINDS}
    os.makedirs(cache, exist_ok=True)
    packages = sorted({package for sources in SOURCES.values() for package, _, _ in sources})
    unpacked = data.ensure_packages(state_dir, log, packages)
    pools = {}
    for kind in KINDS:
        files = _files(unpacked, state_dir, kind)
        if not files:
            raise RuntimeError(f"no {kind} recordings found below {unpacked}")
        pool = recordings_pool([data.decode(f, rate) for f in files], rate)
        pool.save(path(kind))
        pools[kind] = pool
        log(f"recorded {kind}: {len(pool)} files, {len(pool.audio) / rate / 60:.1f} min")
    return pools


_log_uniform = degrade_d._log_uniform


def _played(rng, pool):
    """One recording at a random speed from 0.7 to 1.4 (its pitch and pace
    together), as a new item."""
    item = pool.item(int(rng.integers(len(pool)))).astype(np.float64)
    speed = _log_uniform(rng, 0.7, 1.4)
    positions = np.arange(0, len(item) - 1, speed)
    return np.interp(positions, np.arange(len(item)), item)


def _stretch(rng, pool, n, rate):
    """`n` samples from a random point of recordings played one after
    another, joined with 20 ms cross-fades."""
    fade = rate // 50
    out = np.zeros(0)
    while len(out) < n:
        piece = _played(rng, pool)
        if not len(out):
            # From a random point, leaving a block or at least half the piece.
            piece = piece[int(rng.integers(max(1, len(piece) - min(n, len(piece) // 2)))):]
        if len(out) >= fade and len(piece) > 2 * fade:
            ramp = np.linspace(0, 1, fade)
            out[-fade:] = out[-fade:] * (1 - ramp) + piece[:fade] * ramp
            piece = piece[fade:]
        out = np.concatenate([out, piece])
    return out[:n]


def _colour(rng, x, rate):
    """A random tilt between rumble and hiss: one shelving step, low or high,
    and a low cut from the capsule."""
    low = sps.sosfilt(sps.butter(1, _log_uniform(rng, 80, 2000), "low", fs=rate, output="sos"), x)
    y = x + (10 ** (rng.uniform(-12, 12) / 20) - 1) * low
    return sps.sosfilt(sps.butter(1, _log_uniform(rng, 10, 100), "high", fs=rate, output="sos"), y)


def _gusts(rng, n, rate):
    """A slowly wandering level, deep or shallow."""
    depth, corner = rng.uniform(0.1, 1.0), _log_uniform(rng, 0.3, 4)
    level = np.exp(depth * degrade_d._wander(rng, degrade_d._ctrl_len(n), rate, corner))
    return degrade_d._to_samples(level[None, :], n)[0]


def wind(pools, rng, n, rate):
    """Recorded wind, one or two recordings over each other, under a gusting level."""
    out = _stretch(rng, pools["wind"], n, rate)
    if rng.random() < 0.3:
        out = out + rng.uniform(0.3, 1) * _stretch(rng, pools["wind"], n, rate)
    return _colour(rng, out, rate) * _gusts(rng, n, rate)


def rustle(pools, rng, n, rate, span=None):
    """Recorded friction and steps touching `span`: a few events, or a dense
    run of them over the whole block."""
    first, last = span or (0, n)
    source = pools["rustle"]
    out = np.zeros(n)
    if rng.random() < 0.4:
        out += _stretch(rng, source, n, rate) * _gusts(rng, n, rate)
    else:
        for _ in range(int(rng.integers(1, 5))):
            event = _played(rng, source) * rng.lognormal(0, 0.5) * rng.choice([-1.0, 1.0])
            # The event's middle in the span.
            at = int(rng.integers(first - len(event) // 2, last - len(event) // 2))
            lo, hi = max(0, at), min(n, at + len(event))
            if hi > lo:
                out[lo:hi] += event[lo - at:hi - at]
    return _colour(rng, out, rate)


def models(pools):
    """Generator R over the recordings, in degrade.GENERATORS's form."""
    return {"wind": lambda rng, n, rate: wind(pools, rng, n, rate),
            "rustle": lambda rng, n, rate, span=None: rustle(pools, rng, n, rate, span),
            "overload": {"wind": degrade_d.overload_wind}}
