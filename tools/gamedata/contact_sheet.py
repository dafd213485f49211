"""Contact sheets of the generated art: every sprite's frames, one PNG per
family, at a scale that shows the pixels.

    contact_sheet.py <manifest dir> <out dir> [--scale N] [--debug-art]
"""
import json
import os
import sys

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import art  # noqa: E402
import placeholder  # noqa: E402

BACKDROP = (56, 60, 72, 255)


def sheet(entries, draw, scale, width=1200):
    rows, x, y, row_h = [], 4, 4, 0
    placed = []
    for e in entries:
        frames = draw(e)
        for f in frames:
            w, h = e["width"] * scale, e["height"] * scale
            if x + w + 4 > width:
                x, y, row_h = 4, y + row_h + 12, 0
            placed.append((x, y, e, f))
            x += w + 4
            row_h = max(row_h, h)
        x += 8
    img = Image.new("RGBA", (width, y + row_h + 16), BACKDROP)
    for x, y, e, f in placed:
        fr = Image.frombytes("RGBA", (e["width"], e["height"]), f).resize((e["width"] * scale, e["height"] * scale),
                                                                         Image.NEAREST)
        img.alpha_composite(fr, (x, y))
    return img


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    scale = 2
    if "--scale" in argv:
        scale = int(argv[argv.index("--scale") + 1])
        args.remove(str(scale))
    if len(args) != 2:
        sys.stderr.write(__doc__)
        return 2
    manifest, out = args
    os.makedirs(out, exist_ok=True)
    sprites = json.load(open(os.path.join(manifest, "sprites.json")))["sprites"]
    draw = placeholder.sprite_art if "--debug-art" in argv else art.sprite_art
    families = {}
    for s in sprites:
        if s["family"] in ("mask",) or s["name"].startswith("spr_unused"):
            continue
        families.setdefault(s["family"], []).append(s)
    for family, entries in sorted(families.items()):
        entries.sort(key=lambda e: e["name"])
        big = [e for e in entries if e["width"] > 200]
        small = [e for e in entries if e["width"] <= 200]
        if small:
            sheet(small, draw, scale).save(os.path.join(out, "sheet_%s.png" % family))
        if big:
            sheet(big, draw, 1).save(os.path.join(out, "sheet_%s_large.png" % family))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
