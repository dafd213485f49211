#!/usr/bin/env python3
"""Facts about the game's generated art and sound for GameArt_test.

Usage: art_checks.py GAMEDATA_DIR MANIFEST_DIR ZWRITE BUILT_DATA OUTDIR

Writes the data file anew into OUTDIR/run (gamedata.py), then, one fact a
line, "key<TAB>value...":
  sprite NAME W H FRAMES DRAWN SIZES_OK    what sprite_art drew for each entry
  numbered NAME                            an entry whose frames went through
                                           the numbered-box (debug) drawing
  same FAMILY NAME NAME                    two sprites of one family whose
                                           first frames are the same pixels
  sound NAME KIND SECONDS SAMPLES RATE     decoded length of each sound
  seam NAME START END ERROR CONTROL        looping tracks: how far the audio
                                           after the loop end is from the loop
                                           start (RMS of the difference over
                                           RMS of the signal, first 0.5 s),
                                           and the same from audio 0.37 s on
  identical 0|1                            the new data file has the bytes of
                                           the build's
"""
import json
import os
import subprocess
import sys
import wave

import numpy as np


def main():
    gamedata_dir, manifest, zwrite, built, outdir = sys.argv[1:6]
    sys.dont_write_bytecode = True
    sys.path.insert(0, gamedata_dir)
    import art
    import placeholder

    facts = []
    sprites = json.load(open(os.path.join(manifest, "sprites.json")))["sprites"]

    numbered = set()
    real_frames, real_number = placeholder.sprite_frames, placeholder._draw_number
    current = [None]

    def spy_frames(*a, **k):
        numbered.add(current[0])
        return real_frames(*a, **k)

    def spy_number(*a, **k):
        numbered.add(current[0])
        return real_number(*a, **k)

    placeholder.sprite_frames, placeholder._draw_number = spy_frames, spy_number
    first = {}
    for s in sprites:
        current[0] = s["name"]
        frames = art.sprite_art(s)
        ok = all(len(f) == s["width"] * s["height"] * 4 for f in frames)
        facts.append("sprite\t%s\t%d\t%d\t%d\t%d\t%d" % (s["name"], s["width"], s["height"], s["frames"], len(frames),
                                                        1 if ok else 0))
        if frames and s["family"] != "mask" and not s["name"].startswith("spr_unused"):
            first.setdefault((s["family"], frames[0]), []).append(s["name"])
    placeholder.sprite_frames, placeholder._draw_number = real_frames, real_number
    for name in sorted(numbered):
        facts.append("numbered\t%s" % name)
    for (family, _), names in sorted(first.items(), key=lambda kv: kv[1]):
        for other in names[1:]:
            facts.append("same\t%s\t%s\t%s" % (family, names[0], other))

    run = os.path.join(outdir, "run")
    os.makedirs(run, exist_ok=True)
    done = subprocess.run([sys.executable, os.path.join(gamedata_dir, "gamedata.py"), manifest, run, "--zwrite", zwrite])
    if done.returncode != 0:
        facts.append("gamedata_failed\t%d" % done.returncode)
    else:
        with open(os.path.join(run, "data.win"), "rb") as a, open(built, "rb") as b:
            facts.append("identical\t%d" % (1 if a.read() == b.read() else 0))
        facts.extend(sound_facts(manifest, os.path.join(run, "gamedata", "data.json"), outdir))
    with open(os.path.join(outdir, "facts.txt"), "w") as f:
        f.write("\n".join(facts) + "\n")
    return 0


def decode(data, kind, outdir, name):
    """Samples (float) and rate of a sound's data: WAVE as it is, Ogg (by its
    magic) through oggdec."""
    ogg = data[:4] == b"OggS"
    path = os.path.join(outdir, name + (".ogg" if ogg else ".wav"))
    with open(path, "wb") as f:
        f.write(data)
    if ogg:
        wav = path[:-4] + ".wav"
        subprocess.run(["oggdec", "-Q", "-o", wav, path], check=True)
        path = wav
    with wave.open(path) as w:
        rate, n = w.getframerate(), w.getnframes()
        pcm = np.frombuffer(w.readframes(n), dtype="<i2").astype(float) / 32768.0
        if w.getnchannels() > 1:
            pcm = pcm.reshape(-1, w.getnchannels())[:, 0]
    return pcm, rate


def sound_facts(manifest, data_json, outdir):
    sounds = sorted(json.load(open(os.path.join(manifest, "sounds.json")))["sounds"], key=lambda s: s["index"])
    chunks = {c["tag"]: c["items"] for c in json.load(open(data_json))["chunks"]}
    blobs = [bytes.fromhex(i["hex"]) for i in chunks["AUDO"] if "hex" in i]
    out = []
    for n, s in enumerate(sounds):
        pcm, rate = decode(blobs[n], s["kind"], outdir, s["name"])
        out.append("sound\t%s\t%s\t%r\t%d\t%d" % (s["name"], s["kind"], s["seconds"], len(pcm), rate))
        if s.get("loop"):
            start, end = s["loop"]
            a, b = int(round(start * rate)), int(round(end * rate))
            k = min(int(0.5 * rate), len(pcm) - b)
            ref = pcm[a:a + k]
            err = np.sqrt(np.mean((pcm[b:b + k] - ref) ** 2)) / max(1e-9, np.sqrt(np.mean(ref ** 2)))
            # the same measure against audio a beat away from the start: what
            # a jump to the wrong place would sound like
            c = a + int(0.37 * rate)
            ctl = np.sqrt(np.mean((pcm[c:c + k] - ref) ** 2)) / max(1e-9, np.sqrt(np.mean(ref ** 2)))
            out.append("seam\t%s\t%r\t%r\t%.4f\t%.4f" % (s["name"], start, end, err, ctl))
    return out


if __name__ == "__main__":
    sys.exit(main())
