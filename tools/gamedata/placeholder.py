"""Generated placeholder art and sound for the game's data file.

Standard library only. Images are RGBA bytes, rows top to bottom, 4 bytes a
pixel. Nothing here is drawn by hand: every sprite, tile and sound is made
from its size, frame count and family, so the data file can be rebuilt at any
time from the manifest. Bad arguments raise ValueError with a message that
names the argument.
"""
import colorsys
import math
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "imagewriter"))
import imagewriter  # noqa: E402  (our standard-library PNG writer)

# Base fill colour of each sprite family.
FAMILY_COLOURS = {
    "player": (64, 128, 232),
    "enemy": (216, 56, 48),
    "boss": (152, 40, 168),
    "shot": (248, 208, 40),
    "effect": (248, 136, 32),
    "item": (48, 192, 88),
    "platform": (136, 104, 72),
    "hud": (40, 184, 200),
    "ui": (200, 200, 200),
    "mask": (232, 40, 200),
    "hit": (255, 80, 120),
    "tile": (104, 128, 80),
    "background": (40, 56, 88),
}

# Alpha of "mask" sprites: collision shapes are drawn see-through.
MASK_ALPHA = 128

# Digits 0-9 in a 3 x 5 pixel font: five rows of three bits, the high bit left.
DIGITS = (
    (0b111, 0b101, 0b101, 0b101, 0b111),
    (0b010, 0b110, 0b010, 0b010, 0b111),
    (0b111, 0b001, 0b111, 0b100, 0b111),
    (0b111, 0b001, 0b011, 0b001, 0b111),
    (0b101, 0b101, 0b111, 0b001, 0b001),
    (0b111, 0b100, 0b111, 0b001, 0b111),
    (0b111, 0b100, 0b111, 0b101, 0b111),
    (0b111, 0b001, 0b010, 0b010, 0b010),
    (0b111, 0b101, 0b111, 0b101, 0b111),
    (0b111, 0b101, 0b111, 0b001, 0b111),
)
DIGIT_W, DIGIT_H = 3, 5
# Largest scale of the frame number: big sprites keep a readable, not huge, label.
MAX_DIGIT_SCALE = 4

# Tile patterns, in turn after the empty tile 0.
TILE_PATTERNS = ("ground", "wall", "ledge", "background")


def _check_size(name, value, minimum=1):
    if isinstance(value, bool) or not isinstance(value, int) or value < minimum:
        raise ValueError("%s must be an integer >= %d, not %r" % (name, minimum, value))


def _family_colour(family, label):
    """The family's colour with a small hue and brightness shift taken from
    the label, so sprites of one family stay alike but neighbours differ."""
    if family not in FAMILY_COLOURS:
        raise ValueError("unknown sprite family %r (one of: %s)" % (family, ", ".join(sorted(FAMILY_COLOURS))))
    r, g, b = FAMILY_COLOURS[family]
    if not label:
        return (r, g, b)
    k = zlib.crc32(label.encode("utf-8"))
    h, s, v = colorsys.rgb_to_hsv(r / 255.0, g / 255.0, b / 255.0)
    h = (h + ((k % 9) - 4) * 0.012) % 1.0
    v = min(1.0, max(0.25, v + (((k >> 8) % 5) - 2) * 0.04))
    return tuple(int(round(c * 255)) for c in colorsys.hsv_to_rgb(h, s, v))


