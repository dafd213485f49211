#!/usr/bin/env python3
"""Writes test images from a JSON manifest, with only the standard library.

For every entry it writes the image and "<name>.rgba": the pixels a decoder
must produce (u32 width, u32 height, little endian, then red, green, blue,
alpha bytes, rows top to bottom). Formats:
  png   colour "palette" (optional tRNS), "grey", "grey_alpha", "rgb", "rgba";
        depth 1/2/4/8 (palette, grey), 8 or 16 (the others)
  jpeg  a PPM or PGM that cjpeg (--cjpeg PATH) turns into "<name>.jpg";
        options quality, progressive
  gif   "<name>.gif" with a global colour table and an optional transparent
        index (codes of fixed width, a clear code before the table fills)
  fioq, 2zoq, raw  our texture blobs (2zoq packed with the bz2 module)
Usage: imagewriter.py MANIFEST OUTDIR [--cjpeg PATH] [--only small]
"""
import bz2
import json
import os
import struct
import subprocess
import sys
import zlib


# ---- patterns: (x, y, w, h, c) -> sample in 0..maxv for channel c ----

def pattern_value(name, x, y, w, h, c, maxv):
    if name == "gradient":
        return ((x * 37 + y * 91 + c * 59) * (maxv // 255 if maxv > 255 else 1) + (x * 7 + c) % 3) % (maxv + 1)
    if name == "checker":
        return maxv if ((x // 2 + y // 2 + c) % 2) == 0 else (maxv // 3 + c) % (maxv + 1)
    if name == "blocks8":
        # flat 8 x 8 blocks: exact under JPEG at quality 100
        return ((x // 8) * 40 + (y // 8) * 70 + c * 20 + 16) % 240
    if name == "smooth":
        return min(maxv, (x * 255 // max(1, w - 1) * (3 - c) + y * 255 // max(1, h - 1) * c) // 3)
    if name == "index":
        return (x + 2 * y) % (maxv + 1)
    raise SystemExit("unknown pattern " + name)


def channels_of(colour):
    return {"grey": 1, "grey_alpha": 2, "rgb": 3, "rgba": 4, "palette": 1}[colour]


def make_palette(count):
    return [((i * 67 + 13) % 256, (i * 151 + 7) % 256, (i * 29 + 200) % 256) for i in range(count)]


def palette_alpha(count):
    return [max(0, 255 - 61 * i) for i in range(min(count, 5))]


# ---- PNG ----

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def pack_row(samples, depth):
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out = bytearray()
    per = 8 // depth
    for i in range(0, len(samples), per):
        byte = 0
        for k in range(per):
            s = samples[i + k] if i + k < len(samples) else 0
            byte |= s << (8 - depth * (k + 1))
        out.append(byte)
    return bytes(out)


def png_bytes(width, height, depth, colour, rows, palette=None, trns=None):
    ctype = {"grey": 0, "rgb": 2, "palette": 3, "grey_alpha": 4, "rgba": 6}[colour]
    raw = b"".join(b"\x00" + pack_row(r, depth) for r in rows)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, ctype, 0, 0, 0))
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(p) for p in palette))
    if trns is not None:
        out += chunk(b"tRNS", bytes(trns))
    data = zlib.compress(raw, 6)
    # two IDAT chunks when there is enough data, as encoders often write
    half = len(data) // 2 if len(data) > 64 else len(data)
    out += chunk(b"IDAT", data[:half])
    if half < len(data):
        out += chunk(b"IDAT", data[half:])
    return out + chunk(b"IEND", b"")


def write_expected(path, width, height, rgba):
    with open(path, "wb") as f:
        f.write(struct.pack("<II", width, height))
        f.write(bytes(rgba))


def png_entry(e, outdir):
    w, h, depth, colour = e["width"], e["height"], e.get("depth", 8), e["color"]
    pattern = e.get("pattern", "gradient")
    maxv = (1 << depth) - 1
    n = channels_of(colour)
    palette = trns = None
    if colour == "palette":
        palette = make_palette(min(1 << depth, e.get("palette_size", 1 << depth)))
        maxv = len(palette) - 1
        pattern = "index"
        if e.get("trns"):
            trns = palette_alpha(len(palette))
    rows, expected = [], bytearray()
    for y in range(h):
        row = []
        for x in range(w):
            s = [pattern_value(pattern, x, y, w, h, c, maxv) for c in range(n)]
            row.extend(s)
            to8 = (lambda v: v >> 8) if depth == 16 else (lambda v: v * 255 // maxv if depth < 8 else v)
            if colour == "palette":
                r, g, b = palette[s[0]]
                a = trns[s[0]] if trns is not None and s[0] < len(trns) else 255
                expected += bytes((r, g, b, a))
            elif colour == "grey":
                v = to8(s[0])
                expected += bytes((v, v, v, 255))
            elif colour == "grey_alpha":
                v = to8(s[0])
                expected += bytes((v, v, v, to8(s[1])))
            elif colour == "rgb":
                expected += bytes((to8(s[0]), to8(s[1]), to8(s[2]), 255))
            else:
                expected += bytes(to8(v) for v in s)
        rows.append(row)
    with open(os.path.join(outdir, e["name"] + ".png"), "wb") as f:
        f.write(png_bytes(w, h, depth, colour, rows, palette, trns))
    write_expected(os.path.join(outdir, e["name"] + ".rgba"), w, h, expected)


# ---- the texture page: sprites on a transparent background ----

def page_pixels(w, h):
    px = bytearray(w * h * 4)
    seed = 12345

    def rnd(n):
        nonlocal seed
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        return seed % n

    # gradient panels
    for k in range(24):
        pw, ph = 64 + rnd(192), 64 + rnd(192)
        px0, py0 = rnd(w - pw), rnd(h - ph)
        c0 = (rnd(256), rnd(256), rnd(256))
        for y in range(ph):
            row = bytearray()
            for x in range(pw):
                t = x * 255 // pw
                row += bytes(((c0[0] + t) & 255, (c0[1] + y) & 255, (c0[2] * (255 - t)) // 255, 255))
            start = ((py0 + y) * w + px0) * 4
            px[start:start + pw * 4] = row
    # round sprites with soft edges
    for k in range(160):
        r = 8 + rnd(40)
        cx, cy = r + rnd(w - 2 * r), r + rnd(h - 2 * r)
        col = (rnd(256), rnd(256), rnd(256))
        for y in range(-r, r):
            for x in range(-r, r):
                d2 = x * x + y * y
                if d2 >= r * r:
                    continue
                a = min(255, (r * r - d2) * 512 // (r * r))
                i = ((cy + y) * w + cx + x) * 4
                px[i:i + 4] = bytes((col[0], (col[1] + y) & 255, (col[2] + x) & 255, a))
    return px


def page_entry(e, outdir, cjpeg):
    w, h = e["width"], e["height"]
    px = page_pixels(w, h)
    rows = [px[y * w * 4:(y + 1) * w * 4] for y in range(h)]
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
    with open(os.path.join(outdir, e["name"] + ".png"), "wb") as f:
        f.write(data)
    write_expected(os.path.join(outdir, e["name"] + ".rgba"), w, h, px)
    if cjpeg:
        ppm = os.path.join(outdir, e["name"] + ".ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (w, h))
            rgb = bytearray(w * h * 3)
            rgb[0::3] = px[0::4]
            rgb[1::3] = px[1::4]
            rgb[2::3] = px[2::4]
            f.write(rgb)
        run_cjpeg(cjpeg, ppm, os.path.join(outdir, e["name"] + ".jpg"), 90, False)


# ---- JPEG sources ----

def run_cjpeg(cjpeg, source, target, quality, progressive):
    args = [cjpeg, "-quality", str(quality)]
    if progressive:
        args.append("-progressive")
    args += ["-outfile", target, source]
    subprocess.run(args, check=True)


def jpeg_entry(e, outdir, cjpeg):
    w, h, colour = e["width"], e["height"], e["color"]
    pattern = e.get("pattern", "smooth")
    n = 1 if colour == "grey" else 3
    body, expected = bytearray(), bytearray()
    for y in range(h):
        for x in range(w):
            s = [pattern_value(pattern, x, y, w, h, c, 255) for c in range(n)]
            body += bytes(s)
            expected += bytes((s[0], s[0], s[0], 255) if n == 1 else (s[0], s[1], s[2], 255))
    source = os.path.join(outdir, e["name"] + (".pgm" if n == 1 else ".ppm"))
    with open(source, "wb") as f:
        f.write((b"P5" if n == 1 else b"P6") + b"\n%d %d\n255\n" % (w, h) + bytes(body))
    write_expected(os.path.join(outdir, e["name"] + ".rgba"), w, h, expected)
    if cjpeg:
        run_cjpeg(cjpeg, source, os.path.join(outdir, e["name"] + ".jpg"), e.get("quality", 90),
                  e.get("progressive", False))


# ---- GIF ----

def gif_lzw(indices, min_code):
    """LZW codes of fixed width min_code + 1: a clear code before the table
    would grow, so every code is a literal."""
    clear, end = 1 << min_code, (1 << min_code) + 1
    width = min_code + 1
    limit = (1 << width) - (1 << min_code) - 4  # literals well before the table needs a wider code
    codes = [clear]
    since = 0
    for v in indices:
        if since == limit:
            codes.append(clear)
            since = 0
        codes.append(v)
        since += 1
    codes.append(end)
    out, acc, bits = bytearray(), 0, 0
    for c in codes:
        acc |= c << bits
        bits += width
        while bits >= 8:
            out.append(acc & 255)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 255)
    blocks = bytearray()
    for i in range(0, len(out), 255):
        part = out[i:i + 255]
        blocks += bytes((len(part),)) + part
    return bytes((min_code,)) + bytes(blocks) + b"\x00"


def gif_entry(e, outdir):
    w, h = e["width"], e["height"]
    palette = make_palette(16)
    transparent = e.get("transparent", -1)
    indices = [pattern_value("index", x, y, w, h, 0, 15) for y in range(h) for x in range(w)]
    data = b"GIF89a" + struct.pack("<HHBBB", w, h, 0x80 | 0x03, 0, 0)
    data += b"".join(bytes(p) for p in palette)
    if transparent >= 0:
        data += b"\x21\xF9\x04" + bytes((1, 0, 0, transparent)) + b"\x00"
    data += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0) + gif_lzw(indices, 4) + b"\x3B"
    with open(os.path.join(outdir, e["name"] + ".gif"), "wb") as f:
        f.write(data)
    expected = bytearray()
    for v in indices:
        expected += bytes(palette[v]) + bytes((0 if v == transparent else 255,))
    # the expected pixels are without bleed
    write_expected(os.path.join(outdir, e["name"] + ".rgba"), w, h, expected)


# ---- our blobs ----

def qoi_ops(px, w, h):
    """A plain encoder: set-channels for every change, short runs of repeats."""
    out = bytearray(b"fioq" + struct.pack("<HHI", w, h, 0))
    cur = [0, 0, 0, 255]
    run = 0
    for i in range(w * h):
        p = list(px[i * 4:i * 4 + 4])
        if p == cur:
            run += 1
            if run == 32:
                out.append(0x40 | 31)
                run = 0
            continue
        if run:
            out.append(0x40 | (run - 1))
            run = 0
        mask = sum(8 >> c for c in range(4) if p[c] != cur[c])
        out.append(0xF0 | mask)
        out += bytes(p[c] for c in range(4) if mask & (8 >> c))
        cur = p
    if run:
        out.append(0x40 | (run - 1))
    return bytes(out)


def blob_entry(e, outdir):
    w, h = e["width"], e["height"]
    px = bytearray()
    for y in range(h):
        for x in range(w):
            px += bytes(pattern_value("checker", x, y, w, h, c, 255) if c < 3 else 255 for c in range(4))
    kind = e["format"]
    if kind == "raw":
        data = b"RAW " + struct.pack("<III", w, h, 0) + bytes(px)
    else:
        data = qoi_ops(px, w, h)
        if kind == "2zoq":
            data = b"2zoq" + struct.pack("<HHI", w, h, len(data)) + bz2.compress(data)
    with open(os.path.join(outdir, e["name"] + "." + kind), "wb") as f:
        f.write(data)
    write_expected(os.path.join(outdir, e["name"] + ".rgba"), w, h, px)


def main():
    args = sys.argv[1:]
    cjpeg, only_small = None, False
    if "--cjpeg" in args:
        i = args.index("--cjpeg")
        cjpeg = args[i + 1]
        del args[i:i + 2]
    if "--only" in args:
        i = args.index("--only")
        only_small = args[i + 1] == "small"
        del args[i:i + 2]
    if len(args) != 2:
        raise SystemExit(__doc__)
    manifest, outdir = args
    os.makedirs(outdir, exist_ok=True)
    with open(manifest) as f:
        entries = json.load(f)["images"]
    for e in entries:
        if only_small and e["width"] * e["height"] > 65536:
            continue
        kind = e["format"]
        if kind == "png" and e.get("pattern") == "page":
            page_entry(e, outdir, cjpeg)
        elif kind == "png":
            png_entry(e, outdir)
        elif kind == "jpeg":
            jpeg_entry(e, outdir, cjpeg)
        elif kind == "gif":
            gif_entry(e, outdir)
        elif kind in ("fioq", "2zoq", "raw"):
            blob_entry(e, outdir)
        else:
            raise SystemExit("unknown format " + kind)


if __name__ == "__main__":
    main()
