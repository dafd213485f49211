"""The game's generated sound: every effect synthesised for what its name
says it is, and every music track a loop of its own, from a seed taken from
the name. numpy does the synthesis; effects are RIFF/WAVE, music is Ogg
Vorbis (oggenc, with a fixed stream serial) so it streams through the game's
music path. The same manifest gives the same bytes.
"""
import io
import math
import os
import struct
import subprocess
import tempfile
import zlib

import numpy as np

EFFECT_RATE = 22050
MUSIC_RATE = 16000


def _rng(name):
    return np.random.default_rng(zlib.crc32(name.encode("utf-8")))


def wav_bytes(samples, rate):
    """16-bit mono RIFF/WAVE of float samples in -1..1."""
    pcm = np.clip(samples, -1.0, 1.0)
    data = (pcm * 32767.0).round().astype("<i2").tobytes()
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(data)) + data)


# ---- building blocks -------------------------------------------------------

def _t(n, rate):
    return np.arange(n) / float(rate)


def _env(n, rate, attack, decay_to_end=True, hold=0.0):
    t = _t(n, rate)
    e = np.minimum(1.0, t / max(attack, 1e-4))
    if decay_to_end:
        tail = np.clip((t - attack - hold) / max(1e-4, t[-1] - attack - hold if n else 1), 0, 1)
        e = e * (1 - tail) ** 2
    return e


def _sweep(n, rate, f0, f1, shape="sine", curve=1.0):
    t = _t(n, rate)
    dur = max(t[-1], 1e-4) if n else 1
    f = f0 + (f1 - f0) * (t / dur) ** curve
    phase = 2 * np.pi * np.cumsum(f) / rate
    return _wave(phase, shape)


def _wave(phase, shape):
    if shape == "sine":
        return np.sin(phase)
    if shape == "square":
        return np.sign(np.sin(phase)) * 0.6
    if shape == "saw":
        return (2 * ((phase / (2 * np.pi)) % 1.0) - 1) * 0.7
    if shape == "tri":
        return (2 * np.abs(2 * ((phase / (2 * np.pi)) % 1.0) - 1) - 1)
    raise ValueError(shape)


def _lowpass(x, cutoff, rate):
    """One-pole low-pass, cutoff in Hz (scalar or per sample)."""
    a = np.exp(-2 * np.pi * np.asarray(cutoff, dtype=float) / rate)
    if np.ndim(a) == 0:
        # a fixed cutoff: the filter's impulse response, cut where it has died
        a = float(a)
        k = max(1, min(len(x), int(math.log(1e-4) / math.log(max(a, 1e-9))) + 1))
        kernel = (1 - a) * a ** np.arange(k)
        return np.convolve(x, kernel)[: len(x)]
    y = np.empty_like(x)
    acc = 0.0
    for i in range(len(x)):
        acc = a[i] * acc + (1 - a[i]) * x[i]
        y[i] = acc
    return y


def _noise(n, rng):
    return rng.uniform(-1, 1, n)


def _normalise(x, peak):
    m = np.max(np.abs(x)) if len(x) else 0
    return x * (peak / m) if m > 0 else x


# ---- effects ---------------------------------------------------------------

# Peak level of each kind, mixed against each other: menus and pickups sit
# under the fight, explosions on top.
LEVELS = {"ui": 0.45, "pickup": 0.55, "shot": 0.5, "hit": 0.7, "hurt": 0.65, "explode": 0.85, "move": 0.4,
          "land": 0.6, "boss": 0.8, "charge": 0.5, "magic": 0.55}


def effect_kind(name):
    n = name.lower()
    for words, kind in ((("explode", "break_apart", "thunder", "die_big", "boss_explode"), "explode"),
                        (("cursor", "confirm", "pause"), "ui"),
                        (("pickup", "item", "catch"), "pickup"),
                        (("skill", "born"), "magic"),
                        (("hurt", "die", "knocked"), "hurt"),
                        (("melee_hit", "shot_hit", "blocked", "hit"), "hit"),
                        (("land",), "land"),
                        (("dash", "swing", "throw"), "move"),
                        (("charge",), "charge"),
                        (("fight_start", "entrance", "nest_open"), "boss"),
                        (("shot", "gun", "blt", "volley", "fire", "emitter", "ring", "burst"), "shot")):
        if any(w in n for w in words):
            return kind
    return "hit"