def _darker(colour):
    return tuple(c // 2 for c in colour)


def _ink(colour):
    """Black or white, whichever stands out on the colour."""
    r, g, b = colour
    return (0, 0, 0) if r * 299 + g * 587 + b * 114 >= 128000 else (255, 255, 255)


def _fill_rect(px, width, height, x0, y0, w, h, pixel, clip=None):
    """Fills a rectangle, clipped to the image (or to clip = (x0, y0, x1, y1),
    exclusive ends)."""
    cx0, cy0, cx1, cy1 = clip if clip is not None else (0, 0, width, height)
    xa, ya = max(x0, cx0), max(y0, cy0)
    xb, yb = min(x0 + w, cx1), min(y0 + h, cy1)
    if xa >= xb or ya >= yb:
        return
    run = pixel * (xb - xa)
    for y in range(ya, yb):
        start = (y * width + xa) * 4
        px[start:start + len(run)] = run


def _draw_number(px, width, height, number, pixel, clip, scale, x0, y0):
    for i, ch in enumerate(str(number)):
        glyph = DIGITS[ord(ch) - 48]
        gx = x0 + i * (DIGIT_W + 1) * scale
        for row, bits in enumerate(glyph):
            for col in range(DIGIT_W):
                if bits & (4 >> col):
                    _fill_rect(px, width, height, gx + col * scale, y0 + row * scale, scale, scale, pixel, clip)


def number_layout(width, height, number):
    """(scale, x, y) of the frame number drawn on a width x height sprite: the
    largest scale (up to MAX_DIGIT_SCALE) at which the number fits inside the
    outline with a pixel to spare on each side, else 1; centred, so a number
    too big for the sprite is cut at the outline."""
    text_w = len(str(number)) * (DIGIT_W + 1) - 1
    inner_w, inner_h = width - 2, height - 2
    scale = max(1, min(MAX_DIGIT_SCALE, (inner_w - 2) // text_w, (inner_h - 2) // DIGIT_H))
    x = 1 + (inner_w - text_w * scale) // 2
    y = 1 + (inner_h - DIGIT_H * scale) // 2
    return scale, x, y


def sprite_frames(width, height, frames, family, label=""):
    """Return one RGBA image (bytes, width * height * 4) per frame.

    Each frame is a flat colour chosen by `family` (shifted slightly by
    `label`, the object or sprite name, so neighbours differ) with a 1-pixel
    darker outline and the frame number drawn in a 3x5 digit font, scaled up
    when the sprite is large enough and clipped when it is too small.
    Sprites of the "mask" family are semi-transparent.
    """
    _check_size("width", width)
    _check_size("height", height)
    _check_size("frames", frames, 0)
    fill = _family_colour(family, label)
    alpha = MASK_ALPHA if family == "mask" else 255
    fill_px = bytes(fill + (alpha,))
    line_px = bytes(_darker(fill) + (alpha,))
    ink_px = bytes(_ink(fill) + (alpha,))
    base = bytearray(line_px * (width * height))
    _fill_rect(base, width, height, 1, 1, width - 2, height - 2, fill_px)
    inner = (1, 1, width - 1, height - 1)
    out = []
    for f in range(frames):
        px = bytearray(base)
        scale, x, y = number_layout(width, height, f)
        _draw_number(px, width, height, f, ink_px, inner, scale, x, y)
        out.append(bytes(px))
    return out


def _tile_colour(base, pattern, k):
    """A shade of the base colour for tile k of a pattern: every (pattern, k)
    below 256 gets its own colour."""
    lift = {"ground": 0, "wall": 40, "ledge": 80, "background": -30}[pattern]
    r, g, b = (min(255, max(0, c + lift)) for c in base)
    return ((r + (k % 16) * 8) % 256, (g + (k // 16 % 16) * 8) % 256, b)


def tile_image(tile_w, tile_h, columns, rows, family="tile"):
    """Return (width, height, rgba) of a tileset of columns x rows distinct
    tiles: tile 0 is empty (transparent), then ground, wall, ledge and
    background patterns in turn, each tile with its own shade and, where it
    fits, its number."""
    for name, value in (("tile_w", tile_w), ("tile_h", tile_h), ("columns", columns), ("rows", rows)):
        _check_size(name, value)
    base = _family_colour(family, "")
    width, height = tile_w * columns, tile_h * rows
    px = bytearray(width * height * 4)
    for t in range(1, columns * rows):
        pattern = TILE_PATTERNS[(t - 1) % len(TILE_PATTERNS)]
        colour = _tile_colour(base, pattern, (t - 1) // len(TILE_PATTERNS))
        solid = bytes(colour + (255,))
        dark = bytes(_darker(colour) + (255,))
        x0, y0 = (t % columns) * tile_w, (t // columns) * tile_h
        clip = (x0, y0, x0 + tile_w, y0 + tile_h)
        if pattern == "ground":
            # earth with a lighter top band
            _fill_rect(px, width, height, x0, y0, tile_w, tile_h, dark, clip)
            _fill_rect(px, width, height, x0, y0, tile_w, max(1, tile_h // 4), solid, clip)
        elif pattern == "wall":
            # bricks: rows of half-tile blocks, every other row offset
            _fill_rect(px, width, height, x0, y0, tile_w, tile_h, dark, clip)
            bh, bw = max(2, tile_h // 4), max(2, tile_w // 2)
            for row, by in enumerate(range(0, tile_h, bh)):
                shift = (bw // 2) if row % 2 else 0
                for bx in range(-shift, tile_w, bw):
                    _fill_rect(px, width, height, x0 + bx, y0 + by, bw - 1, bh - 1, solid, clip)
        elif pattern == "ledge":
            # a thin platform on the top quarter, open below
            th = max(1, tile_h // 4)
            _fill_rect(px, width, height, x0, y0, tile_w, th, solid, clip)
            _fill_rect(px, width, height, x0, y0 + th, tile_w, 1, dark, clip)
        else:
            # a dim checker for scenery behind the play field
            _fill_rect(px, width, height, x0, y0, tile_w, tile_h, dark, clip)
            step = max(1, min(tile_w, tile_h) // 4)
            for cy in range(0, tile_h, step):
                for cx in range((cy // step % 2) * step, tile_w, 2 * step):
                    _fill_rect(px, width, height, x0 + cx, y0 + cy, step, step, solid, clip)
        # the tile's number, small and centred, where it fits
        text_w = len(str(t)) * (DIGIT_W + 1) - 1
        if text_w <= tile_w - 2 and DIGIT_H <= tile_h - 2:
            _draw_number(px, width, height, t, bytes(_ink(colour) + (255,)), clip, 1,
                         x0 + (tile_w - text_w) // 2, y0 + (tile_h - DIGIT_H) // 2)
    return width, height, bytes(px)


def pack_pages(images, page_size=2048, padding=1):
    """Shelf-pack images, a list of (w, h, rgba), into texture pages.

    Returns (pages, placements): pages is a list of (w, h, rgba) and
    placements[i] = (page, x, y) is where image i starts. Images keep
    `padding` transparent pixels between them; an image larger than a page
    gets a page of its own, sized to it. Pages are cut down to the area that
    holds what was placed on them.
    """
    _check_size("page_size", page_size)
    _check_size("padding", padding, 0)
    for i, (w, h, rgba) in enumerate(images):
        _check_size("width of image %d" % i, w)
        _check_size("height of image %d" % i, h)
        if len(rgba) != w * h * 4:
            raise ValueError("image %d: %d bytes of pixels, %d x %d needs %d" % (i, len(rgba), w, h, w * h * 4))
    # Tallest first keeps shelves full; ties keep the given order.
    order = sorted(range(len(images)), key=lambda i: (-images[i][1], -images[i][0], i))
    placements = [None] * len(images)
    layouts = []  # per page: [used_w, used_h, list of image indices] or an oversized image
    shelf = None  # (page, shelf_y, shelf_h, next_x)
    for i in order:
        w, h, _ = images[i]
        if w > page_size or h > page_size:
            layouts.append([w, h, [i]])
            placements[i] = (len(layouts) - 1, 0, 0)
            continue
        placed = False
        if shelf is not None:
            page, sy, sh, nx = shelf
            if nx + w <= page_size and h <= sh:
                placements[i] = (page, nx, sy)
                shelf = (page, sy, sh, nx + w + padding)
                placed = True
            elif sy + sh + padding + h <= page_size:
                sy = sy + sh + padding
                placements[i] = (page, 0, sy)
                shelf = (page, sy, h, w + padding)
                placed = True
        if not placed:
            layouts.append([0, 0, []])
            page = len(layouts) - 1
            placements[i] = (page, 0, 0)
            shelf = (page, 0, h, w + padding)
        page, x, y = placements[i]
        lay = layouts[page]
        lay[0], lay[1] = max(lay[0], x + w), max(lay[1], y + h)
        lay[2].append(i)
    pages = []
    for page, (used_w, used_h, members) in enumerate(layouts):
        # Sized to its content: every texel beyond would be decoded, stored
        # and uploaded for nothing.
        pw, ph = used_w, used_h
        px = bytearray(pw * ph * 4)
        for i in members:
            w, h, rgba = images[i]
            _, x, y = placements[i]
            for row in range(h):
                start = ((y + row) * pw + x) * 4
                px[start:start + w * 4] = rgba[row * w * 4:(row + 1) * w * 4]
        pages.append((pw, ph, bytes(px)))
    return pages, placements


def png_bytes(w, h, rgba):
    """Return an 8-bit RGBA PNG (zlib-compressed) of the image."""
    _check_size("width", w)
    _check_size("height", h)
    if len(rgba) != w * h * 4:
        raise ValueError("%d bytes of pixels, %d x %d needs %d" % (len(rgba), w, h, w * h * 4))
    stride = w * 4
    rows = [rgba[y * stride:(y + 1) * stride] for y in range(h)]
    return imagewriter.png_bytes(w, h, 8, "rgba", rows)


def write_png(path, w, h, rgba):
    """Write an 8-bit RGBA PNG of the image to `path`."""
    data = png_bytes(w, h, rgba)
    with open(path, "wb") as f:
        f.write(data)


# Amplitude of the tone around the 8-bit midpoint 128: quiet placeholders.
TONE_AMPLITUDE = 24


def tone_wav(seconds, frequency=0.0, rate=8000):
    """Return a RIFF/WAVE file of 8-bit mono PCM lasting `seconds` (rounded
    to whole samples): silence when `frequency` is 0, else a quiet square
    tone at that frequency. 8000 samples a second is 8000 bytes a second, so
    a 100-second track is about 800 kB; pass a lower rate for long music."""
    if isinstance(seconds, bool) or not isinstance(seconds, (int, float)) or not math.isfinite(seconds) \
            or seconds < 0:
        raise ValueError("seconds must be a finite number >= 0, not %r" % (seconds,))
    if isinstance(frequency, bool) or not isinstance(frequency, (int, float)) or not math.isfinite(frequency) \
            or frequency < 0:
        raise ValueError("frequency must be a finite number >= 0, not %r" % (frequency,))
    _check_size("rate", rate)
    count = int(round(seconds * rate))
    if frequency == 0:
        data = b"\x80" * count
    else:
        hi, lo = 128 + TONE_AMPLITUDE, 128 - TONE_AMPLITUDE
        # half periods counted from the start: even ones high, odd ones low
        data = bytes(hi if int(i * 2 * frequency / rate) % 2 == 0 else lo for i in range(count))
    pad = b"\x00" if count % 2 else b""  # chunks are word-aligned
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate, 1, 8)  # PCM, mono, byte rate, block align, bits
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", count) + data + pad
    return b"RIFF" + struct.pack("<I", len(body)) + body
