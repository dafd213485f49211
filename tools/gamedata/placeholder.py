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


def _skyline_pack(sizes, order, width, height, padding):
    """Place images of `sizes` ((w, h) each), in `order`, on one page of at
    most width x height by the skyline rule: each goes where its top edge is
    lowest, then leftmost. Returns {index: (x, y)} for the ones that fitted
    (every one, unless `order` runs out of room) and the order of those that
    did not."""
    # The skyline: (x, y, w) segments left to right; each image takes
    # `padding` more on its right and below, so the next one keeps clear.
    sky = [(0, 0, width + padding)]
    placed, left = {}, []
    for i in order:
        w, h = sizes[i]
        ww = w + padding
        best = None  # (top, x, segment)
        for s in range(len(sky)):
            x = sky[s][0]
            if x + ww > width + padding:
                break
            y, j, covered = 0, s, 0
            while covered < ww:
                y = max(y, sky[j][1])
                covered += sky[j][2]
                j += 1
            if y + h <= height and (best is None or (y + h, x) < (best[0], best[1])):
                best = (y + h, x, s)
        if best is None:
            left.append(i)
            continue
        x, y = best[1], best[0] - h
        placed[i] = (x, y)
        top = y + h + padding
        rebuilt = []
        for sx, sy, sw in sky:
            if sx + sw <= x or sx >= x + ww:
                rebuilt.append((sx, sy, sw))
                continue
            if sx < x:
                rebuilt.append((sx, sy, x - sx))
            if sx + sw > x + ww:
                rebuilt.append((x + ww, sy, sx + sw - x - ww))
        rebuilt.append((x, top, ww))
        rebuilt.sort()
        sky = []
        for seg in rebuilt:
            if sky and sky[-1][1] == seg[1] and sky[-1][0] + sky[-1][2] == seg[0]:
                sky[-1] = (sky[-1][0], seg[1], sky[-1][2] + seg[2])
            else:
                sky.append(seg)
    return placed, left


def _extent(sizes, placed):
    """Width and height of the area the placed images cover."""
    return (max(x + sizes[i][0] for i, (x, _) in placed.items()),
            max(y + sizes[i][1] for i, (_, y) in placed.items()))


