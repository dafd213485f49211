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
Frames drawn by their role (tools/gamedata/frame_roles.py), measured on the
pixels, against the sprite's standing frames (its idle, walk and guard
frames, the first of them the reference):
  death NAME FRAME DIFF DROP FADE GREY     DIFF the least mean difference
                                           from a standing frame (0-1), DROP
                                           how far the covered pixels' centre
                                           sank, in figure heights, FADE the
                                           fall of the covered pixels' mean
                                           alpha, GREY the share of the
                                           reference's saturation lost
  hurt NAME FRAME DIFF LIGHT SHIFT         LIGHT the rise in mean lightness
                                           (0-1), SHIFT the move of the
                                           centre towards the front (pixels)
  strike NAME ATTACK WINDUP STRIKE FW FS FR  the cover ahead of the body
                                           (alpha summed right of a line a
                                           third of the way from the origin
                                           to the front edge) of the attack's
                                           wind-up frame (or "-" and the
                                           reference's), of the strike and of
                                           the reference
  variant NAME FRAME FRAME DIST            two strike frames of different
                                           attack patterns: distance of their
                                           mean colours (0-255)
  codeframe NAME OBJECT STATE FRAME ROLE   every frame the game's state
                                           tables (GAME_STATES in the game's
                                           code) show for the object's sprite,
                                           with its role ("-" when no row of
                                           frame_roles names it)
  deathframe NAME FRAME ROLE               frames only death or hurt states
                                           show, with the role they are drawn
                                           by
  tableframe NAME FRAME SHOWN FRAMES       every frame a row names: 1 when
                                           some state of the code shows it;
                                           the sprite's frame count
"""
import glob
import json
import os
import re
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

    facts.extend(role_facts(art, sprites))
    facts.extend(code_facts(sprites, json.load(open(os.path.join(manifest, "objects.json")))["objects"],
                            os.path.dirname(os.path.abspath(manifest))))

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


def _measures(img):
    """Alpha, covered-pixel centre (x, y), mean lightness and mean colour of
    an RGBA frame (floats 0-1)."""
    a = img[:, :, 3]
    total = max(1e-9, a.sum())
    ys, xs = np.mgrid[0:img.shape[0], 0:img.shape[1]]
    cx, cy = (a * xs).sum() / total, (a * ys).sum() / total
    rgb = img[:, :, :3]
    light = (rgb.mean(axis=2) * a).sum() / total
    colour = (rgb * a[:, :, None]).sum(axis=(0, 1)) / total
    return a, cx, cy, light, colour


def _cover(img):
    """Mean alpha of the pixels a frame covers at all."""
    a = img[:, :, 3]
    return float(a[a > 0.05].mean()) if (a > 0.05).any() else 0.0


def _saturation(img):
    """Mean saturation of the covered pixels, weighted by alpha."""
    rgb, a = img[:, :, :3], img[:, :, 3]
    hi, lo = rgb.max(axis=2), rgb.min(axis=2)
    sat = np.where(hi > 1e-6, (hi - lo) / np.maximum(hi, 1e-6), 0.0)
    return float((sat * a).sum() / max(1e-9, a.sum()))


def _diff(p, q):
    """Mean difference of two frames, colour weighted by cover."""
    pa, qa = p[:, :, 3:], q[:, :, 3:]
    return float(np.abs(p[:, :, :3] * pa - q[:, :, :3] * qa).mean() + np.abs(pa - qa).mean()) / 2


def role_facts(art, sprites):
    import frame_roles
    out = []
    by_name = {s["name"]: s for s in sprites}
    for name in sorted(frame_roles.ROLES):
        e = by_name.get(name)
        if e is None:
            continue
        w, h = e["width"], e["height"]
        ox = e.get("xorigin", w // 2)
        frames = [np.frombuffer(f, np.uint8).reshape(h, w, 4).astype(float) / 255 for f in art.sprite_art(e)]
        roles = [frame_roles.role_of(name, k) for k in range(len(frames))]
        standing = [k for k, r in enumerate(roles) if r[4] is not None and r[0] in ("idle", "walk", "guard")]
        if not standing:
            continue
        ref = frames[standing[0]]
        _, rx, ry, rlight, rcolour = _measures(ref)
        ra = ref[:, :, 3]
        cols = np.nonzero(ra.max(axis=0) > 0.25)[0]
        rows = np.nonzero(ra.max(axis=1) > 0.25)[0]
        tall = max(1, rows[-1] - rows[0] + 1)
        line = int(ox + (cols[-1] - ox) / 3.0) if cols[-1] > ox else ox

        def front(img):
            return float(img[:, line:, 3].sum())

        variants = {}
        for k, (role, attack, variant, pos, count) in enumerate(roles):
            if count is None:
                continue
            img = frames[k]
            diff = min(_diff(img, frames[j]) for j in standing)
            _, cx, cy, light, colour = _measures(img)
            if role == "death":
                out.append("death\t%s\t%d\t%.4f\t%.4f\t%.4f\t%.4f" % (
                    name, k, diff, (cy - ry) / tall, _cover(ref) - _cover(img), 1 - _saturation(img) / max(1e-9, _saturation(ref))))
            elif role == "hurt":
                out.append("hurt\t%s\t%d\t%.4f\t%.4f\t%.4f" % (name, k, diff, light - rlight, cx - rx))
            elif role == "strike":
                windups = [j for j, r in enumerate(roles) if r[0] == "windup" and r[1] == attack and r[4] is not None]
                before = [j for j in windups if j < k] or windups
                wf = before[-1] if before else None
                fw = front(frames[wf]) if wf is not None else front(ref)
                out.append("strike\t%s\t%s\t%s\t%d\t%.2f\t%.2f\t%.2f" % (
                    name, attack, "-" if wf is None else str(wf), k, fw, front(img), front(ref)))
                variants.setdefault(variant, (k, colour))
        keys = sorted(variants)
        for i, va in enumerate(keys):
            for vb in keys[i + 1:]:
                (fa, ca), (fb, cb) = variants[va], variants[vb]
                out.append("variant\t%s\t%d\t%d\t%.2f" % (name, fa, fb, float(np.linalg.norm(ca - cb)) * 255))
    return out


def code_facts(sprites, objects, game_dir):
    """The frames the game's state tables show, read from its code."""
    import frame_roles
    sprite_names = {s["index"]: s["name"] for s in sprites}
    frame_counts = {s["name"]: s["frames"] for s in sprites}
    sprite_of = {o["name"]: sprite_names.get(o.get("sprite")) for o in objects}
    block = re.compile(r'GAME_STATES\(twl_Object_(\w+)_Other_\d+,\s*"\w+"\)\s*\{(.*?)\n\};', re.S)
    row = re.compile(r'\{"(\w+)",\s*\d+,\s*\{([\d,\s]*)\}')
    shown = {}
    out = []
    for path in sorted(glob.glob(os.path.join(game_dir, "**", "*.cpp"), recursive=True)):
        text = open(path, encoding="utf-8").read()
        for obj, body in block.findall(text):
            name = sprite_of.get(obj)
            if name is None or name not in frame_counts or not name.startswith("spr_enemy"):
                continue
            for state, numbers in row.findall(body):
                for f in sorted({int(n) for n in numbers.replace(" ", "").split(",") if n}):
                    shown.setdefault(name, {}).setdefault(f, set()).add(state)
                    role = frame_roles.role_of(name, f)
                    out.append("codeframe\t%s\t%s\t%s\t%d\t%s" % (name, obj, state, f,
                                                                   role[0] if role[4] is not None else "-"))
    for name, frames in sorted(shown.items()):
        for f, states in sorted(frames.items()):
            if all(st.startswith("die") or st.startswith("hurt") for st in states):
                role = frame_roles.role_of(name, f)
                out.append("deathframe\t%s\t%d\t%s" % (name, f, role[0] if role[4] is not None else "-"))
    for name in sorted(frame_roles.ROLES):
        for r in frame_roles.ROLES[name]:
            for f in r[0]:
                out.append("tableframe\t%s\t%d\t%d\t%d" % (name, f, 1 if f in shown.get(name, {}) else 0,
                                                             frame_counts.get(name, 0)))
    return out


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