def effect_samples(name, seconds, rate=EFFECT_RATE):
    n = max(1, int(round(seconds * rate)))
    rng = _rng(name)
    kind = effect_kind(name)
    t = _t(n, rate)
    low = "boss" in name or "big" in name or "girl" not in name and "boy" not in name and rng.random() < 0.3
    if kind == "ui":
        f = {"cursor": 880, "confirm": 660, "pause": 520}.get(next((k for k in ("cursor", "confirm", "pause") if k in name), ""), 700)
        a = _sweep(n, rate, f, f, "square") * (t < 0.06)
        b = _sweep(n, rate, f * 1.5, f * 1.5, "square") * ((t >= 0.06) & (t < 0.14)) if "confirm" in name else 0
        x = (a + b) * _env(n, rate, 0.002)
    elif kind == "pickup":
        notes = [1.0, 1.26, 1.5, 2.0]
        base = 660 + 40 * rng.integers(0, 4)
        x = np.zeros(n)
        step = n // len(notes)
        for k, r in enumerate(notes):
            seg = slice(k * step, (k + 1) * step)
            x[seg] = _sweep(step, rate, base * r, base * r, "tri")[: len(x[seg])]
        x *= _env(n, rate, 0.003)
    elif kind == "magic":
        x = sum(_sweep(n, rate, 400 * (k + 1), 1200 * (k + 1), "sine") / (k + 1) for k in range(3))
        x += 0.2 * _noise(n, rng) * np.sin(np.pi * t / t[-1])
        x *= np.sin(np.pi * np.clip(t / t[-1], 0, 1))
    elif kind == "hurt":
        f0 = 520 if "girl" in name else 380
        x = _sweep(n, rate, f0, f0 * 0.45, "square", 0.7) * _env(n, rate, 0.004)
        if "die" in name or "knocked" in name:
            x = 0.7 * x + 0.4 * _lowpass(_noise(n, rng), 900, rate) * _env(n, rate, 0.002)
    elif kind == "hit":
        crack = _lowpass(_noise(n, rng), 3000, rate) * np.exp(-t * 40)
        body = _sweep(n, rate, 220, 90, "sine") * np.exp(-t * 25)
        x = crack + 0.8 * body
        if "blocked" in name:
            x += 0.5 * _sweep(n, rate, 1800, 1700, "sine") * np.exp(-t * 18)
    elif kind == "land":
        x = _sweep(n, rate, 140 if not low else 80, 40, "sine") * np.exp(-t * 18)
        x += 0.3 * _lowpass(_noise(n, rng), 500, rate) * np.exp(-t * 30)
    elif kind == "move":
        cutoff = np.linspace(600, 3500, n) if "dash" in name else np.linspace(2500, 700, n)
        x = _lowpass(_noise(n, rng), cutoff, rate) * np.sin(np.pi * np.clip(t / t[-1], 0, 1)) ** 1.5
    elif kind == "charge":
        x = _sweep(n, rate, 200, 900, "saw") * np.minimum(1, t / t[-1] * 1.5)
        x = _lowpass(x, 2500, rate)
    elif kind == "boss":
        x = _sweep(n, rate, 110, 70, "saw") + 0.6 * _sweep(n, rate, 165, 100, "saw")
        x = _lowpass(x + 0.4 * _noise(n, rng), 1200, rate) * _env(n, rate, 0.02, hold=0.05)
    elif kind == "explode":
        cutoff = np.linspace(2500 if not low else 1500, 200, n)
        x = _lowpass(_noise(n, rng), cutoff, rate) * np.exp(-t * (6 if low else 10))
        x += 0.5 * _sweep(n, rate, 90, 35, "sine") * np.exp(-t * 8)
    else:  # shot
        f0 = 1400 + 300 * rng.integers(0, 4)
        if "gun" in name or "volley" in name:
            x = _lowpass(_noise(n, rng), 4000, rate) * np.exp(-t * 30) + 0.5 * _sweep(n, rate, 300, 80, "square") * np.exp(-t * 20)
        else:
            x = _sweep(n, rate, f0, f0 * 0.25, "square", 0.6) * np.exp(-t * 14)
            x = _lowpass(x, 5000, rate)
    # a short fade in and out so no effect clicks
    ramp = max(1, int(0.003 * rate))
    x = np.asarray(x, dtype=float)
    x[:ramp] *= np.linspace(0, 1, ramp)
    x[-ramp:] *= np.linspace(1, 0, ramp)
    return _normalise(x, LEVELS[kind])