def pack_pages(images, page_size=2048, padding=1):
    """Pack images, a list of (w, h, rgba), into texture pages.

    Returns (pages, placements): pages is a list of (w, h, rgba) and
    placements[i] = (page, x, y) is where image i starts. Images keep
    `padding` transparent pixels between them; an image larger than a page
    gets a page of its own, sized to it. The others fill pages of at most
    page_size x page_size in turn (tallest first, each at its lowest, then
    leftmost, free place), and each page is then laid out again at the width
    that gives it the smallest area, and cut down to what it holds: every
    texel beyond would be decoded, stored and uploaded for nothing.
    """
    _check_size("page_size", page_size)
    _check_size("padding", padding, 0)
    for i, (w, h, rgba) in enumerate(images):
        _check_size("width of image %d" % i, w)
        _check_size("height of image %d" % i, h)
        if len(rgba) != w * h * 4:
            raise ValueError("image %d: %d bytes of pixels, %d x %d needs %d" % (i, len(rgba), w, h, w * h * 4))
    sizes = [(w, h) for w, h, _ in images]
    # Tallest first keeps the skyline flat; ties keep the given order.
    order = sorted(range(len(images)), key=lambda i: (-sizes[i][1], -sizes[i][0], i))
    placements = [None] * len(images)
    layouts = []  # per page: (used_w, used_h, {index: (x, y)})
    pending = []
    for i in order:
        w, h = sizes[i]
        if w > page_size or h > page_size:
            layouts.append((w, h, {i: (0, 0)}))
        else:
            pending.append(i)
    while pending:
        placed, pending = _skyline_pack(sizes, pending, page_size, page_size, padding)
        # Narrower layouts of the same images, in a coarse then a fine
        # sweep of widths; the smallest area wins, then the squarer page.
        best_w, best_h = _extent(sizes, placed)
        best = (best_w * best_h, max(best_w, best_h), page_size)
        members = [i for i in order if i in placed]
        need = sum((sizes[i][0] + padding) * (sizes[i][1] + padding) for i in members)
        narrowest = max(max(sizes[i][0] for i in members), min(page_size, math.isqrt(need)))
        step = max(1, (page_size - narrowest) // 32)
        tried = set()

        def sweep(widths):
            nonlocal best, placed
            for width in widths:
                if width in tried or not narrowest <= width < page_size:
                    continue
                tried.add(width)
                trial, rest = _skyline_pack(sizes, members, width, page_size, padding)
                if rest:
                    continue
                tw, th = _extent(sizes, trial)
                key = (tw * th, max(tw, th), width)
                if key < best:
                    best, placed = key, trial

        sweep(range(narrowest, page_size, step))
        centre = best[2]
        sweep(range(centre - step + 1, centre + step, max(1, step // 4)))
        layouts.append(_extent(sizes, placed) + (placed,))
    pages = []
    for page, (pw, ph, placed) in enumerate(layouts):
        px = bytearray(pw * ph * 4)
        for i, (x, y) in placed.items():
            placements[i] = (page, x, y)
            w, h, rgba = images[i]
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


# ---- looks: placeholder art a player can read ----
#
# sprite_art(entry) picks a look from the sprite's family and name. Characters
# are figures as wide as their collision body, facing right (image_xscale -1
# mirrors them), with a blade, chain or thrown item on their attack frames;
# enemies, bosses and shots carry a mark on their right side; hitboxes are
# see-through hatching; slashes are arcs; the HUD cells are full or empty at a
# glance. Every other sprite keeps the numbered box of sprite_frames.

# Body colours of the two characters, far apart so two players tell them apart.
CHARACTER_COLOURS = {
    "spr_boy": (56, 120, 240),
    "spr_girl": (240, 104, 168),
}
# Width of a character's body: its collision body's (12) plus the nose.
BODY_HALF = 6

# The character sprite's frame layout: (posture, action, phase) per frame.
# Postures: born, stand, walk, squat, jump, rush, hang, climb, hurt, lie,
# skill. Actions: None, "sword", "hook" (with a direction), "cast".
def _character_layout():
    f = {}
    for k in range(4):
        f[k] = ("born", None, k)
    f[4] = ("stand", None, 0)
    for k, i in enumerate((5, 6, 7)):
        f[i] = ("walk", None, k)
    f[8] = ("squat", None, 0)
    f[9] = ("jump", None, 0)
    f[10], f[11] = ("rush", None, 0), ("rush", None, 1)
    for i in (12, 13, 14, 15):
        f[i] = ("hang", None, i - 12)
    f[16] = ("hurt", None, 0)
    f[17], f[18] = ("lie", None, 0), ("lie", None, 1)
    for base, posture in ((19, "stand"), (22, "squat"), (25, "jump"), (28, "hang"), (61, "climb")):
        for k in range(3 if base != 61 else 2):
            f[base + k] = (posture, "sword", k if base != 61 else k + 1)
    f[31] = ("stand", "hook", "wind")
    f[32], f[33], f[34] = ("stand", "hook", "fwd"), ("stand", "hook", "up"), ("stand", "hook", "up45")
    f[35], f[36] = ("squat", "hook", "wind"), ("squat", "hook", "fwd")
    f[37] = ("jump", "hook", "wind")
    f[38], f[39] = ("jump", "hook", "fwd"), ("jump", "hook", "up45")
    f[64], f[65] = ("jump", "hook", "up"), ("jump", "hook", "down45")
    f[40], f[41], f[66] = ("hang", "hook", "wind"), ("hang", "hook", "fwd"), ("hang", "hook", "down45")
    f[63] = ("climb", "hook", "fwd")
    f[42], f[43] = ("stand", "cast", 0), ("stand", "cast", 1)
    f[44], f[45] = ("squat", "cast", 0), ("squat", "cast", 1)
    f[46], f[47] = ("jump", "cast", 0), ("jump", "cast", 1)
    f[48] = ("hang", "cast", 1)
    for i in range(49, 55):
        f[i] = ("skill", None, i - 49)
    for i in range(55, 59):
        f[i] = ("hang", None, i - 55)
    f[59], f[60] = ("climb", None, 0), ("climb", None, 1)
    f[67], f[68] = ("rush", None, 0), ("rush", None, 1)
    return f


CHARACTER_FRAMES = _character_layout()

BLADE = (240, 248, 255)
BLADE_EDGE = (64, 224, 255)
CHAIN = (208, 208, 216)
THROWN = (255, 216, 48)
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)


def _lighter(colour, amount=0.5):
    return tuple(int(c + (255 - c) * amount) for c in colour)


class _Canvas:
    """An RGBA image with clipped drawing; transparent to begin with."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = bytearray(w * h * 4)

    def rect(self, x, y, w, h, colour, alpha=255):
        _fill_rect(self.px, self.w, self.h, int(x), int(y), int(w), int(h), bytes(tuple(colour) + (alpha,)))

    def dot(self, x, y, colour, alpha=255):
        self.rect(x, y, 1, 1, colour, alpha)

    def outlined(self, x, y, w, h, fill, line):
        self.rect(x, y, w, h, line)
        self.rect(x + 1, y + 1, w - 2, h - 2, fill)

    def line(self, x0, y0, x1, y1, colour, thick=1, every=1):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(0, steps + 1, every):
            x = x0 + (x1 - x0) * i / steps
            y = y0 + (y1 - y0) * i / steps
            self.rect(round(x) - thick // 2, round(y) - thick // 2, thick, thick, colour)

    def bytes(self):
        return bytes(self.px)


def _character_frame(w, h, ox, oy, colour, frame):
    posture, action, phase = CHARACTER_FRAMES.get(frame, ("stand", None, 0))
    c = _Canvas(w, h)
    line = _darker(colour)
    head = _lighter(colour, 0.55)
    if posture == "hurt":
        colour, head = _lighter(colour, 0.7), WHITE
    x0 = ox - BODY_HALF
    bw = 2 * BODY_HALF
    height = {"squat": 20, "jump": 26, "hang": 30, "climb": 30, "born": 30, "rush": 26}.get(posture, 30)
    lift = 4 if posture == "jump" else 0
    top = oy + 1 - height - lift
    if posture == "lie":
        # lying on the ground, head forward (right)
        c.outlined(ox - 12, oy - 7, 24, 8, colour, line)
        c.outlined(ox + 4, oy - 9, 9, 10, head, line)
        if phase == 0:
            c.dot(ox + 9, oy - 6, BLACK)
        return c.bytes()
    if posture == "born":
        # the figure rising out of a flash, a quarter more each frame
        shown = height * (phase + 1) // 4
        c.outlined(x0, oy + 1 - shown, bw, shown, colour, line)
        c.rect(ox - 10, oy - 1, 20, 2, WHITE)
        return c.bytes()
    if posture == "skill":
        c.rect(x0 - 2, top - 2, bw + 4, height + 4, THROWN)
    if posture == "rush":
        for k, dy in enumerate((6, 12, 18)):
            c.rect(max(0, x0 - 10 + 2 * k), top + dy, 7, 1, _lighter(colour, 0.6))
    # body, legs and head
    c.outlined(x0, top + 9, bw, height - 9, colour, line)
    if posture in ("stand", "walk", "hurt", "skill", "rush") or (posture == "jump" and action is None):
        c.rect(ox - 1, oy - 7 - lift, 2, 8, line)  # the gap between the legs
        if posture == "walk":
            c.rect(x0 + (2 if phase == 1 else 0), oy - 2, 4, 3, line)
    c.outlined(x0, top, bw, 10, head, line)
    if posture == "climb":
        # seen from behind: both arms up, no face
        alt = phase % 2 if isinstance(phase, int) else 0
        c.rect(x0 + 1, top - 6 + 2 * alt, 3, 7, colour)
        c.rect(ox + 2, top - 4 - 2 * alt, 3, 7, colour)
    else:
        if posture == "hang":
            c.rect(x0 + 1, max(0, top - 8), 3, 9, colour)
            c.rect(ox + 2, max(0, top - 8), 3, 9, colour)
        # the face looks right: an eye near the front and a nose past the body
        if posture == "hurt":
            c.dot(ox + 2, top + 3, BLACK)
            c.dot(ox + 4, top + 3, BLACK)
            c.dot(ox + 3, top + 4, BLACK)
            c.dot(ox + 2, top + 5, BLACK)
            c.dot(ox + 4, top + 5, BLACK)
        else:
            c.rect(ox + 2, top + 3, 2, 3, BLACK)
        c.rect(ox + BODY_HALF, top + 5, 1, 2, line)
        # a dark pack on the back
        c.rect(x0 + 1, top + 11, 2, min(8, height - 12), line)
    chest = top + 14
    if action == "sword":
        if phase == 0:
            c.rect(x0 - 2, top - 8, 3, 14, BLADE)
            c.rect(x0 - 2, top - 8, 1, 14, BLADE_EDGE)
        elif phase == 1:
            c.line(ox + 4, chest, w - 3, max(0, top - 6), BLADE, 3)
        else:
            c.rect(ox + BODY_HALF, chest - 1, w - ox - BODY_HALF, 3, BLADE)
            c.rect(ox + BODY_HALF, chest + 1, w - ox - BODY_HALF, 1, BLADE_EDGE)
    elif action == "hook":
        if phase == "wind":
            c.rect(x0 - 4, chest - 2, 5, 4, CHAIN)
        else:
            ends = {"fwd": (w - 2, chest), "up": (ox + 3, 1), "up45": (w - 2, chest - (w - 2 - ox)),
                    "down45": (w - 2, min(h - 2, chest + (w - 2 - ox)))}
            ex, ey = ends[phase]
            ey = max(1, ey)
            c.line(ox + 3, chest, ex, ey, CHAIN, 1, 2)
            c.rect(ex - 1, ey - 1, 3, 3, WHITE)
    elif action == "cast":
        c.rect(ox + BODY_HALF, chest - 1, 5, 2, head)
        if phase == 1:
            c.rect(ox + BODY_HALF + 5, chest - 3, 4, 4, THROWN)
    return c.bytes()


def _creature_frame(w, h, fill, frame):
    """A box with an eye and a snout on its right (front) side and a small
    frame number, in the outline's shade, at the bottom left."""
    c = _Canvas(w, h)
    line = _darker(fill)
    c.outlined(0, 0, w, h, fill, line)
    s = max(1, min(w, h) // 10)
    if w >= 6 and h >= 6:
        # the eye, upper front
        ex, ey = w - 1 - 4 * s, max(1, h // 4 - s)
        c.rect(ex, ey, 3 * s, 3 * s, WHITE)
        c.rect(ex + 2 * s, ey + s, s, s, BLACK)
        # the snout: a wedge pointing right, below the eye
        top = ey + 4 * s
        for k in range(3 * s):
            c.rect(w - 1 - (3 * s - k), top + k, 3 * s - k + 1, 1, line)
            c.rect(w - 1 - (3 * s - k), top + 6 * s - k, 3 * s - k + 1, 1, line)
    else:
        c.rect(w - 1, 0, 1, h, WHITE)
    # the frame number, small, bottom left
    text_w = len(str(frame)) * (DIGIT_W + 1) - 1
    if text_w + 2 <= w - 2 and DIGIT_H + 2 <= h - 2:
        _draw_number(c.px, w, h, frame, bytes(line + (255,)), (1, 1, w - 1, h - 1), 1, 2, h - 2 - DIGIT_H)
    return c.bytes()


def _shot_frame(w, h, fill, frame):
    """An arrow pointing right: a pale tail, a shaft and a bright head."""
    c = _Canvas(w, h)
    if w < 4 or h < 3:
        c.rect(0, 0, w, h, fill)
        c.rect(w - 1, 0, 1, h, WHITE)
        return c.bytes()
    mid = h // 2
    head = max(2, w // 3)
    shaft = max(1, h // 3)
    c.rect(0, mid - shaft // 2, w - head, shaft, _lighter(fill, 0.5))
    c.rect(w // 3, mid - shaft // 2, w - head - w // 3, shaft, fill)
    for k in range(head):
        half = (head - k) * mid // head
        c.rect(w - head + k, mid - half, 1, 2 * half + (h % 2), WHITE if k == head - 1 else fill)
    if frame % 2:
        c.rect(0, mid, max(1, w // 4), 1, _lighter(fill, 0.8))
    return c.bytes()


def _hit_frame(w, h, fill, frame):
    """A see-through hatched area with a solid outline and a white front edge
    (hit areas reach forward from their origin)."""
    c = _Canvas(w, h)
    for y in range(h):
        for x in range(w):
            if (x + y + frame) % 4 < 2:
                c.dot(x, y, fill, 144)
    c.rect(0, 0, w, 1, fill)
    c.rect(0, h - 1, w, 1, fill)
    c.rect(0, 0, 1, h, fill)
    c.rect(w - 1, 0, 1, h, WHITE)
    return c.bytes()


def _arc_frame(w, h, ox, oy, frame, frames, behind):
    """A slash: a bright crescent around the origin, in front (or behind, for
    a wind-up); later frames sweep further."""
    c = _Canvas(w, h)
    reach = max(4, min(w - ox if not behind else ox, h // 2) - 1) if not behind else max(4, min(ox, h // 2) - 1)
    sweep = 0.5 + 0.5 * (frame + 1) / max(1, frames)
    span = math.pi * sweep
    steps = 48
    for i in range(steps + 1):
        a = -span / 2 + span * i / steps
        for r in range(reach - 3, reach + 1):
            x = ox + (r * math.cos(a) if not behind else -r * math.cos(a))
            y = oy - r * math.sin(a)
            colour = BLADE_EDGE if r == reach else BLADE
            c.dot(round(x), round(y), colour)
    return c.bytes()


def _chain_frame(w, h, oy, frame):
    """The hook's chain: links to the right with a hook head, longer for each
    level (frame)."""
    c = _Canvas(w, h)
    end = max(3, (w - 1) * (frame + 1) // 4)
    for x in range(0, end - 2, 3):
        c.rect(x, oy - 1, 2, 2, CHAIN)
    c.rect(end - 3, max(0, oy - 2), 3, 4, WHITE)
    return c.bytes()


# The HUD cell's sub-images (8 x 3, 4 pixels apart): full cells bright, empty
# ones dark, all with a black frame so they read over any floor.
HUD_CELL_FILLS = {
    0: CHARACTER_COLOURS["spr_boy"], 1: CHARACTER_COLOURS["spr_girl"],
    2: (40, 48, 72), 3: (72, 40, 56),             # empty health, per character
    4: (255, 208, 48), 5: (64, 56, 32), 6: WHITE,  # skill points: filled, empty, full column
    7: (40, 24, 24),                               # boss, empty
    8: (232, 40, 40), 9: (248, 136, 32), 10: (240, 224, 48), 11: (160, 224, 64),
    12: (48, 208, 224), 13: (72, 104, 255), 14: (72, 240, 112), 15: (168, 96, 255), 16: (255, 96, 216),
}


def _hud_cell_frame(w, h, frame):
    c = _Canvas(w, h)
    c.rect(0, 0, w, h, BLACK)
    fill = HUD_CELL_FILLS.get(frame, (128, 128, 128))
    c.rect(1, 0, w - 2, max(1, h - 1), fill)
    return c.bytes()


# The characters in the order of the select screen's portraits.
PORTRAITS = ("spr_boy", "spr_girl")


def _portrait_frame(w, h, frame):
    """Character `frame` of the select screen: its standing figure, twice its
    size, on a dark panel framed in its colour."""
    colour = CHARACTER_COLOURS[PORTRAITS[frame % len(PORTRAITS)]]
    c = _Canvas(w, h)
    c.outlined(0, 0, w, h, (24, 24, 40), colour)
    fw, fh = w // 2, h // 2
    figure = _character_frame(fw, fh, fw // 2, fh - 1, colour, 4)
    for y in range(fh):
        for x in range(fw):
            i = (y * fw + x) * 4
            if figure[i + 3]:
                c.rect(2 * x, 2 * y, 2, 2, tuple(figure[i:i + 3]))
    return c.bytes()


def look_of(entry):
    """The look a manifest sprite entry is drawn with."""
    name, family = entry.get("name", ""), entry["family"]
    if family == "player":
        return "character"
    if name == "spr_hud_cell":
        return "hud_cell"
    if name == "spr_portrait":
        return "portrait"
    if name.startswith("spr_slash"):
        return "slash"
    if name.startswith("spr_windup"):
        return "windup"
    if name == "spr_hook_chain":
        return "chain"
    if family in ("enemy", "boss"):
        return "creature"
    if family in ("shot", "hit"):
        return family
    return "box"


def sprite_art(entry):
    """Return one RGBA image per frame for a manifest sprite entry (name,
    width, height, frames, family, xorigin, yorigin) in the look that
    look_of picks."""
    w, h = entry["width"], entry["height"]
    frames = entry.get("frames", 1)
    _check_size("width", w)
    _check_size("height", h)
    _check_size("frames", frames, 0)
    family, name = entry["family"], entry.get("name", "")
    fill = _family_colour(family, name)
    ox, oy = entry.get("xorigin", w // 2), entry.get("yorigin", h - 1)
    look = look_of(entry)
    if look == "box":
        return sprite_frames(w, h, frames, family, name)
    out = []
    for f in range(frames):
        if look == "character":
            out.append(_character_frame(w, h, ox, oy, CHARACTER_COLOURS.get(name, fill), f))
        elif look == "portrait":
            out.append(_portrait_frame(w, h, f))
        elif look == "hud_cell":
            out.append(_hud_cell_frame(w, h, f))
        elif look in ("slash", "windup"):
            out.append(_arc_frame(w, h, ox, oy, f, frames, look == "windup"))
        elif look == "chain":
            out.append(_chain_frame(w, h, oy, f))
        elif look == "creature":
            out.append(_creature_frame(w, h, fill, f))
        elif look == "shot":
            out.append(_shot_frame(w, h, fill, f))
        else:
            out.append(_hit_frame(w, h, fill, f))
    return out
