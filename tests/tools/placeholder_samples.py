#!/usr/bin/env python3
"""Writes sample output of tools/gamedata/placeholder.py for Placeholder_test.

Usage: placeholder_samples.py MODULE_DIR REQUEST OUTDIR
Each request line is one case (fields separated by tabs):
  sprite NAME W H FRAMES FAMILY [LABEL]  -> NAME_<frame>.png for every frame
  tiles  NAME TW TH COLUMNS ROWS FAMILY  -> NAME.png
  pack   NAME PAGE_SIZE PADDING COUNT SEED BIG_W BIG_H
         -> NAME_<page>.png and NAME.layout: "index w h page x y" a line for
            COUNT images of seeded sizes 1-96 plus one BIG_W x BIG_H image;
            image i is filled with the colour (i % 256, i // 256, 200, 255)
  sizes  NAME PAGE_SIZE PADDING SPEC
         -> as pack, for the images SPEC lists: "WxH" or "WxH*N" items
            separated by commas, in that order
  art    NAME JSON                        -> NAME_<frame>.png for every frame
         of sprite_art on the JSON sprite entry
  wav    NAME SECONDS FREQUENCY RATE     -> NAME.wav
  error  NAME EXPRESSION                 -> NAME.error: "ValueError: <message>"
         or "no error" after evaluating the expression on the module
"""
import json
import os
import random
import sys


def main():
    module_dir, request, outdir = sys.argv[1:4]
    sys.dont_write_bytecode = True  # leave no caches in the source tree
    sys.path.insert(0, module_dir)
    import placeholder

    def out(name):
        return os.path.join(outdir, name)

    with open(request) as f:
        lines = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    for fields in lines:
        kind, name = fields[0], fields[1]
        if kind == "sprite":
            w, h, frames = int(fields[2]), int(fields[3]), int(fields[4])
            label = fields[6] if len(fields) > 6 else ""
            for i, px in enumerate(placeholder.sprite_frames(w, h, frames, fields[5], label)):
                placeholder.write_png(out("%s_%d.png" % (name, i)), w, h, px)
        elif kind == "art":
            entry = json.loads(fields[2])
            for i, px in enumerate(placeholder.sprite_art(entry)):
                placeholder.write_png(out("%s_%d.png" % (name, i)), entry["width"], entry["height"], px)
        elif kind == "tiles":
            w, h, px = placeholder.tile_image(int(fields[2]), int(fields[3]), int(fields[4]), int(fields[5]),
                                              fields[6])
            placeholder.write_png(out(name + ".png"), w, h, px)
        elif kind in ("pack", "sizes"):
            page_size, padding = int(fields[2]), int(fields[3])
            if kind == "pack":
                count, seed = int(fields[4]), int(fields[5])
                rnd = random.Random(seed)
                sizes = [(rnd.randint(1, 96), rnd.randint(1, 96)) for _ in range(count)]
                sizes.append((int(fields[6]), int(fields[7])))
            else:
                sizes = []
                for item in fields[4].split(","):
                    size, _, times = item.partition("*")
                    w, h = (int(v) for v in size.split("x"))
                    sizes.extend([(w, h)] * int(times or 1))
            images = [(w, h, bytes((i % 256, i // 256, 200, 255)) * (w * h)) for i, (w, h) in enumerate(sizes)]
            pages, placements = placeholder.pack_pages(images, page_size, padding)
            for p, (w, h, px) in enumerate(pages):
                placeholder.write_png(out("%s_%d.png" % (name, p)), w, h, px)
            with open(out(name + ".layout"), "w") as f:
                for i, ((w, h), (page, x, y)) in enumerate(zip(sizes, placements)):
                    f.write("%d %d %d %d %d %d\n" % (i, w, h, page, x, y))
        elif kind == "wav":
            data = placeholder.tone_wav(float(fields[2]), float(fields[3]), int(fields[4]))
            with open(out(name + ".wav"), "wb") as f:
                f.write(data)
        elif kind == "error":
            try:
                eval(fields[2], {"placeholder": placeholder})
                result = "no error"
            except ValueError as e:
                result = "ValueError: %s" % e
            with open(out(name + ".error"), "w") as f:
                f.write(result)
        else:
            raise SystemExit("unknown request kind " + kind)


if __name__ == "__main__":
    main()