def effect_wav(name, seconds):
    return wav_bytes(effect_samples(name, seconds), EFFECT_RATE)


# ---- music -----------------------------------------------------------------

SCALES = {"minor": [0, 2, 3, 5, 7, 8, 10], "dorian": [0, 2, 3, 5, 7, 9, 10], "major": [0, 2, 4, 5, 7, 9, 11],
          "phrygian": [0, 1, 3, 5, 7, 8, 10]}
PROGRESSIONS = [[0, 5, 2, 6], [0, 3, 4, 0], [0, 6, 5, 4], [0, 2, 3, 4], [0, 5, 3, 4]]


def _character(name):
    """Mood of a track from its name: scale, tempo range and how busy."""
    if "title" in name or "ending" in name:
        return "major", (84, 100), 0.5
    if "boss" in name or "final" in name:
        return "phrygian", (140, 160), 1.0
    if "card" in name or "clear" in name:
        return "major", (110, 130), 0.7
    return ("minor", "dorian")[zlib.crc32(name.encode()) % 2], (112, 136), 0.8


def _note(freq, n, rate, shape, decay):
    t = _t(n, rate)
    x = _wave(2 * np.pi * freq * t, shape)
    env = np.minimum(1, t / 0.008) * np.exp(-t * decay)
    return x * env


def _kick(n, rate):
    t = _t(n, rate)
    return _sweep(n, rate, 130, 45, "sine", 0.5) * np.exp(-t * 18)


def _snare(n, rate, rng):
    t = _t(n, rate)
    return (_noise(n, rng) * 0.8 + 0.3 * np.sin(2 * np.pi * 190 * t)) * np.exp(-t * 22)


def _hat(n, rate, rng):
    t = _t(n, rate)
    x = _noise(n, rng)
    x = np.diff(x, prepend=0.0) * 0.5  # the hiss only
    return x * np.exp(-t * 60)


def _midi(m):
    return 440.0 * 2 ** ((m - 69) / 12.0)


def music_samples(name, seconds, loop=None, rate=MUSIC_RATE):
    """A track of exactly `seconds`: an intro up to the loop start, the loop
    body in whole bars up to the loop end, and after it the loop's beginning
    again, so a jump back at any point past the end is seamless."""
    rng = _rng(name)
    total = int(round(seconds * rate))
    scale_name, tempo_range, busy = _character(name)
    scale = SCALES[scale_name]
    root = 45 + int(rng.integers(0, 10))
    start, end = (loop if loop else (0.0, seconds))
    body = max(0.5, end - start)
    tempo = float(rng.uniform(*tempo_range))
    bar = 4 * 60.0 / tempo
    bars = max(1, int(round(body / bar)))
    bar = body / bars  # whole bars fill the loop exactly
    beat = bar / 4
    prog = PROGRESSIONS[int(rng.integers(0, len(PROGRESSIONS)))]
    # the melody: a motif of eight eighth-notes per bar, varied every bar
    motif = [int(v) for v in rng.integers(0, 7, 8)]
    rests = [bool(v) for v in rng.random(8) < (0.35 - 0.15 * busy)]
    out = np.zeros(total + rate)
    drums = np.random.default_rng(zlib.crc32((name + "/drums").encode()))

    def degree(d, octave=0):
        o, k = divmod(d, 7)
        return root + 12 * (o + octave) + scale[k]

    def render_bar(bar_index, at, intensity):
        """One bar at sample `at`; intensity 0..1 thins the intro."""
        chord = prog[bar_index % len(prog)]
        nb = int(bar * rate)
        nbeat = int(beat * rate)
        # pad: the chord's three notes, soft
        for d in (chord, chord + 2, chord + 4):
            x = _note(_midi(degree(d, 1)), nb, rate, "tri", 1.2) * 0.09
            out[at:at + nb] += x[: len(out[at:at + nb])]
        # bass on every beat, root and fifth
        for b in range(4):
            d = chord if b % 2 == 0 else chord + 4
            x = _note(_midi(degree(d, -1)), nbeat, rate, "saw", 6) * 0.22
            s = at + b * nbeat
            out[s:s + nbeat] += _lowpass(x, 700, rate)[: len(out[s:s + nbeat])]
        if intensity > 0.5:
            # the lead: the motif moved to the chord, one eighth at a time
            ne = nbeat // 2
            for k in range(8):
                if rests[(k + bar_index) % 8]:
                    continue
                d = chord + motif[k] + (2 if bar_index % 4 == 3 and k > 5 else 0)
                x = _note(_midi(degree(d, 1) + 12), ne, rate, "square", 5) * 0.07
                s = at + k * ne
                out[s:s + ne] += x[: len(out[s:s + ne])]
        # drums
        for b in range(4):
            s = at + b * nbeat
            if b in (0, 2) or (busy > 0.9 and b == 3):
                x = _kick(nbeat, rate) * 0.45 * intensity
                out[s:s + nbeat] += x[: len(out[s:s + nbeat])]
            if b in (1, 3) and intensity > 0.3:
                x = _snare(nbeat, rate, drums) * 0.18 * intensity
                out[s:s + nbeat] += x[: len(out[s:s + nbeat])]
            for h in range(2):
                hs = s + h * (nbeat // 2)
                x = _hat(nbeat // 2, rate, drums) * 0.08 * busy * intensity
                out[hs:hs + nbeat // 2] += x[: len(out[hs:hs + nbeat // 2])]

    # the intro: the chords alone, building up to the loop start
    s0, e0 = int(round(start * rate)), int(round(end * rate))
    if s0 > 0:
        ibar = int(bar * rate)
        k = 0
        at = s0 - ibar
        while at > -ibar:
            render_bar(k, max(0, at), 0.25)
            at -= ibar
            k += 1
    # the loop body
    for k in range(bars):
        render_bar(k, s0 + int(round(k * bar * rate)), 1.0)
    body_audio = out[s0:e0].copy()
    # after the loop end the body plays on from its start
    tail = total - e0
    if tail > 0:
        reps = body_audio if len(body_audio) >= tail else np.tile(body_audio, tail // max(1, len(body_audio)) + 1)
        out[e0:total] = reps[:tail]
    x = out[:total]
    if not loop:
        # one-shot tracks fade out at their end
        fade = min(total, int(1.5 * rate))
        x[-fade:] *= np.linspace(1, 0, fade)
    x = np.tanh(x * 1.3) * 0.8
    return x


def ogg_bytes(samples, rate, name):
    """Ogg Vorbis of the samples, through oggenc with a serial from the name."""
    serial = zlib.crc32(name.encode("utf-8")) & 0x7FFFFFFF
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.wav")
        dst = os.path.join(tmp, "out.ogg")
        with open(src, "wb") as f:
            f.write(wav_bytes(samples, rate))
        done = subprocess.run(["oggenc", "-Q", "-q", "2", "-s", str(serial), "-o", dst, src],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            raise RuntimeError("oggenc failed on %s: %s" % (name, done.stderr.decode(errors="replace").strip()))
        with open(dst, "rb") as f:
            return f.read()


def music_ogg(name, seconds, loop=None):
    return ogg_bytes(music_samples(name, seconds, loop), MUSIC_RATE, name)


def music_wav(name, seconds, loop=None):
    return wav_bytes(music_samples(name, seconds, loop), MUSIC_RATE)
