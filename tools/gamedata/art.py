"""The game's generated art: every sprite, tileset and background drawn with
Pillow from the manifest entry alone (its name, family, size, frame count and
origin), so the data file rebuilds at any time and two runs give the same
bytes.

Shapes are drawn at four times the sprite's size and averaged down, which
gives clean edges at 1x. Everything faces right; the game mirrors a sprite
with image_xscale -1. The frame layouts of the two characters come from
placeholder.CHARACTER_FRAMES, which both looks share.
"""
import math
import zlib

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

import frame_roles
import placeholder

SS = 4  # supersampling factor

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
OUTLINE = (20, 16, 28)


def _seed(name):
    return zlib.crc32(name.encode("utf-8"))


def _mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def _shade(c, k):
    """Darker for k < 0, lighter for k > 0 (k in -1..1)."""
    return _mix(c, BLACK, -k) if k < 0 else _mix(c, WHITE, k)


def _hue(seed, palette):
    return palette[seed % len(palette)]


def _vary(colour, name, amount=1.0):
    """The colour with a hue and brightness shift of its own for the name, so
    two sprites drawn alike never come out the same."""
    import colorsys
    k = _seed(name + "/tint")
    h, l, s = colorsys.rgb_to_hls(*(c / 255.0 for c in colour[:3]))
    h = (h + ((k % 41) - 20) * 0.004 * amount) % 1.0
    l = min(0.85, max(0.15, l + (((k >> 8) % 21) - 10) * 0.01 * amount))
    return tuple(int(round(c * 255)) for c in colorsys.hls_to_rgb(h, l, s))


class Pic:
    """An RGBA picture drawn at SS times its size; coordinates are in sprite
    pixels (floats allowed)."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.img = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
        self.d = ImageDraw.Draw(self.img)

    @staticmethod
    def _c(colour, alpha=255):
        return tuple(colour[:3]) + ((colour[3] if len(colour) > 3 else alpha),)

    def _box(self, x0, y0, x1, y1):
        return [min(x0, x1) * SS, min(y0, y1) * SS, max(x0, x1) * SS - 1, max(y0, y1) * SS - 1]

    def rect(self, x0, y0, x1, y1, fill, outline=None, width=1.0, alpha=255):
        if outline is not None:
            self.d.rectangle(self._box(x0, y0, x1, y1), fill=self._c(outline, alpha))
            x0, y0, x1, y1 = x0 + width, y0 + width, x1 - width, y1 - width
            if x1 <= x0 or y1 <= y0:
                return
        self.d.rectangle(self._box(x0, y0, x1, y1), fill=self._c(fill, alpha))

    def ellipse(self, cx, cy, rx, ry, fill, outline=None, width=1.0, alpha=255):
        if outline is not None:
            self.d.ellipse(self._box(cx - rx - width, cy - ry - width, cx + rx + width, cy + ry + width),
                           fill=self._c(outline, alpha))
        self.d.ellipse(self._box(cx - rx, cy - ry, cx + rx, cy + ry), fill=self._c(fill, alpha))

    def circle(self, cx, cy, r, fill, outline=None, width=1.0, alpha=255):
        self.ellipse(cx, cy, r, r, fill, outline, width, alpha)

    def poly(self, pts, fill, outline=None, width=1.0, alpha=255):
        p = [(x * SS, y * SS) for x, y in pts]
        if outline is not None:
            self.d.polygon(p, fill=self._c(fill, alpha), outline=self._c(outline, alpha))
            self.d.line(p + [p[0]], fill=self._c(outline, alpha), width=max(1, int(width * SS)), joint="curve")
        else:
            self.d.polygon(p, fill=self._c(fill, alpha))

    def line(self, pts, colour, width=1.0, alpha=255):
        p = [(x * SS, y * SS) for x, y in pts]
        w = max(1, int(round(width * SS)))
        self.d.line(p, fill=self._c(colour, alpha), width=w, joint="curve")
        r = w / 2.0
        for x, y in (p[0], p[-1]):
            self.d.ellipse([x - r, y - r, x + r, y + r], fill=self._c(colour, alpha))

    def limb(self, pts, colour, width=2.4, outline=OUTLINE):
        """A limb: a thick line with a dark rim."""
        if outline is not None:
            self.line(pts, outline, width + 1.2)
        self.line(pts, colour, width)

    def arc(self, cx, cy, r, a0, a1, colour, width=1.0, alpha=255):
        """Degrees, counter-clockwise from the right, y up."""
        box = [(cx - r) * SS, (cy - r) * SS, (cx + r) * SS, (cy + r) * SS]
        self.d.arc(box, -a1, -a0, fill=self._c(colour, alpha), width=max(1, int(width * SS)))

    def glow(self, cx, cy, r, colour, strength=1.0):
        """A soft round glow: rings of falling alpha."""
        steps = 6
        for k in range(steps, 0, -1):
            rr = r * k / steps
            a = int(255 * strength * (1 - (k - 1) / steps) ** 1.6)
            self.circle(cx, cy, rr, colour, alpha=max(0, min(255, a)))

    def blur(self, radius):
        self.img = self.img.filter(ImageFilter.GaussianBlur(radius * SS))
        self.d = ImageDraw.Draw(self.img)

    def paste(self, other, x=0, y=0):
        self.img.alpha_composite(other.img, (int(x * SS), int(y * SS)))

    def image(self):
        return self.img.resize((self.w, self.h), Image.BOX)

    def done(self):
        return self.image().tobytes()


def _flat(w, h, colour=(0, 0, 0, 0)):
    return Image.new("RGBA", (w, h), colour).tobytes()


# ---- the two characters ---------------------------------------------------

SKIN = (246, 206, 168)
CHARACTERS = {
    "spr_boy": {"tunic": (52, 112, 236), "trim": (236, 236, 248), "pants": (36, 44, 92), "hair": (70, 44, 30),
                "band": (224, 48, 48), "long_hair": False, "boots": (92, 56, 36)},
    "spr_girl": {"tunic": (236, 92, 160), "trim": (255, 236, 120), "pants": (96, 36, 80), "hair": (250, 170, 60),
                 "band": (255, 255, 255), "long_hair": True, "boots": (120, 40, 70)},
    # The final stage's caster wears the characters' frame layout: a hooded,
    # robed figure with glowing eyes.
    "spr_enemy57": {"tunic": (84, 40, 120), "trim": (200, 160, 255), "pants": (44, 20, 64), "hair": (40, 20, 56),
                    "band": (180, 80, 255), "long_hair": False, "boots": (30, 14, 40), "hood": True},
}

BLADE = (236, 244, 255)
BLADE_EDGE = (90, 220, 255)
CHAIN = (200, 200, 214)
THROWN = (255, 214, 60)


def _pose(posture, action, phase):
    """Joint positions relative to the feet's centre (y up is negative):
    hip, neck, head centre, back and front knee and foot, back and front
    elbow and hand. Sizes fit a 30-pixel figure."""
    n = phase if isinstance(phase, int) else 0
    p = {"hip": (0, -12), "neck": (0, -21), "head": (0.5, -25.5),
         "kb": (-1.2, -6), "fb": (-2.2, 0), "kf": (1.4, -6), "ff": (2.4, 0),
         "eb": (-2.4, -16), "hb": (-2.8, -12), "ef": (2.6, -16), "hf": (3.2, -12.5)}
    if posture == "walk":
        s = (-3, 0, 3)[n % 3]
        p.update({"kb": (-s * 0.5, -6), "fb": (-s, 0), "kf": (s * 0.5 + 0.8, -6), "ff": (s + 0.4, 0),
                  "hb": (s * 0.8 - 1, -12), "hf": (-s * 0.8 + 1.5, -12.5)})
    elif posture == "squat":
        p.update({"hip": (-0.5, -6.5), "neck": (0.8, -14.5), "head": (1.5, -19),
                  "kb": (-3.5, -4), "fb": (-2.5, 0), "kf": (3.5, -5), "ff": (3, 0),
                  "eb": (-2, -10), "hb": (-1, -7), "ef": (3, -10), "hf": (4.5, -8)})
    elif posture == "jump":
        p.update({"hip": (0, -15), "neck": (0.5, -24), "head": (1, -28.5),
                  "kb": (-3, -11), "fb": (-3.5, -6), "kf": (3, -12), "ff": (2, -7),
                  "eb": (-4, -21), "hb": (-5.5, -24), "ef": (3.5, -21), "hf": (5, -24)})
    elif posture == "rush":
        p.update({"hip": (-1, -11), "neck": (3, -19), "head": (4.8, -22.5),
                  "kb": (-4, -6), "fb": (-7, -1), "kf": (2.5, -6), "ff": (3.5, 0),
                  "eb": (-1.5, -13), "hb": (-4.5, -11), "ef": (5.5, -16), "hf": (7, -14)})
    elif posture == "hang":
        sway = (0, 1, 0, -1)[n % 4] * 0.6
        p.update({"hip": (sway, -12), "neck": (0, -21), "head": (0.5, -25),
                  "kb": (-1 + sway, -6), "fb": (-1.5 + sway, 0), "kf": (1 + sway, -6), "ff": (1.5 + sway, 0),
                  "eb": (-3, -26), "hb": (-2.5, -31), "ef": (3, -26), "hf": (2.5, -31)})
    elif posture == "climb":
        alt = 1 if n % 2 else -1
        p.update({"eb": (-3.5, -25 + alt), "hb": (-3, -29 + 2 * alt), "ef": (3.5, -25 - alt),
                  "hf": (3, -29 - 2 * alt), "kb": (-2, -6 - alt), "fb": (-2.5, -1 - alt),
                  "kf": (2, -6 + alt), "ff": (2.5, -1 + alt), "head": (0, -25.5)})
    elif posture == "hurt":
        p.update({"neck": (-2, -20), "head": (-3, -24), "hip": (0, -11),
                  "eb": (-5, -20), "hb": (-7, -23), "ef": (2, -19), "hf": (5, -22),
                  "kb": (-2, -5), "fb": (-3.5, 0), "kf": (2, -6), "ff": (3.5, -1)})
    if action == "sword":
        if phase == 0:
            p.update({"ef": (-1, -24), "hf": (-2.5, -27), "eb": (-2.5, -18), "hb": (-3, -14)})
        elif phase == 1:
            p.update({"ef": (3.5, -20), "hf": (6, -22)})
        else:
            p.update({"ef": (4, -16), "hf": (7, -15)})
    elif action == "hook":
        p.update({"ef": (3.5, -16.5), "hf": (6.5, -17)})
        if phase == "wind":
            p.update({"ef": (-2, -17), "hf": (-4.5, -16)})
    elif action == "cast":
        p.update({"ef": (3.5, -17), "hf": (6.5, -18 + 2 * (phase or 0))})
    return p


def _character(w, h, ox, oy, name, frame):
    look = CHARACTERS.get(name, CHARACTERS["spr_boy"])
    posture, action, phase = placeholder.CHARACTER_FRAMES.get(frame, ("stand", None, 0))
    pic = Pic(w, h)
    tunic, trim, pants, hair, skin = look["tunic"], look["trim"], look["pants"], look["hair"], SKIN
    hood = look.get("hood", False)
    if hood:
        skin = (60, 40, 80)
    if posture == "hurt":
        tunic, pants, hair, skin = (_shade(tunic, 0.55), _shade(pants, 0.5), _shade(hair, 0.5), _shade(skin, 0.5))

    def at(key, dx=0.0, dy=0.0):
        x, y = p[key]
        return (ox + x + dx, oy + y + dy)

    if posture == "lie":
        # flat on the ground, head forward
        y = oy - 3
        pic.limb([(ox - 11, y), (ox - 4, y)], pants, 3.2)
        pic.rect(ox - 5, y - 3.2, ox + 5, y + 2.6, tunic, OUTLINE, 0.8)
        pic.circle(ox + 8, y - 1, 3.8, skin, OUTLINE, 0.8)
        pic.ellipse(ox + 8.5, y - 3.5, 3.8, 2, hair)
        if phase == 0:
            pic.line([(ox + 9.5, y - 1.5), (ox + 11, y - 0.2)], OUTLINE, 0.8)
        return pic.done()
    if posture == "born":
        # the figure forming inside a column of light, a quarter more a frame
        pic.rect(ox - 7, 0, ox + 7, oy + 1, (255, 255, 220), alpha=70)
        pic.rect(ox - 3, 0, ox + 3, oy + 1, WHITE, alpha=110)
        shown = (phase + 1) / 4.0
        sub = _character(w, h, ox, oy, name, 4)
        img = Image.frombytes("RGBA", (w, h), sub)
        cut = int(oy + 1 - 31 * shown)
        mask = Image.new("L", (w, h), 0)
        ImageDraw.Draw(mask).rectangle([0, max(0, cut), w, h], fill=255)
        base = pic.image()
        layer = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        layer.paste(img, (0, 0), mask)
        base.alpha_composite(layer)
        ImageDraw.Draw(base).line([(ox - 9, oy), (ox + 9, oy)], fill=(255, 255, 200, 255), width=1)
        return base.tobytes()

    p = _pose(posture, action, phase)
    if posture == "skill":
        pic.glow(ox, oy - 14, 15, (255, 220, 80), 0.55 + 0.07 * (phase % 3))
    if posture == "rush":
        for k, dy in enumerate((-18, -12, -6)):
            pic.line([(ox - 14 + 2 * k, oy + dy), (ox - 8 + 2 * k, oy + dy)], _shade(tunic, 0.6), 0.9, alpha=200)

    behind = posture == "climb"
    # back arm and leg first (they are the far side), then body, then front
    if not behind:
        pic.limb([at("hip", -0.5), at("kb"), at("fb")], _shade(pants, -0.25), 2.6)
        pic.limb([at("fb"), at("fb", -0.8, 0)], look["boots"], 2.4)
        pic.limb([at("neck", -0.5, 1.5), at("eb"), at("hb")], _shade(tunic, -0.25), 2.2)
        pic.circle(*at("hb"), 1.2, skin)
    if look["long_hair"] and not behind:
        hx, hy = at("head")
        pic.poly([(hx - 1, hy - 3), (hx - 7, hy + 1), (hx - 6.5, hy + 7), (hx - 2, hy + 3)], hair, OUTLINE, 0.7)
    # torso
    nx, ny = at("neck")
    hx_, hy_ = at("hip")
    perp = 3.6
    pic.poly([(nx - perp, ny), (nx + perp, ny), (hx_ + perp * 0.9, hy_), (hx_ - perp * 0.9, hy_)], tunic, OUTLINE, 0.8)
    pic.line([(hx_ - perp * 0.9, hy_ - 0.5), (hx_ + perp * 0.9, hy_ - 0.5)], trim, 1.0)
    if hood:
        pic.poly([(hx_ - 4.5, hy_ - 1), (hx_ + 4.5, hy_ - 1), (hx_ + 5.5, oy), (hx_ - 5.5, oy)], tunic, OUTLINE, 0.8)
    else:
        pic.limb([at("hip", 0.6), at("kf"), at("ff")], pants, 2.6)
        pic.limb([at("ff"), at("ff", 1.0, 0)], look["boots"], 2.4)
    if behind:
        # seen from behind: both legs and arms reach the rungs
        pic.limb([at("hip", -0.8), at("kb"), at("fb")], pants, 2.6)
        pic.limb([at("neck", -1, 1.5), at("eb"), at("hb")], tunic, 2.2)
        pic.limb([at("neck", 1, 1.5), at("ef"), at("hf")], tunic, 2.2)
        pic.circle(*at("hb"), 1.2, skin)
        pic.circle(*at("hf"), 1.2, skin)
    # head
    cx, cy = at("head")
    pic.circle(cx, cy, 4.3, skin, OUTLINE, 0.8)
    if behind:
        pic.circle(cx, cy - 0.3, 4.4, hair)
        if look["long_hair"]:
            pic.poly([(cx - 2.5, cy + 1), (cx + 2.5, cy + 1), (cx + 1.5, cy + 8), (cx - 1.5, cy + 8)], hair, OUTLINE, 0.6)
        pic.line([(cx - 4, cy - 1), (cx + 4, cy - 1)], look["band"], 1.0)
    else:
        if hood:
            pic.poly([(cx - 5.5, cy + 3), (cx - 4, cy - 5.5), (cx + 1, cy - 6.5), (cx + 5.5, cy - 2), (cx + 4, cy + 4)],
                     tunic, OUTLINE, 0.8)
            pic.circle(cx + 1.5, cy + 0.5, 2.6, (20, 8, 30))
            pic.circle(cx + 2.6, cy, 0.9, (255, 120, 255))
        else:
            # hair on top and at the back, a band round the forehead
            pic.ellipse(cx - 0.8, cy - 2.2, 4.6, 2.8, hair)
            pic.poly([(cx - 4.4, cy - 2), (cx - 1, cy - 1), (cx - 4, cy + 2.5)], hair)
            pic.line([(cx - 4.2, cy - 1.6), (cx + 4.2, cy - 1.2)], look["band"], 0.9)
            if look["band"] != WHITE:
                pic.line([(cx - 4.2, cy - 1.4), (cx - 7, cy + 0.5)], look["band"], 0.8)
            if posture == "hurt":
                pic.line([(cx + 1.2, cy - 0.2), (cx + 3, cy + 1.4)], OUTLINE, 0.6)
                pic.line([(cx + 3, cy - 0.2), (cx + 1.2, cy + 1.4)], OUTLINE, 0.6)
            else:
                pic.rect(cx + 1.8, cy - 0.4, cx + 2.9, cy + 1.6, OUTLINE)
            pic.line([(cx + 4.0, cy + 1.0), (cx + 4.6, cy + 1.6)], _shade(SKIN, -0.3), 0.6)
    # front arm, then what it holds
    if not behind:
        pic.limb([at("neck", 0.5, 1.5), at("ef"), at("hf")], tunic, 2.2)
        hand = at("hf")
        pic.circle(*hand, 1.3, skin, OUTLINE, 0.5)
        if action == "sword":
            _sword(pic, hand, phase, w, h)
        elif action == "hook":
            _hook(pic, hand, phase, w, h, ox)
        elif action == "cast":
            if phase == 1:
                pic.glow(hand[0] + 3, hand[1], 3.2, THROWN, 0.9)
                pic.circle(hand[0] + 3, hand[1], 1.6, WHITE)
    elif action == "sword":
        _sword(pic, at("hf"), phase, w, h)
    elif action == "hook":
        _hook(pic, at("hf"), "up", w, h, ox)
    if posture == "skill":
        for k in range(3):
            a = (phase * 40 + k * 120) * math.pi / 180
            pic.circle(ox + 9 * math.cos(a), oy - 14 + 9 * math.sin(a), 1.0, WHITE)
    return pic.done()


def _sword(pic, hand, phase, w, h):
    hx, hy = hand
    if phase == 0:
        tip = (hx - 3, hy - 12)
    elif phase == 1:
        tip = (hx + 10, hy - 8)
        pic.arc(hx - 1, hy + 3, 13, 20, 110, BLADE_EDGE, 1.6, alpha=150)
    else:
        tip = (hx + 14, hy)
        pic.arc(hx - 4, hy, 17, -40, 40, BLADE_EDGE, 1.6, alpha=140)
    pic.line([hand, tip], OUTLINE, 2.2)
    pic.line([hand, tip], BLADE, 1.3)
    pic.line([(hand[0] - 0.8, hand[1] + 1.2), (hand[0] + 0.8, hand[1] - 1.2)], THROWN, 1.2)


def _hook(pic, hand, phase, w, h, ox):
    hx, hy = hand
    if phase == "wind":
        pic.circle(hx - 1, hy, 2.0, CHAIN, OUTLINE, 0.5)
        return
    ends = {"fwd": (w - 2, hy), "up": (hx, 2), "up45": (hx + (hy - 2) * 0.7, 2), "down45": (w - 2, min(h - 2, hy + (w - 2 - hx)))}
    ex, ey = ends.get(phase, ends["fwd"])
    ex, ey = min(max(ex, 1), w - 2), min(max(ey, 1), h - 2)
    n = max(2, int(math.hypot(ex - hx, ey - hy) / 2.2))
    for k in range(1, n):
        t = k / n
        pic.circle(hx + (ex - hx) * t, hy + (ey - hy) * t, 0.75, CHAIN, OUTLINE, 0.35)
    pic.poly([(ex - 1.5, ey - 1.5), (ex + 1.8, ey), (ex - 1.5, ey + 1.5)], WHITE, OUTLINE, 0.5)


def _portrait(w, h, frame):
    names = ("spr_boy", "spr_girl")
    name = names[frame % 2]
    look = CHARACTERS[name]
    panel = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(panel)
    top, bottom = _shade(look["tunic"], -0.55), _shade(look["tunic"], -0.85)
    for y in range(h):
        d.line([(0, y), (w, y)], fill=_mix(top, bottom, y / max(1, h - 1)) + (255,))
    d.rectangle([0, 0, w - 1, h - 1], outline=look["trim"] + (255,), width=2)
    fig = Image.frombytes("RGBA", (32, 48), _character(32, 48, 16, 47, name, 4))
    fig = fig.resize((64, 96), Image.NEAREST)
    panel.alpha_composite(fig.crop((0, 0, min(64, w), min(96, h))), ((w - 64) // 2, h - 90))
    return panel.tobytes()


# ---- enemies --------------------------------------------------------------

# What each regular enemy is, from what it does in play.
ENEMY_KINDS = {
    "00": "walker", "01": "leaper", "02": "crawler", "04": "brute", "05": "runner", "06": "dropper",
    "07": "gunner", "09": "swimmer", "09a": "caster", "09b": "leaper", "10": "turret", "11": "chain",
    "12": "thrower", "13": "flyer", "13a": "flyer", "14": "gunner", "15": "flyer", "16": "runner",
    "17": "walker", "18": "brute", "20": "turret", "21": "turret", "22": "nest", "23": "flyer",
    "23a": "flyer", "24": "gunner", "26": "thrower", "27": "turret", "28": "guard", "29": "guard",
    "30": "gunner", "30a": "gunner", "31": "flyer", "34": "leaper", "35": "mine", "36": "golem",
    "36a": "hand", "36b": "floater", "37": "gunner", "38": "guard", "39": "caster", "40": "walker",
    "42": "mine", "43": "turret", "44": "gunner", "45": "flyer", "46": "caster", "48": "gunner",
    "49": "walker", "54": "flyer", "55": "flyer", "58": "floater",
}

ENEMY_PALETTE = [(196, 60, 52), (92, 156, 64), (176, 120, 48), (104, 88, 176), (60, 140, 160),
                 (168, 72, 136), (140, 140, 60), (200, 96, 40), (72, 108, 72), (150, 60, 60)]


def _enemy_key(name):
    return name[len("spr_enemy"):] if name.startswith("spr_enemy") else name


# How eyes are drawn for the frame being drawn: "open", "shut" (a flinch),
# "dead" (crossed out) or "fierce" (glowing, gathering an attack).
_EYES = ["open"]
# True while a sprite whose frames the role table names is drawn: its cycle
# frames then carry no attack marks of their own (the strike frames do).
_TABLED = [False]


def _eye(pic, x, y, r, angry=True, iris=(230, 30, 30)):
    style = _EYES[0]
    if style == "dead":
        pic.circle(x, y, r, (200, 196, 190), OUTLINE, 0.6)
        pic.line([(x - r * 0.7, y - r * 0.7), (x + r * 0.7, y + r * 0.7)], OUTLINE, max(0.6, r * 0.35))
        pic.line([(x - r * 0.7, y + r * 0.7), (x + r * 0.7, y - r * 0.7)], OUTLINE, max(0.6, r * 0.35))
        return
    if style == "shut":
        pic.circle(x, y, r, _shade(iris, 0.5), OUTLINE, 0.6)
        pic.line([(x - r, y - r * 0.3), (x + r * 0.2, y + r * 0.2), (x - r * 0.6, y + r * 0.8)], OUTLINE,
                 max(0.6, r * 0.4))
        return
    if style == "fierce":
        # burning: a hot rim round the eye, the pupil lit
        pic.circle(x, y, r * 1.45, (255, 140, 30))
        pic.circle(x, y, r, (255, 250, 200), OUTLINE, 0.6)
        pic.circle(x + r * 0.35, y, r * 0.5, (255, 40, 0))
        if angry:
            pic.line([(x - r * 1.3, y - r * 1.5), (x + r * 1.2, y - r * 0.5)], OUTLINE, 1.0)
        return
    pic.circle(x, y, r, WHITE, OUTLINE, 0.6)
    pic.circle(x + r * 0.35, y, r * 0.5, iris)
    if angry:
        pic.line([(x - r * 1.1, y - r * 1.2), (x + r * 1.1, y - r * 0.5)], OUTLINE, 0.8)


def _humanoid(pic, ox, oy, body, frame, frames, kind, seed):
    """A monster soldier: helmeted head with a glaring eye on the front, armour,
    and what its kind carries."""
    dark, light = _shade(body, -0.45), _shade(body, 0.35)
    step = (frame % max(1, frames))
    swing = math.sin(step * 2 * math.pi / max(2, frames)) * 2.5
    big = kind == "brute"
    s = 1.25 if big else 1.0
    hip = (ox, oy - 11 * s)
    neck = (ox + 0.5, oy - 21 * s)
    pic.limb([hip, (ox - 1.5 - swing * 0.5, oy - 5 * s), (ox - 2.5 - swing, oy)], dark, 3.0 * s)
    pic.limb([(neck[0] - 1, neck[1] + 2), (ox - 3.5, oy - 15 * s), (ox - 4, oy - 11 * s)], dark, 2.6 * s)
    pic.poly([(neck[0] - 5 * s, neck[1]), (neck[0] + 5 * s, neck[1]), (hip[0] + 4 * s, hip[1] + 1),
              (hip[0] - 4 * s, hip[1] + 1)], body, OUTLINE, 0.9)
    pic.line([(hip[0] - 4 * s, hip[1]), (hip[0] + 4 * s, hip[1])], light, 1.2)
    pic.limb([hip, (ox + 1.5 + swing * 0.5, oy - 5 * s), (ox + 2.5 + swing, oy)], body, 3.0 * s)
    # head: helmet with a horn or crest, one big eye on the front
    hx, hy = ox + 1, oy - 26 * s
    pic.circle(hx, hy, 5 * s, _shade(body, -0.15), OUTLINE, 0.9)
    if seed % 2:
        pic.poly([(hx - 1, hy - 4.5 * s), (hx + 1.5, hy - 9 * s), (hx + 2.5, hy - 4 * s)], light, OUTLINE, 0.6)
    else:
        pic.poly([(hx - 5 * s, hy - 1), (hx - 3, hy - 7 * s), (hx + 3, hy - 5.5 * s), (hx + 1, hy - 1)], light, OUTLINE, 0.6)
    _eye(pic, hx + 2.2 * s, hy, 1.9 * s)
    pic.line([(hx + 2, hy + 3 * s), (hx + 4.5 * s, hy + 2.5 * s)], OUTLINE, 0.8)
    # the front arm and its tool
    hand = (ox + 6 * s, oy - 15 * s + (swing * 0.6 if kind in ("walker", "runner") else 0))
    if kind in ("gunner",):
        hand = (ox + 5, oy - 16)
        pic.rect(hand[0] - 1, hand[1] - 1.6, hand[0] + 9, hand[1] + 1.4, (70, 70, 80), OUTLINE, 0.6)
        if frame % 2 and not _TABLED[0]:
            pic.glow(hand[0] + 10, hand[1], 3, (255, 220, 120), 0.9)
    elif kind == "guard":
        pic.ellipse(ox + 6.5, oy - 15, 3, 7, _shade(body, 0.2), OUTLINE, 0.8)
        pic.circle(ox + 7, oy - 15, 1.2, (240, 210, 80))
    elif kind == "thrower":
        a = frame * 2.1
        pic.line([(hand[0], hand[1]), (hand[0] + 4 * math.cos(a), hand[1] - 4 * math.sin(a))], (240, 200, 80), 1.4)
    elif kind == "caster":
        pic.line([(ox + 6, oy - 2), (ox + 7, oy - 28)], (140, 100, 60), 1.3)
        pic.glow(ox + 7, oy - 29, 3.5, (180, 120, 255), 0.7 + 0.2 * (frame % 2))
        pic.circle(ox + 7, oy - 29, 1.3, WHITE)
    pic.limb([(neck[0] + 1, neck[1] + 2), (ox + 4 * s, oy - 17 * s), hand], body, 2.6 * s)
    pic.circle(hand[0], hand[1], 1.4 * s, light, OUTLINE, 0.5)
    if kind == "runner":
        for k in range(2):
            pic.line([(ox - 10, oy - 18 + 6 * k), (ox - 6, oy - 18 + 6 * k)], light, 0.8, alpha=180)


def _leaper(pic, ox, oy, body, frame, frames):
    """A frog-like hopper: a squat body on bent legs, a wide mouth on the front."""
    lift = (0, 4, 8, 4)[frame % 4] if frames > 1 else 0
    cy = oy - 8 - lift
    dark = _shade(body, -0.4)
    pic.limb([(ox - 4, cy + 3), (ox - 9, cy + 4 + lift * 0.5), (ox - 6, oy)], dark, 2.6)
    pic.ellipse(ox, cy, 9, 7, body, OUTLINE, 0.9)
    pic.ellipse(ox + 1, cy + 3, 6, 3, _shade(body, 0.4))
    pic.limb([(ox + 4, cy + 3), (ox + 8, cy + 5 + lift * 0.3), (ox + 6, oy)], body, 2.6)
    _eye(pic, ox + 4, cy - 5, 2.3)
    pic.line([(ox + 3, cy + 1), (ox + 9, cy + 0.5)], OUTLINE, 0.8)


def _crawler(pic, ox, oy, body, frame, frames):
    """A beetle low to the ground with a shell and many legs."""
    dark = _shade(body, -0.45)
    for k in range(3):
        off = ((frame + k) % 2) * 1.2
        pic.line([(ox - 4 + 4 * k, oy - 3), (ox - 6 + 4 * k + off, oy)], OUTLINE, 1.0)
    pic.ellipse(ox, oy - 5, 8, 4.5, body, OUTLINE, 0.9)
    pic.line([(ox - 1, oy - 9.5), (ox - 1, oy - 1)], dark, 0.7)
    pic.circle(ox + 7, oy - 4, 3, dark, OUTLINE, 0.7)
    _eye(pic, ox + 8, oy - 5, 1.3, False)
    pic.line([(ox + 9, oy - 6.5), (ox + 12, oy - 9)], OUTLINE, 0.6)


def _flyer(pic, ox, oy, body, frame, frames, h):
    """A winged eyeball-bat hovering mid-sprite: wings beat over the frames."""
    cy = oy - h * 0.45
    beat = math.sin(frame * 2 * math.pi / max(2, frames))
    wing = _shade(body, -0.3)
    for side in (-1, 1):
        tip = (ox + side * 13, cy - 6 - beat * 5)
        pic.poly([(ox + side * 3, cy - 2), tip, (ox + side * 11, cy + 2 - beat * 2), (ox + side * 7, cy + 4)], wing,
                 OUTLINE, 0.7)
    pic.circle(ox, cy, 6.5, body, OUTLINE, 0.9)
    pic.ellipse(ox - 1, cy + 3, 4, 2, _shade(body, 0.3))
    _eye(pic, ox + 2.5, cy - 0.5, 3.0)
    pic.poly([(ox + 1, cy + 4.5), (ox + 2.5, cy + 7.5), (ox + 4, cy + 4)], WHITE, OUTLINE, 0.4)


def _swimmer(pic, ox, oy, body, frame, frames):
    """A fish arching out of the water."""
    cy = oy - 10
    tail = math.sin(frame * 2 * math.pi / max(2, frames)) * 3
    pic.poly([(ox - 8, cy), (ox - 14, cy - 5 + tail), (ox - 14, cy + 5 + tail)], _shade(body, -0.3), OUTLINE, 0.7)
    pic.ellipse(ox, cy, 10, 5.5, body, OUTLINE, 0.9)
    pic.ellipse(ox + 1, cy + 2.5, 7, 2.2, _shade(body, 0.45))
    pic.poly([(ox - 2, cy - 5), (ox + 3, cy - 10), (ox + 4, cy - 5)], _shade(body, -0.2), OUTLINE, 0.6)
    _eye(pic, ox + 6, cy - 1.5, 1.8)
    pic.line([(ox + 8, cy + 1.5), (ox + 10, cy + 1)], OUTLINE, 0.7)


def _turret(pic, ox, oy, body, frame, frames, h):
    """A cannon on a base, its barrel and sight on the front."""
    metal = _mix(body, (120, 124, 140), 0.6)
    pic.rect(ox - 9, oy - 6, ox + 9, oy + 1, _shade(metal, -0.3), OUTLINE, 0.8)
    pic.circle(ox, oy - 11, 7.5, metal, OUTLINE, 0.9)
    recoil = (frame % 2) * 1.5
    pic.rect(ox + 3 - recoil, oy - 13.5, ox + 12 - recoil, oy - 8.5, _shade(metal, -0.15), OUTLINE, 0.7)
    pic.circle(ox + 1.5, oy - 12, 2.6, (30, 10, 10))
    pic.circle(ox + 2.3, oy - 12.3, 1.3, (255, 60, 40))
    if frame % 2:
        pic.glow(ox + 13, oy - 11, 3.5, (255, 200, 100), 0.9)


def _mine(pic, ox, oy, body, frame, frames, w, h):
    """A spiked ball with a blinking light."""
    cx, cy = ox if ox > 0 else w / 2, min(oy - 7, h / 2 + 4)
    dark = _shade(body, -0.5)
    for k in range(8):
        a = k * math.pi / 4
        pic.poly([(cx + 5 * math.cos(a - 0.3), cy + 5 * math.sin(a - 0.3)), (cx + 9 * math.cos(a), cy + 9 * math.sin(a)),
                  (cx + 5 * math.cos(a + 0.3), cy + 5 * math.sin(a + 0.3))], (170, 170, 180), OUTLINE, 0.5)
    pic.circle(cx, cy, 6, dark, OUTLINE, 0.9)
    pic.circle(cx - 2, cy - 2, 1.8, _shade(dark, 0.4))
    if frame % 2 == 0:
        pic.glow(cx + 2, cy - 1, 3, (255, 60, 40), 1.0)
    pic.circle(cx + 2, cy - 1, 1.2, (255, 200, 180))


def _nest(pic, ox, oy, body, frame, frames):
    """A mound with dark openings; later frames crack it open."""
    pic.poly([(ox - 13, oy), (ox - 9, oy - 14), (ox, oy - 19), (ox + 9, oy - 14), (ox + 13, oy)],
             _mix(body, (120, 90, 60), 0.6), OUTLINE, 0.9)
    for k, (dx, dy) in enumerate(((-5, -7), (3, -11), (6, -4))):
        pic.ellipse(ox + dx, oy + dy, 2.2, 1.6, (30, 14, 10))
        if k <= frame:
            pic.circle(ox + dx + 0.6, oy + dy, 0.7, (255, 230, 80))
    if frame >= 2:
        pic.line([(ox - 2, oy - 18), (ox + 1, oy - 12), (ox - 1, oy - 8)], OUTLINE, 0.8)


def _chain_link(pic, ox, oy, body, w, h):
    cx, cy = w / 2, h / 2
    pic.ellipse(cx, cy, 6, 8, (150, 150, 165), OUTLINE, 1.0)
    pic.ellipse(cx, cy, 3, 5, (0, 0, 0, 0))
    pic.ellipse(cx, cy, 3, 5, (40, 40, 50), alpha=255)


def _floater(pic, ox, oy, body, frame, frames, h):
    """A jellyfish-like floater with trailing tendrils."""
    cy = oy - h * 0.55
    bob = math.sin(frame * 2 * math.pi / max(2, frames)) * 1.5
    for k in range(4):
        x = ox - 4.5 + 3 * k
        pic.line([(x, cy + 3), (x + bob * (1 if k % 2 else -1), cy + 11), (x, cy + 16)], _shade(body, 0.3), 0.9, alpha=220)
    pic.ellipse(ox, cy, 8, 6, body, OUTLINE, 0.9, alpha=235)
    pic.ellipse(ox - 2, cy - 2, 3, 2, _shade(body, 0.6))
    _eye(pic, ox + 3, cy, 2.2, False)


def _dropper(pic, ox, oy, body, frame, frames, w, h):
    """A spider hanging from its thread."""
    cy = oy - 8
    pic.line([(ox, 0), (ox, cy - 4)], (220, 220, 230), 0.5, alpha=200)
    for side in (-1, 1):
        for k in range(3):
            bend = ((frame + k) % 2) * 1
            pic.line([(ox, cy), (ox + side * (4 + k), cy - 3 + 3 * k), (ox + side * (6 + k), cy + 2 + 2 * k + bend)],
                     OUTLINE, 0.8)
    pic.circle(ox, cy, 4.5, body, OUTLINE, 0.8)
    _eye(pic, ox + 1.5, cy - 0.5, 1.6)


# The launching golem's parts by frame, as its states show them: whole on 0,
# its hand thrown on 1, its head thrown on 2 (the hand already lost), both
# gone on 3.
GOLEM_PARTS = {0: (True, True), 1: (False, True), 2: (False, False), 3: (False, False)}


def _golem(pic, ox, oy, body, frame, frames):
    stone = _mix(body, (130, 120, 110), 0.6)
    hand, head = GOLEM_PARTS.get(frame, (True, True)) if _TABLED[0] else (bool(frame % 2), True)
    pic.rect(ox - 9, oy - 23, ox + 9, oy - 8, stone, OUTLINE, 0.9)
    pic.rect(ox - 8, oy - 8, ox - 3, oy, _shade(stone, -0.3), OUTLINE, 0.8)
    pic.rect(ox + 3, oy - 8, ox + 8, oy, _shade(stone, -0.3), OUTLINE, 0.8)
    pic.line([(ox - 6, oy - 20), (ox + 2, oy - 14)], _shade(stone, -0.4), 0.7)
    if head:
        pic.rect(ox - 6, oy - 31, ox + 7, oy - 22, _shade(stone, 0.1), OUTLINE, 0.9)
        _eye(pic, ox + 3.5, oy - 26.5, 2.4)
    else:
        # the empty socket where the head sat
        pic.rect(ox - 4, oy - 25, ox + 5, oy - 22.5, (40, 30, 36))
    pic.rect(ox + 8, oy - 18, ox + 11, oy - 14, _shade(stone, -0.2), OUTLINE, 0.6)
    if hand:
        pic.circle(ox + 12.5, oy - 16, 3, stone, OUTLINE, 0.8)
    else:
        pic.circle(ox + 10.5, oy - 16, 1.2, (40, 30, 36))


def _hand(pic, w, h, body, frame):
    cx, cy = w / 2, h / 2 + 4
    a = frame * 0.9
    pic.circle(cx, cy, 6, _mix(body, (150, 140, 130), 0.5), OUTLINE, 0.9)
    for k in range(3):
        ang = a + (k - 1) * 0.5
        pic.limb([(cx + 3 * math.cos(ang), cy - 3 * math.sin(ang)), (cx + 9 * math.cos(ang), cy - 9 * math.sin(ang))],
                 _mix(body, (150, 140, 130), 0.5), 2.2)


def _pose_frame(name, frame, frames):
    """The frame and frame count the drawing of a sprite's figure varies its
    cycle by: a cycle row's position and length, the neutral pose for every
    other role, the frame itself where the role table says nothing."""
    role, _, _, pos, count = frame_roles.role_of(name, frame)
    if count is None:
        return frame, frames
    if role in ("idle", "walk", "jump"):
        return pos, max(2, count)
    return 0, 1


def _enemy(entry, frame):
    w, h, name = entry["width"], entry["height"], entry["name"]
    ox, oy = entry.get("xorigin", w // 2), entry.get("yorigin", h - 1)
    info = frame_roles.role_of(name, frame)

    def base(eyes):
        _EYES[0], _TABLED[0] = eyes, name in frame_roles.ROLES
        try:
            return _enemy_figure(entry, *_pose_frame(name, frame, max(1, entry.get("frames", 1))), shown=frame)
        finally:
            _EYES[0], _TABLED[0] = "open", False

    mounted = ENEMY_KINDS.get(_enemy_key(name), "walker") in ("turret", "nest", "mine", "chain")
    return _with_role(w, h, ox, oy, base, info, 1.0, mounted).done()


def _enemy_figure(entry, frame, frames, shown=None):
    """The figure of an enemy's kind in the pose of frame (of frames); shown
    is the sprite frame being drawn, for kinds whose parts the frame picks."""
    w, h, name = entry["width"], entry["height"], entry["name"]
    ox, oy = entry.get("xorigin", w // 2), entry.get("yorigin", h - 1)
    key = _enemy_key(name)
    kind = ENEMY_KINDS.get(key, "walker")
    seed = _seed(name)
    body = _vary(_hue(seed, ENEMY_PALETTE), name, 2.0)
    pic = Pic(w, h)
    if kind in ("walker", "runner", "brute", "gunner", "guard", "thrower", "caster"):
        _humanoid(pic, ox, oy, body, frame, frames, kind, seed)
    elif kind == "leaper":
        _leaper(pic, ox, oy, body, frame, frames)
    elif kind == "crawler":
        _crawler(pic, ox, oy, body, frame, frames)
    elif kind == "flyer":
        _flyer(pic, ox, oy, body, frame, frames, h)
    elif kind == "swimmer":
        _swimmer(pic, ox, oy, body, frame, frames)
    elif kind == "turret":
        _turret(pic, ox, oy, body, frame, frames, h)
    elif kind == "mine":
        _mine(pic, ox, oy, body, frame, frames, w, h)
    elif kind == "nest":
        _nest(pic, ox, oy, body, frame, frames)
    elif kind == "chain":
        _chain_link(pic, ox, oy, body, w, h)
    elif kind == "floater":
        _floater(pic, ox, oy, body, frame, frames, h)
    elif kind == "dropper":
        _dropper(pic, ox, oy, body, frame, frames, w, h)
    elif kind == "golem":
        _golem(pic, ox, oy, body, frame if shown is None else shown, frames)
    elif kind == "hand":
        _hand(pic, w, h, body, frame)
    return pic


# ---- frames drawn by their role -------------------------------------------
#
# frame_roles.ROLES says what the game shows each frame of an enemy or boss
# for; the figure is drawn by its kind and the role then bends it (leaning
# back to gather an attack, forward to deliver it, reeling from a hit, fallen
# and breaking up in death) and adds what the role shows: the weapon's arc,
# the blow's burst, the muzzle flash, the spell, the guard, the flash.

# The colours of a boss's attack patterns and phases (variant 1 onwards);
# variant 0 takes the attack's own colour.
VARIANT_COLOURS = [None, (255, 120, 50), (90, 200, 255), (200, 110, 255), (120, 255, 130)]
ATTACK_COLOURS = {"sword": BLADE_EDGE, "spin": BLADE_EDGE, "hook": CHAIN, "punch": (255, 240, 170),
                  "kick": (255, 240, 170), "slam": (255, 220, 140), "claw": (255, 255, 255), "rush": (255, 230, 160),
                  "shot": (255, 210, 110), "spit": (170, 255, 90), "throw": THROWN, "cast": (200, 130, 255)}


def _xform(img, cx, cy, angle=0.0, sx=1.0, sy=1.0, dx=0.0, dy=0.0):
    """The image turned by angle degrees (counter-clockwise as seen) and
    scaled about (cx, cy), then moved by (dx, dy); coordinates in sprite
    pixels."""
    cx, cy, dx, dy = cx * SS, cy * SS, dx * SS, dy * SS
    t = math.radians(angle)
    a, b = math.cos(t) / sx, -math.sin(t) / sx
    d, e = math.sin(t) / sy, math.cos(t) / sy
    c = cx - a * (cx + dx) - b * (cy + dy)
    f = cy - d * (cx + dx) - e * (cy + dy)
    return img.transform(img.size, Image.AFFINE, (a, b, c, d, e, f), resample=Image.BICUBIC)


def _bounds(pic):
    """The figure's box in sprite pixels (left, top, right, bottom), from the
    pixels it covers."""
    box = pic.img.getchannel("A").point(lambda v: 255 if v > 60 else 0).getbbox()
    if not box:
        return 0, 0, pic.w, pic.h
    return box[0] / SS, box[1] / SS, box[2] / SS, box[3] / SS


def _set(pic, img):
    pic.img = img
    pic.d = ImageDraw.Draw(pic.img)


def _tint(img, colour, amount):
    """The picture's colours moved towards colour by amount (0-1), its alpha
    kept."""
    flat = Image.new("RGBA", img.size, tuple(colour) + (255,))
    out = Image.blend(img, flat, amount)
    out.putalpha(img.getchannel("A"))
    return out


def _burst(pic, x, y, r, colour, rays=8, spin=0.0, alpha=255):
    """A star of rays round a bright core: a blow landing."""
    pic.glow(x, y, r, colour, 0.85 * alpha / 255)
    for k in range(rays):
        a = spin + k * 2 * math.pi / rays
        r1 = r * (1.25 if k % 2 == 0 else 0.8)
        pic.line([(x + 0.3 * r * math.cos(a), y + 0.3 * r * math.sin(a)), (x + r1 * math.cos(a), y + r1 * math.sin(a))],
                 WHITE, max(0.6, r * 0.12), alpha=alpha)
    pic.circle(x, y, max(0.7, r * 0.28), WHITE, alpha=alpha)


def _crescent(pic, cx, cy, r, a0, a1, colour, s, alpha=255):
    """A weapon's sweep: a wide tinted band with a white edge."""
    for width, c, al in ((3.2 * s, colour, 0.5), (1.8 * s, BLADE, 0.85), (0.8 * s, WHITE, 1.0)):
        pic.arc(cx, cy, r, a0, a1, c, width, int(alpha * al))
        r -= 0.9 * s


def _attack_mark(pic, attack, stage, colour, box, ox, oy, w, h, s, pos, alpha=255):
    """What an attack shows beyond the figure: stage "windup" the gathering,
    "strike" the attack out."""
    left, top, right, bottom = box
    tall = max(8.0, oy - top)
    chest = oy - 0.6 * tall
    low = oy - 0.2 * tall
    front = right
    if stage == "windup":
        if attack in ("sword", "hook", "spin"):
            # the weapon raised behind the head, a glint at its tip
            hx, hy = ox - 0.1 * tall, top + 0.2 * tall
            tip = (hx - 0.35 * tall, top - 0.05 * tall + 1)
            pic.line([(hx, hy), tip], OUTLINE, 2.2 * s, alpha=alpha)
            pic.line([(hx, hy), tip], colour if attack == "hook" else BLADE, 1.3 * s, alpha=alpha)
            _burst(pic, tip[0], max(1.5, tip[1]), 2.2 * s, colour, 4, 0.4, alpha)
            if attack == "spin":
                pic.arc(ox, chest, 0.5 * tall, 100, 250, colour, 1.0 * s, int(alpha * 0.6))
        elif attack in ("punch", "kick", "slam", "claw", "rush"):
            # the limb drawn back, lines gathering behind it
            y = low if attack == "kick" else chest
            back = left - 0.5 * s
            pic.circle(back + 2 * s, y, 2.2 * s, _shade(colour, -0.2), OUTLINE, 0.6, alpha=alpha)
            for k in range(3):
                pic.arc(back + 4 * s, y, (4 + 2.5 * k) * s, 140, 220, colour, 0.8 * s, int(alpha * (0.8 - 0.2 * k)))
        else:
            # a charge glowing where the shot or spell will leave
            r = (2.2 + 1.2 * pos) * s if attack == "cast" else 2.0 * s
            pic.glow(front + 0.5 * s, chest, r * 1.6, colour, 0.75 * alpha / 255)
            pic.circle(front + 0.5 * s, chest, r * 0.45, WHITE, alpha=alpha)
        return
    # the strike
    if attack == "sword":
        cx = ox + 0.05 * tall
        r = max(4 * s, min(0.52 * tall, w - 1.5 * s - cx))
        _crescent(pic, cx, chest + 0.1 * tall, r, -70, 85, colour, s, alpha)
        tip = (cx + r * 0.92, chest - 0.05 * tall)
        pic.line([(cx + r * 0.3, chest), tip], OUTLINE, 2.4 * s, alpha=alpha)
        pic.line([(cx + r * 0.3, chest), tip], BLADE, 1.4 * s, alpha=alpha)
    elif attack == "spin":
        for k in range(3):
            a = k * 120 + 30
            _crescent(pic, ox, chest, 0.45 * tall + k * s, a, a + 90, colour, s * 0.8, alpha)
    elif attack == "hook":
        ey = chest - (0.45 * tall if pos else 0)
        ex = w - 1.5
        hx = ox + 0.2 * tall
        n = max(3, int((ex - hx) / (2.2 * s)))
        for k in range(n + 1):
            t = k / n
            pic.circle(hx + (ex - hx) * t, chest + (ey - chest) * t, 0.8 * s, CHAIN, OUTLINE, 0.35, alpha=alpha)
        pic.poly([(ex - 2.5 * s, ey - 2 * s), (ex + 0.5, ey), (ex - 2.5 * s, ey + 2 * s)], WHITE, OUTLINE, 0.6, alpha=alpha)
    elif attack in ("punch", "kick", "slam", "claw", "rush"):
        y = {"kick": low, "slam": oy - 2 * s}.get(attack, chest)
        if attack == "rush":
            for k in range(4):
                yy = top + (0.2 + 0.2 * k) * tall
                pic.line([(max(0.5, left - 7 * s), yy), (left - 1 * s, yy)], _shade(colour, 0.3), 0.9 * s,
                         alpha=int(alpha * 0.8))
        if attack == "claw":
            for k in range(3):
                x = front + (1 + 2.2 * k) * s
                pic.line([(x, chest - 5 * s), (x + 3 * s, chest + 4 * s)], WHITE, 1.0 * s, alpha=alpha)
        _burst(pic, min(w - 5 * s, front + 1 * s), y, 4.5 * s, colour, 8, 0.2 * pos, alpha)
        if attack == "slam":
            for side in (-1, 1):
                pic.poly([(front + side * 4 * s, oy), (front + side * 9 * s, oy - 6 * s), (front + side * 7 * s, oy)],
                         _shade(colour, -0.1), alpha=alpha)
    elif attack in ("shot", "spit"):
        x = min(w - 5.5 * s, front + 2 * s)
        pic.glow(x, chest, 6.0 * s, colour, alpha / 255)
        # the flash: a bright star, its long point forward
        star = []
        for k in range(8):
            a = k * math.pi / 4 + math.pi / 8 * (pos % 2)
            r = (1.8 if k % 2 else (6.5 if k == 0 else 4.5)) * s
            star.append((x + r * math.cos(a), chest + r * math.sin(a)))
        pic.poly(star, _mix(colour, WHITE, 0.6), alpha=alpha)
        pic.circle(x, chest, 1.6 * s, WHITE, alpha=alpha)
    elif attack == "throw":
        pic.arc(ox, chest, 0.4 * tall, 10, 120, colour, 1.0 * s, int(alpha * 0.7))
        x, y = min(w - 3 * s, front + 3 * s), top + 0.15 * tall
        pic.glow(x, y, 3.5 * s, colour, 0.9 * alpha / 255)
        pic.circle(x, y, 1.6 * s, colour, OUTLINE, 0.5, alpha=alpha)
    elif attack == "cast":
        r = (5.5 + 0.8 * (pos % 3)) * s
        x = min(w - r * 1.1, front + 3 * s)
        pic.glow(x, chest, r * 1.4, colour, 0.95 * alpha / 255)
        for k in range(6):
            a = k * math.pi / 3 + pos * 0.5
            pic.line([(x + r * 0.4 * math.cos(a), chest + r * 0.4 * math.sin(a)),
                      (x + r * 1.1 * math.cos(a), chest + r * 1.1 * math.sin(a))], WHITE, 0.8 * s, alpha=alpha)
        pic.circle(x, chest, r * 0.35, WHITE, alpha=alpha)


def _break_up(img, seed, amount):
    """Cracks: small blocks of the picture cleared, more with amount (0-1)."""
    w, h = img.size
    cell = 2 * SS
    mask = Image.new("L", img.size, 255)
    d = ImageDraw.Draw(mask)
    k = seed
    for y in range(0, h, cell):
        for x in range(0, w, cell):
            k = (k * 1103515245 + 12345) & 0x7FFFFFFF
            if (k >> 8) % 1000 < 420 * amount:
                d.rectangle([x, y, x + cell - 1, y + cell - 1], fill=0)
    alpha = ImageChops.multiply(img.getchannel("A"), mask)
    out = img.copy()
    out.putalpha(alpha)
    return out


def _with_role(w, h, ox, oy, base, info, s, mounted=False):
    """The frame drawn for its role: base(eyes) draws the figure (a Pic), s
    is the figure's scale (1 for a 30-pixel enemy). What the role adds is
    drawn on a layer of its own laid over the figure."""
    pic = _role_figure(w, h, ox, oy, base, info, s, mounted)
    fx = _MARKS.pop() if _MARKS else None
    if fx is not None:
        pic.img.alpha_composite(fx.img)
        _set(pic, pic.img)
    return pic


# The layer the role's marks go on while a frame is drawn.
_MARKS = []


def _layer(w, h):
    fx = Pic(w, h)
    _MARKS[:] = [fx]
    return fx


def _role_figure(w, h, ox, oy, base, info, s, mounted):
    """mounted: fixed to a wall or the ground (turrets, nests), so it never
    leans; its marks alone tell the role."""
    role, attack, variant, pos, count = info
    fx = _layer(w, h)
    low = bool(attack) and attack.endswith("_low")
    if low:
        attack = attack[:-len("_low")]
        inner = base

        def base(eyes):
            pic = inner(eyes)
            _set(pic, _xform(pic.img, ox, oy, 0, 1.08, 0.8))
            return pic

    p = (pos + 1) / count if count else 1.0
    colour = VARIANT_COLOURS[variant] if 0 < variant < len(VARIANT_COLOURS) else ATTACK_COLOURS.get(attack, WHITE)
    if role in ("idle", "walk"):
        return base("open")
    if role == "windup":
        pic = base("fierce")
        box = _bounds(pic)
        if mounted:
            pass
        elif attack == "rush":
            _set(pic, _xform(pic.img, ox, oy, 4, 1.06, 0.84))
        else:
            _set(pic, _xform(pic.img, ox, oy, 8, dx=-1 * s))
        if variant:
            _aura(pic, box, oy, colour, s, 0.3 + 0.1 * pos)
        _attack_mark(fx, attack, "windup", colour, _bounds(pic), ox, oy, w, h, s, pos)
        return pic
    if role in ("strike", "recover"):
        pic = base("fierce" if role == "strike" else "open")
        if not mounted:
            lean = -7 if role == "strike" else -3
            _set(pic, _xform(pic.img, ox, oy, lean, dx=(1.5 if role == "strike" else 0.5) * s))
        box = _bounds(pic)
        if variant:
            _aura(pic, box, oy, colour, s, 0.45)
        _attack_mark(fx, attack, "strike", colour, box, ox, oy, w, h, s, pos, 255 if role == "strike" else 90)
        return pic
    if role == "guard":
        pic = base("open")
        left, top, right, bottom = _bounds(pic)
        tall = max(8.0, oy - top)
        cy = oy - 0.55 * tall
        fx.arc(right - 0.3 * tall, cy, 0.5 * tall, -65, 65, (120, 200, 255), 2.6 * s, 150)
        fx.arc(right - 0.3 * tall, cy, 0.5 * tall, -55, 55, WHITE, 0.9 * s, 230)
        return pic
    if role == "crouch":
        pic = base("open")
        _set(pic, _xform(pic.img, ox, oy, 0, 1.1, 0.78))
        for side in (-1, 1):
            fx.circle(ox + side * 9 * s, oy - 1 * s, 1.6 * s, (200, 190, 170), alpha=150)
        return pic
    if role == "jump":
        pic = base("open")
        _set(pic, _xform(pic.img, ox, oy, 0, 0.95, 0.92, 0, -3 * s))
        for k in range(3):
            x = ox + (k - 1) * 4 * s
            fx.line([(x, oy - 2.5 * s), (x, oy)], (230, 230, 240), 0.7 * s, alpha=140)
        return pic
    if role == "appear":
        pic = base("open")
        img = _tint(pic.img, WHITE, 0.7 * (1 - p))
        cut = int((oy + 1 - (oy + 1) * p) * SS)
        mask = Image.new("L", img.size, 0)
        ImageDraw.Draw(mask).rectangle([0, max(0, cut), img.size[0], img.size[1]], fill=255)
        shown = Image.new("RGBA", img.size, (0, 0, 0, 0))
        shown.paste(img, (0, 0), mask)
        column = Pic(w, h)
        column.rect(ox - 10 * s, 0, ox + 10 * s, oy + 1, (255, 255, 220), alpha=int(90 * (1.2 - p)))
        column.rect(ox - 4 * s, 0, ox + 4 * s, oy + 1, WHITE, alpha=int(120 * (1.2 - p)))
        column.img.alpha_composite(shown)
        _set(column, column.img)
        column.line([(ox - 12 * s, max(0.5, cut / SS)), (ox + 12 * s, max(0.5, cut / SS))], WHITE, 0.8 * s, alpha=220)
        return column
    if role == "hurt":
        pic = base("shut")
        _set(pic, _xform(pic.img, ox, oy, 16, dx=-2.5 * s))
        _set(pic, _tint(pic.img, (255, 235, 235), 0.5))
        left, top, right, bottom = _bounds(pic)
        tall = max(8.0, oy - top)
        _burst(fx, min(w - 3 * s, right + 1 * s), oy - 0.65 * tall, 4 * s, (255, 120, 90), 8, 0.3)
        return pic
    if role == "broken":
        # what it lost its drawing leaves out; the breaks spark
        pic = base("open")
        left, top, right, bottom = _bounds(pic)
        for k in range(4):
            x = left + (0.2 + 0.2 * k) * (right - left)
            fx.line([(x - 1 * s, top + 0.5 * s), (x, top - 2 * s - (k % 2) * s), (x + 1 * s, top + 0.5 * s)],
                    (255, 200, 90), 0.8 * s, alpha=230)
        for k in range(3):
            fx.circle(left + (0.3 + 0.2 * k) * (right - left), top - (3 + 2 * k) * s, (1.2 - 0.2 * k) * s,
                      (255, 220, 120), alpha=200 - 40 * k)
        return pic
    if role == "death":
        pic = base("dead")
        box = left, top, right, bottom = _bounds(pic)
        if right - left > 0.9 * (oy - top):
            # a low, wide body turns over: upside down, sinking flat
            mid = (top + oy) / 2
            fallen = _xform(pic.img, ox, mid, 0, 1.0 + 0.1 * p, -1.0, 0, 0)
            out = _xform(fallen, ox, oy, 0, 1.0, 0.75 - 0.25 * p)
        else:
            # an upright body topples backwards, lying on the origin's line
            angle = 30 + 60 * p
            big = Image.new("RGBA", (pic.img.size[0] * 3, pic.img.size[1] * 3), (0, 0, 0, 0))
            big.paste(pic.img, (pic.img.size[0], pic.img.size[1]))
            fallen = _xform(big, ox + w, oy + h, angle, 0.9, 0.9)
            fb = fallen.getchannel("A").point(lambda v: 255 if v > 200 else 0).getbbox()
            shift_x = shift_y = 0
            if fb:
                lx, rx = fb[0] / SS - w, fb[2] / SS - w
                if lx < 0:
                    shift_x = -lx
                elif rx > w:
                    shift_x = w - rx
                shift_y = (oy + 1) - (fb[3] / SS - h)
            out = fallen.crop((int((w - shift_x) * SS), int((h - shift_y) * SS),
                               int((w - shift_x) * SS) + pic.img.size[0], int((h - shift_y) * SS) + pic.img.size[1]))
        grey = out.convert("LA").convert("RGBA")
        out = Image.blend(out, grey, 0.5)
        out = _tint(out, (40, 30, 40), 0.15 + 0.2 * p)
        out = _break_up(out, _seed("%d/%d" % (pos, count or 1)), 0.12 + 0.4 * p)
        out.putalpha(out.getchannel("A").point(lambda v: int(v * (1.0 - 0.25 * p))))
        _set(pic, out)
        # smoke rising from the fallen body, pieces thrown off
        for k in range(3):
            fx.circle(ox + (k - 1) * 5 * s, oy - (3 + 4 * k) * s * (0.6 + 0.4 * p), (1.8 + 0.8 * k) * s * (0.7 + 0.3 * p),
                      (150, 146, 150), alpha=int(110 * (1.1 - 0.3 * k)))
        for k in range(4):
            a = 0.5 + k * 0.7
            r = (6 + 6 * p) * s
            fx.poly([(ox + r * math.cos(a), oy - 6 * s - r * math.sin(a)),
                     (ox + r * math.cos(a) + 1.6 * s, oy - 6 * s - r * math.sin(a) + 0.8 * s),
                     (ox + r * math.cos(a) + 0.4 * s, oy - 6 * s - r * math.sin(a) + 1.8 * s)], (90, 84, 90), alpha=220)
        return pic
    return base("open")


def _aura(pic, box, oy, colour, s, strength):
    """A boss's attack pattern or phase as a coloured glow behind it."""
    left, top, right, bottom = box
    layer = Pic(pic.w, pic.h)
    layer.glow((left + right) / 2, (top + oy) / 2, max(right - left, oy - top) * 0.62, colour, strength)
    layer.img.alpha_composite(pic.img)
    _set(pic, layer.img)


# ---- bosses ---------------------------------------------------------------

# Each boss: its build and colours.
BOSSES = {
    "spr_enemy03": ("ogre", (200, 64, 48)),
    "spr_enemy08": ("spider", (112, 60, 140)),
    "spr_enemy19": ("hull", (110, 116, 96)),
    "spr_enemy25": ("blob", (60, 176, 120)),
    "spr_enemy32": ("fighter", (220, 140, 40)),
    "spr_enemy33": ("bird", (70, 120, 220)),
    "spr_enemy33a": ("bird", (120, 170, 240)),
    "spr_enemy41": ("samurai", (176, 40, 56)),
    "spr_enemy47": ("orb", (150, 150, 170)),
    "spr_enemy50": ("witch", (160, 70, 200)),
    "spr_enemy51": ("knight", (140, 150, 176)),
    "spr_enemy52": ("lizard", (80, 160, 70)),
    "spr_enemy53": ("beast", (120, 60, 40)),
    "spr_enemy56": ("rival", (40, 40, 60)),
}


def _boss(entry, frame):
    w, h, name = entry["width"], entry["height"], entry["name"]
    ox, oy = entry.get("xorigin", w // 2), entry.get("yorigin", h - 1)
    frames = max(1, entry.get("frames", 1))
    pic = Pic(w, h)
    if name == "spr_enemy19_base":
        # the fortress's tracked base
        pic.rect(2, 14, w - 2, h - 6, (70, 74, 60), OUTLINE, 1.2)
        pic.rect(4, h - 14, w - 4, h - 2, (40, 40, 40), OUTLINE, 1.0)
        for k in range(7):
            pic.circle(9 + k * (w - 18) / 6, h - 8, 4, (90, 90, 90), OUTLINE, 0.8)
        pic.rect(10, 18, w - 10, 24, (150, 140, 60))
        return pic.done()
    if name == "spr_enemy19_wheel":
        pic.circle(w / 2, h / 2, w / 2 - 1.5, (80, 80, 86), OUTLINE, 1.2)
        for k in range(4):
            a = k * math.pi / 4 + frame * math.pi / 6
            pic.line([(w / 2 - 8 * math.cos(a), h / 2 - 8 * math.sin(a)), (w / 2 + 8 * math.cos(a), h / 2 + 8 * math.sin(a))],
                     (170, 170, 176), 1.6)
        pic.circle(w / 2, h / 2, 3, (200, 180, 60), OUTLINE, 0.8)
        return pic.done()
    info = frame_roles.role_of(name, frame)
    role, _, _, pos, count = info
    s = min(w, h) / 64.0
    if count is None:
        # a frame the game's code never picks by state: the swing cycle
        step, t, arm = frame % 4, frame / frames, ("strike" if frame % 4 in (2, 3) else "rest")
    elif role in ("idle", "walk", "jump"):
        step, t, arm = pos, pos / max(2, count), "rest"
    else:
        step, t = 0, 0.0
        arm = {"windup": "windup", "strike": "strike", "recover": "strike"}.get(role, "rest")

    def base(eyes):
        _EYES[0] = eyes
        try:
            return _boss_figure(entry, step, t, arm)
        finally:
            _EYES[0] = "open"

    return _with_role(w, h, ox, oy, base, info, 2 * s).done()


def _boss_figure(entry, phase, t, arm):
    """A boss's figure: phase the step of its cycle (0-3), t its place in the
    cycle (0-1), arm "rest", "windup" (weapon raised back) or "strike"."""
    w, h, name = entry["width"], entry["height"], entry["name"]
    ox, oy = entry.get("xorigin", w // 2), entry.get("yorigin", h - 1)
    pic = Pic(w, h)
    build, body = BOSSES.get(name, ("ogre", (160, 60, 60)))
    dark, light = _shade(body, -0.45), _shade(body, 0.35)
    attack = arm == "strike"
    raised = arm == "windup"
    s = min(w, h) / 64.0
    if build in ("ogre", "fighter", "samurai", "knight", "rival", "beast", "witch"):
        lean = 4 * s if attack else 0
        hip = (ox - lean * 0.3, oy - 22 * s)
        neck = (ox + lean, oy - 44 * s)
        legw = 7 * s
        stride = (6 if phase == 1 else 3) * s
        pic.limb([hip, (ox - stride, oy - 11 * s), (ox - stride - 3 * s, oy)], dark, legw)
        pic.limb([(neck[0] - 3 * s, neck[1] + 3 * s), (ox - 12 * s, oy - 34 * s), (ox - 14 * s, oy - 24 * s)], dark, 5 * s)
        if build == "witch":
            pic.poly([(neck[0] - 8 * s, neck[1]), (neck[0] + 8 * s, neck[1]), (ox + 16 * s, oy), (ox - 16 * s, oy)], body,
                     OUTLINE, 1.2)
            for k in range(3):
                pic.circle(ox - 18 * s - k * 6 * s, oy - 40 * s + k * 5 * s, 2 * s, (255, 220, 255), alpha=160)
        else:
            pic.poly([(neck[0] - 11 * s, neck[1]), (neck[0] + 11 * s, neck[1]), (hip[0] + 8 * s, hip[1] + 2 * s),
                      (hip[0] - 8 * s, hip[1] + 2 * s)], body, OUTLINE, 1.2)
            pic.line([(hip[0] - 8 * s, hip[1]), (hip[0] + 8 * s, hip[1])], light, 2.2 * s)
            pic.limb([hip, (ox + stride, oy - 11 * s), (ox + stride + 3 * s, oy)], body, legw)
        # head
        hx, hy = neck[0] + 2 * s, neck[1] - 7 * s
        pic.circle(hx, hy, 8.5 * s, _shade(body, 0.1) if build != "rival" else (60, 56, 80), OUTLINE, 1.2)
        if build in ("ogre", "beast"):
            pic.poly([(hx - 6 * s, hy - 5 * s), (hx - 9 * s, hy - 14 * s), (hx - 2 * s, hy - 7 * s)], (240, 230, 200), OUTLINE, 0.8)
            pic.poly([(hx + 3 * s, hy - 7 * s), (hx + 6 * s, hy - 15 * s), (hx + 7 * s, hy - 5 * s)], (240, 230, 200), OUTLINE, 0.8)
            pic.poly([(hx + 2 * s, hy + 4 * s), (hx + 9 * s, hy + 3 * s), (hx + 6 * s, hy + 7 * s)], WHITE, OUTLINE, 0.6)
        elif build in ("samurai", "knight"):
            pic.poly([(hx - 9 * s, hy - 2 * s), (hx, hy - 12 * s), (hx + 9 * s, hy - 2 * s)], light, OUTLINE, 1.0)
            pic.rect(hx - 1 * s, hy - 1 * s, hx + 9 * s, hy + 2 * s, (20, 16, 24))
        elif build == "witch":
            pic.poly([(hx - 10 * s, hy - 3 * s), (hx - 1 * s, hy - 22 * s), (hx + 10 * s, hy - 3 * s)], dark, OUTLINE, 1.0)
        elif build == "rival":
            pic.line([(hx - 8 * s, hy - 2 * s), (hx + 8 * s, hy - 2 * s)], (200, 30, 40), 2 * s)
            pic.line([(hx - 8 * s, hy - 2 * s), (hx - 15 * s, hy + 2 * s + phase * s)], (200, 30, 40), 1.6 * s)
        elif build == "fighter":
            pic.ellipse(hx - 1 * s, hy - 5 * s, 8 * s, 4 * s, (40, 30, 20))
        _eye(pic, hx + 4 * s, hy, 2.6 * s, iris=(255, 40, 40) if build != "witch" else (200, 80, 255))
        # front arm with the boss's weapon
        hand = (ox + (18 if attack else 12) * s, oy - (36 if phase == 3 else 30) * s)
        elbow = (ox + 9 * s, oy - 36 * s)
        if raised:
            hand, elbow = (ox - 2 * s, oy - 54 * s), (ox + 6 * s, oy - 46 * s)
        pic.limb([(neck[0] + 3 * s, neck[1] + 3 * s), elbow, hand], body, 5 * s)
        if build in ("samurai", "knight", "rival"):
            tip = (hand[0] + 20 * s, hand[1] - (16 if phase == 2 else 2) * s)
            if raised:
                tip = (hand[0] - 16 * s, hand[1] + 4 * s)
            pic.line([hand, tip], OUTLINE, 3.2 * s)
            pic.line([hand, tip], BLADE, 2.0 * s)
            if attack:
                pic.arc(hand[0] - 6 * s, hand[1] + 4 * s, 24 * s, 0, 70, BLADE_EDGE, 2.0 * s, alpha=140)
        elif build == "witch":
            pic.glow(hand[0] + 4 * s, hand[1], 6 * s, (220, 120, 255), 0.9 if attack else 0.5)
        elif build in ("ogre", "beast", "fighter"):
            pic.circle(hand[0], hand[1], 4.5 * s, light, OUTLINE, 1.0)
            if attack:
                for k in range(3):
                    pic.line([(hand[0] + 6 * s, hand[1] - 6 * s + 6 * k * s), (hand[0] + 11 * s, hand[1] - 8 * s + 8 * k * s)],
                             WHITE, 1.2 * s, alpha=200)
    elif build == "spider":
        cy = oy - 30 * s
        for side in (-1, 1):
            for k in range(4):
                bend = math.sin(t * 2 * math.pi + k) * 3 * s
                pic.limb([(ox + side * 8 * s, cy + (k - 1.5) * 5 * s), (ox + side * (22 + k * 2) * s, cy - 10 * s + k * 6 * s + bend),
                          (ox + side * (26 + k) * s, oy - (2 + k * 3) * s)], dark, 2.6 * s)
        pic.ellipse(ox - 6 * s, cy, 16 * s, 13 * s, body, OUTLINE, 1.3)
        pic.circle(ox + 12 * s, cy + 2 * s, 9 * s, _shade(body, 0.15), OUTLINE, 1.2)
        for k in range(3):
            _eye(pic, ox + (12 + k * 3.5) * s, cy - (1 + (k % 2) * 3) * s, 2.2 * s, False)
        if attack:
            pic.poly([(ox + 18 * s, cy + 7 * s), (ox + 24 * s, cy + 12 * s), (ox + 17 * s, cy + 10 * s)], WHITE, OUTLINE, 0.6)
    elif build == "hull":
        pic.rect(4 * s, oy - 40 * s, w - 4 * s, oy - 8 * s, body, OUTLINE, 1.3)
        pic.rect(14 * s, oy - 52 * s, w - 18 * s, oy - 38 * s, _shade(body, 0.15), OUTLINE, 1.2)
        pic.rect(w - 20 * s, oy - 48 * s, w - 1, oy - 43 * s, (70, 70, 76), OUTLINE, 1.0)
        for k in range(4):
            pic.circle(12 * s + k * 13 * s, oy - 24 * s, 2 * s, (60, 60, 60))
        _eye(pic, w - 26 * s, oy - 45 * s, 3 * s)
    elif build == "blob":
        squash = 1 + 0.12 * math.sin(t * 2 * math.pi)
        pic.ellipse(ox, oy - 20 * s / squash, 26 * s * squash, 20 * s / squash, body, OUTLINE, 1.3, alpha=235)
        pic.ellipse(ox - 8 * s, oy - 30 * s, 7 * s, 4 * s, light, alpha=200)
        for k in range(3):
            pic.circle(ox - 14 * s + k * 12 * s, oy - 10 * s, 3 * s, dark, alpha=180)
        _eye(pic, ox + 10 * s, oy - 24 * s, 5 * s)
        _eye(pic, ox - 2 * s, oy - 27 * s, 3.5 * s)
    elif build == "bird":
        cy = oy - h * 0.5
        beat = math.sin(t * 2 * math.pi) * 10 * s
        for side in (-1, 1):
            pic.poly([(ox - 4 * s, cy - 2 * s), (ox - 10 * s + side * 4 * s, cy - 24 * s - beat * side),
                      (ox - 26 * s, cy - 10 * s - beat * side * 0.5), (ox - 14 * s, cy + 4 * s)],
                     _shade(body, -0.2 if side < 0 else 0.1), OUTLINE, 1.1)
        pic.ellipse(ox, cy, 16 * s, 10 * s, body, OUTLINE, 1.3)
        pic.circle(ox + 16 * s, cy - 6 * s, 7 * s, light, OUTLINE, 1.1)
        pic.poly([(ox + 21 * s, cy - 7 * s), (ox + 30 * s, cy - 3 * s), (ox + 21 * s, cy - 2 * s)], (250, 200, 60), OUTLINE, 0.8)
        _eye(pic, ox + 18 * s, cy - 8 * s, 2.4 * s)
        pic.poly([(ox - 14 * s, cy + 2 * s), (ox - 28 * s, cy + 8 * s), (ox - 14 * s, cy + 8 * s)], dark, OUTLINE, 0.8)
    elif build == "orb":
        cy = oy - h * 0.5
        pic.glow(ox, cy, 28 * s, (120, 200, 255), 0.35)
        pic.circle(ox, cy, 20 * s, body, OUTLINE, 1.4)
        pic.circle(ox - 6 * s, cy - 6 * s, 6 * s, light, alpha=180)
        for k in range(6):
            a = k * math.pi / 3 + t * math.pi
            pic.circle(ox + 24 * s * math.cos(a), cy + 24 * s * math.sin(a), 2.5 * s, (255, 220, 100), OUTLINE, 0.6)
        _eye(pic, ox + 6 * s, cy, 8 * s, iris=(255, 60, 40))
    elif build == "lizard":
        cy = oy - 20 * s
        pic.limb([(ox - 10 * s, cy), (ox - 24 * s, cy + 6 * s), (ox - 30 * s, cy - 4 * s)], dark, 4 * s)
        pic.ellipse(ox - 2 * s, cy, 16 * s, 9 * s, body, OUTLINE, 1.2)
        for k, dx in enumerate((-10, -2, 6)):
            pic.limb([(ox + dx * s, cy + 6 * s), (ox + (dx - 3) * s, oy - (3 + 3 * ((phase + k) % 2)) * s)], dark, 3.4 * s)
        pic.ellipse(ox + 16 * s, cy - 4 * s, 9 * s, 6 * s, light, OUTLINE, 1.1)
        _eye(pic, ox + 18 * s, cy - 7 * s, 2.6 * s)
        if attack:
            pic.glow(ox + 27 * s, cy - 3 * s, 5 * s, (140, 255, 120), 0.9)
    return pic


# ---- shots, hit areas and effects ----------------------------------------

PLAYER_SHOT = ((140, 230, 255), (255, 255, 255))
ENEMY_SHOTS = [((255, 90, 60), (255, 230, 200)), ((255, 60, 180), (255, 220, 250)),
               ((255, 170, 40), (255, 250, 200)), ((170, 90, 255), (240, 220, 255)),
               ((120, 255, 120), (235, 255, 235))]


def _shot(entry, frame):
    w, h, name = entry["width"], entry["height"], entry["name"]
    pic = Pic(w, h)
    player = name.startswith("spr_blt_p")
    glow, core = PLAYER_SHOT if player else ENEMY_SHOTS[_seed(name) % len(ENEMY_SHOTS)]
    glow = _vary(glow, name, 2.5)
    shape = (_seed(name) >> 4) % 4  # orb, diamond, star, ring
    cx, cy = entry.get("xorigin", w // 2), entry.get("yorigin", h // 2)
    cx, cy = min(max(cx, 1), w - 1), min(max(cy, 1), h - 1)
    r = min(w, h) / 2.0
    pulse = 0.85 + 0.15 * math.cos(frame * math.pi)
    if name.endswith("_hat"):
        # a hidden emitter's mouth: a dark ring with a glow inside
        pic.circle(cx, cy, r * 0.8, _vary((40, 30, 40), name, 3.0), OUTLINE, 0.8)
        pic.glow(cx, cy, r * 0.7 * pulse, glow, 0.8)
        return pic.done()
    if "_seg" in name or name.startswith("spr_blt_e09"):
        # a chain of fire segments
        pic.glow(cx, cy, r, glow, 0.7)
        pic.circle(cx, cy, r * 0.45, core)
        return pic.done()
    if entry.get("frames", 1) >= 6:
        # a rising column: taller with each frame up to the middle
        k = frame if frame <= entry["frames"] // 2 else entry["frames"] - frame
        top = h - h * (k + 1) / (entry["frames"] // 2 + 1)
        pic.rect(w * 0.25, top, w * 0.75, h, glow, alpha=200)
        pic.rect(w * 0.4, top, w * 0.6, h, core)
        return pic.done()
    pic.glow(cx, cy, r * pulse, glow, 0.85)
    if player:
        # the players' shots: a pale blade of light with a white core
        pic.ellipse(cx, cy, r * 0.8, r * (0.3 + 0.05 * shape), core)
        return pic.done()
    rc = r * 0.45
    if shape == 1:
        pic.poly([(cx, cy - rc * 1.3), (cx + rc, cy), (cx, cy + rc * 1.3), (cx - rc, cy)], core)
    elif shape == 2:
        spin = frame * math.pi / 8
        pts = []
        for k in range(10):
            a = spin + k * math.pi / 5
            rr = rc * (1.35 if k % 2 == 0 else 0.55)
            pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
        pic.poly(pts, core)
    elif shape == 3:
        pic.arc(cx, cy, rc, 0, 360, core, max(0.8, rc * 0.5))
    else:
        pic.circle(cx, cy, rc, core)
    pic.circle(cx - r * 0.12, cy - r * 0.12, r * 0.16, WHITE)
    return pic.done()


def _hit(entry, frame):
    """A melee hit area: a faint sweep of light, brightest at its front edge."""
    w, h = entry["width"], entry["height"]
    pic = Pic(w, h)
    col = _vary((255, 230, 190), entry["name"], 3.0)
    for k in range(5):
        x0 = w * k / 5.0
        pic.rect(x0, 1, x0 + w / 5.0, h - 1, col, alpha=int(25 + 22 * k))
    pic.line([(w - 1, 1), (w - 1, h - 1)], WHITE, 1.0, alpha=220)
    return pic.done()


def _effect(entry, frame):
    w, h, name = entry["width"], entry["height"], entry["name"]
    frames = max(1, entry.get("frames", 1))
    ox, oy = entry.get("xorigin", w // 2), entry.get("yorigin", h // 2)
    pic = Pic(w, h)
    t = (frame + 1) / frames
    if name.startswith("spr_slash") or name.startswith("spr_windup"):
        behind = name.startswith("spr_windup")
        reach = max(4, (min(ox, h / 2) if behind else min(w - ox, h / 2)) - 1)
        sweep = 70 + 110 * t
        centre = 180 if behind else 0
        # the boy's slashes blue, the girl's pink, a second sword's doubled,
        # the climbing slash swept upwards
        edge = (255, 120, 200) if "girl" in name else BLADE_EDGE
        edge = _vary(edge, name, 1.5)
        if "climb" in name:
            centre = 60 if name.endswith("2") else 30
        rings = 2 if "sword2" in name else 1
        for ring in range(rings):
            rr = reach - ring * 4
            for k, (width, colour, alpha) in enumerate(((3.0, edge, 120), (1.6, BLADE, 230), (0.7, WHITE, 255))):
                pic.arc(ox, oy, rr - k * 0.8, centre - sweep / 2, centre + sweep / 2, colour, width, alpha)
        return pic.done()
    if name == "spr_hook_chain":
        end = max(4, (w - 2) * (frame + 1) / 4)
        n = int(end / 2.5)
        for k in range(n):
            pic.circle(1.5 + k * 2.5, oy, 0.9, CHAIN, OUTLINE, 0.35)
        pic.poly([(end - 2, oy - 2.5), (end + 1.5, oy), (end - 2, oy + 2.5)], WHITE, OUTLINE, 0.6)
        return pic.done()
    if name == "spr_rain":
        # thin slanted streaks, each tile different enough to look random
        for k in range(3):
            x = (k * 6 + 3) % w
            y = (k * 7 + 2) % h
            pic.line([(x, y), (x - 2, y + 6)], (200, 220, 255), 0.5, alpha=110)
        return pic.done()
    if name == "spr_spray":
        for k in range(6):
            a = math.pi * (0.15 + 0.7 * k / 5)
            d = 2 + 6 * t
            pic.circle(ox + d * math.cos(a), oy - d * math.sin(a) + 3 * t * t, 1.1 * (1.2 - t), (200, 230, 255), alpha=int(230 * (1.1 - t)))
        return pic.done()
    if name in ("spr_puff",):
        pic.circle(w / 2, h / 2, min(w, h) / 2 - 0.5, (220, 220, 220), alpha=170)
        return pic.done()
    if name.startswith("spr_muzzle"):
        pic.glow(w / 2, h / 2, min(w, h) / 2, (255, 230, 150), 1.0)
        pic.circle(w / 2, h / 2, min(w, h) / 5, WHITE)
        return pic.done()
    if name == "spr_flyer":
        # the carrier bird that brings a flyer in
        beat = (frame % 2) * 4
        pic.poly([(ox - 2, oy), (ox - 12, oy - 6 + beat), (ox - 6, oy + 1)], (90, 80, 70), OUTLINE, 0.6)
        pic.poly([(ox + 2, oy), (ox + 12, oy - 6 + beat), (ox + 6, oy + 1)], (110, 100, 90), OUTLINE, 0.6)
        pic.ellipse(ox, oy, 5, 3, (120, 110, 100), OUTLINE, 0.7)
        pic.circle(ox + 5, oy - 1, 2, (140, 130, 120), OUTLINE, 0.6)
        pic.poly([(ox + 6.5, oy - 1), (ox + 9, oy), (ox + 6.5, oy + 0.5)], (250, 190, 60))
        return pic.done()
    if name == "spr_turn_overlay":
        for k in range(3):
            pic.arc(w / 2, h / 2, w / 2 - 2 - k * 3, k * 90, k * 90 + 200, (255, 255, 220), 1.0, alpha=160)
        return pic.done()
    # the numbered effects: explosions, sparks and smoke, by name
    style = ("burst", "spark", "smoke", "ring")[_seed(name) % 4]
    colour = ((255, 170, 60), (255, 240, 120), (180, 180, 190), (140, 210, 255))[(_seed(name) >> 3) % 4]
    colour = _vary(colour, name, 2.5)
    cx, cy = w / 2, h / 2
    r = min(w, h) / 2 - 0.5
    fade = int(255 * (1.15 - t))
    fade = max(40, min(255, fade))
    if style == "burst":
        pic.glow(cx, cy, r * (0.4 + 0.6 * t), colour, 1.0 - 0.6 * t)
        pic.circle(cx, cy, r * 0.5 * (1 - t) + 0.5, WHITE, alpha=fade)
    elif style == "spark":
        for k in range(6):
            a = k * math.pi / 3 + 0.3
            d0, d1 = r * 0.2 * t, r * (0.35 + 0.6 * t)
            pic.line([(cx + d0 * math.cos(a), cy + d0 * math.sin(a)), (cx + d1 * math.cos(a), cy + d1 * math.sin(a))],
                     colour, 0.9, alpha=fade)
        pic.circle(cx, cy, 1.2 * (1 - t) + 0.4, WHITE, alpha=fade)
    elif style == "smoke":
        for k in range(3):
            pic.circle(cx + (k - 1) * 3 * t, cy - 3 * t - k, r * (0.3 + 0.4 * t), _shade(colour, -0.2 * k), alpha=int(fade * 0.8))
    else:
        pic.arc(cx, cy, r * (0.3 + 0.7 * t), 0, 360, colour, 1.5 * (1.2 - t), alpha=fade)
    return pic.done()


# ---- items, platforms and the HUD ----------------------------------------

def _item(entry, frame):
    w, h, name = entry["width"], entry["height"], entry["name"]
    pic = Pic(w, h)
    cx, cy = w / 2, h / 2
    if name == "spr_item_box":
        pic.rect(1, 2, w - 1, h, (150, 96, 48), OUTLINE, 1.0)
        pic.rect(1, 2, w - 1, 5, (190, 130, 70), OUTLINE, 0.8)
        pic.line([(2, h - 1), (w - 2, 5)], (110, 70, 30), 0.9)
        pic.circle(cx, cy + 2, 1.8, (250, 220, 80), OUTLINE, 0.6)
        return pic.done()
    # a soft halo so pickups stand out on any floor
    pic.glow(cx, cy, min(w, h) / 2, (255, 255, 200), 0.35)
    if "potion" in name:
        liquid = (230, 40, 60) if name.endswith("potion") else (60, 120, 240)
        pic.rect(cx - 1.5, 1.5, cx + 1.5, 4.5, (220, 220, 230), OUTLINE, 0.6)
        pic.circle(cx, h - 5.5, 4.8, liquid, OUTLINE, 0.8)
        pic.circle(cx - 1.5, h - 7, 1.2, WHITE, alpha=220)
    elif "sword" in name:
        col = BLADE if name.endswith("sword") else (255, 220, 120)
        pic.line([(3, h - 3), (w - 3, 3)], OUTLINE, 2.4)
        pic.line([(3, h - 3), (w - 3, 3)], col, 1.4)
        pic.line([(2.5, h - 6.5), (6.5, h - 2.5)], THROWN, 1.4)
    elif "book" in name:
        pic.rect(2.5, 2.5, w - 2.5, h - 2, (120, 40, 160), OUTLINE, 0.9)
        pic.rect(4.5, 4, w - 4.5, h - 4, (240, 230, 200))
        pic.circle(cx, cy, 1.6, (255, 200, 60))
    elif "dart" in name:
        n = {"spr_item_dart": 1, "spr_item_dart2": 2, "spr_item_dart3": 3}.get(name, 1)
        for k in range(n):
            y = 3 + k * 4
            pic.poly([(2, y + 1.5), (w - 3, y), (w - 1, y + 1.5), (w - 3, y + 3)], (200, 210, 230), OUTLINE, 0.5)
    elif "bomb" in name:
        pic.circle(cx, cy + 1.5, 5, (40, 40, 50), OUTLINE, 0.8)
        pic.line([(cx + 2.5, cy - 2.5), (cx + 4.5, cy - 5.5)], (200, 160, 100), 1.0)
        pic.glow(cx + 5, cy - 6, 2, (255, 200, 80), 1.0)
    elif "hook" in name:
        pic.arc(cx, cy + 1, 4.5, 180, 360, CHAIN, 1.6)
        pic.line([(cx + 4.5, cy + 1), (cx + 4.5, 2)], CHAIN, 1.3)
        if name.endswith("2"):
            pic.circle(cx + 4.5, 2.5, 1.4, (255, 220, 80))
    elif name == "spr_item_up":
        pic.circle(cx, cy, 5.5, (60, 200, 90), OUTLINE, 0.8)
        pic.poly([(cx, cy - 3.5), (cx + 3, cy + 0.5), (cx - 3, cy + 0.5)], WHITE)
        pic.rect(cx - 1, cy, cx + 1, cy + 3.5, WHITE)
    else:
        pic.circle(cx, cy, 5, (80, 200, 120), OUTLINE, 0.8)
    return pic.done()


def _platform(entry, frame):
    w, h, name = entry["width"], entry["height"], entry["name"]
    pic = Pic(w, h)
    if name == "spr_ladder":
        rail = (150, 110, 70)
        pic.rect(1, 0, 3.2, h, rail, OUTLINE, 0.6)
        pic.rect(w - 3.2, 0, w - 1, h, rail, OUTLINE, 0.6)
        for y in (3, 11):
            pic.rect(2, y, w - 2, y + 1.6, _shade(rail, 0.2), OUTLINE, 0.4)
        return pic.done()
    if name.startswith("spr_belt"):
        # a conveyor: a dark belt over rollers, its chevrons moving a pixel a frame
        pic.rect(0, 2, w, h - 3, (60, 62, 70), OUTLINE, 0.8)
        for k in range(-1, 3):
            x = k * 8 + frame * 2
            pic.line([(x, 5), (x + 3, 7.5), (x, 10)], (230, 200, 60), 1.0)
        end = name.endswith("left") and 1 or (name.endswith("right") and 2 or 0)
        pic.circle(w / 2, h - 2.5, 2.2, (140, 140, 150), OUTLINE, 0.6)
        if end:
            x = 2.5 if end == 1 else w - 2.5
            pic.circle(x, h / 2, h / 2 - 1, (110, 110, 120), OUTLINE, 0.8)
        return pic.done()
    if name in ("spr_solid", "spr_wall"):
        stone = (96, 92, 104) if name == "spr_solid" else (110, 84, 70)
        pic.rect(0, 0, w, h, _shade(stone, -0.35))
        for row in range(2):
            off = 4 if row else 0
            for col in range(-1, 2):
                x0 = col * 8 + off
                pic.rect(x0 + 0.6, row * 8 + 0.6, x0 + 7.4, row * 8 + 7.4, stone)
                pic.line([(x0 + 1, row * 8 + 1), (x0 + 7, row * 8 + 1)], _shade(stone, 0.25), 0.6)
        return pic.done()
    if name == "spr_ledge":
        pic.rect(0, 0, w, 4, (150, 120, 80), OUTLINE, 0.7)
        pic.line([(0, 1), (w, 1)], (200, 170, 110), 0.6)
        pic.rect(2, 4, 4, h, (90, 70, 50), alpha=200)
        pic.rect(w - 4, 4, w - 2, h, (90, 70, 50), alpha=200)
        return pic.done()
    # moving and fixed platforms: boards with bolts, in a colour per name
    wood = _vary(((140, 100, 60), (120, 126, 140), (150, 80, 60), (100, 130, 90))[_seed(name) % 4], name, 2.0)
    th = min(h, 8)
    pic.rect(0, 0, w, th, wood, OUTLINE, 0.9)
    pic.line([(1, 1.2), (w - 1, 1.2)], _shade(wood, 0.35), 0.8)
    for x in range(4, w, 8):
        pic.circle(x, th / 2 + 0.5, 0.8, _shade(wood, -0.5))
    if h > th:
        # a support under the board, rocking with the frame on animated platforms
        pic.rect(w / 2 - 2, th, w / 2 + 2, h, _shade(wood, -0.3), OUTLINE, 0.6)
        if entry.get("frames", 1) > 1:
            pic.circle(w / 2, h - 3 + (frame % 2), 2, (250, 220, 80))
    return pic.done()


def _hud(entry, frame):
    w, h, name = entry["width"], entry["height"], entry["name"]
    if name == "spr_hud_cell":
        img = Image.new("RGBA", (w, h), BLACK + (255,))
        fill = placeholder.HUD_CELL_FILLS.get(frame, (128, 128, 128))
        d = ImageDraw.Draw(img)
        d.rectangle([1, 0, w - 2, h - 2], fill=fill + (255,))
        d.line([(1, 0), (w - 2, 0)], fill=_shade(fill, 0.45) + (255,))
        return img.tobytes()
    # the sub-weapon icons: dart, bomb, hook, book
    icons = ["spr_item_dart", "spr_item_bomb", "spr_item_hook", "spr_item_book"]
    sub = {"name": icons[frame % 4], "width": 14, "height": 15}
    icon = Image.frombytes("RGBA", (14, 15), _item(sub, 0))
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(img).rectangle([0, 0, w - 1, h - 1], fill=(16, 16, 32, 200), outline=(200, 200, 220, 255))
    img.alpha_composite(icon, ((w - 14) // 2, (h - 15) // 2))
    return img.tobytes()


# ---- screens: logo, title, ending ----------------------------------------

FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def _font(size):
    try:
        return ImageFont.truetype(FONT_BOLD, size)
    except OSError:
        return ImageFont.load_default()


def _gradient(w, h, top, bottom):
    img = Image.new("RGBA", (w, h))
    d = ImageDraw.Draw(img)
    for y in range(h):
        d.line([(0, y), (w, y)], fill=_mix(top, bottom, y / max(1, h - 1)) + (255,))
    return img


def _title_text(img, text, size, y, colours):
    d = ImageDraw.Draw(img)
    f = _font(size)
    box = d.textbbox((0, 0), text, font=f)
    x = (img.width - (box[2] - box[0])) // 2
    for dx, dy in ((-3, 3), (3, 3), (0, 5)):
        d.text((x + dx, y + dy), text, font=f, fill=(0, 0, 0, 200))
    d.text((x, y), text, font=f, fill=colours[0] + (255,), stroke_width=max(1, size // 16), stroke_fill=colours[1] + (255,))


def _ui(entry, frame):
    w, h, name = entry["width"], entry["height"], entry["name"]
    if name.startswith("spr_unused"):
        return _flat(w, h)
    if name == "spr_portrait":
        return _portrait(w, h, frame)
    if name == "spr_logo":
        img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        glow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        ImageDraw.Draw(glow).ellipse([w * 0.1, h * 0.2, w * 0.9, h * 0.8], fill=(80, 120, 255, 110))
        img.alpha_composite(glow.filter(ImageFilter.GaussianBlur(30)))
        _title_text(img, "ZANDORIN", int(h * 0.32), int(h * 0.3), ((240, 240, 255), (40, 60, 160)))
        d = ImageDraw.Draw(img)
        d.line([(w * 0.15, h * 0.72), (w * 0.85, h * 0.72)], fill=(200, 210, 255, 255), width=4)
        return img.tobytes()
    if name == "spr_title":
        # the title's side panel: a tall banner with the hero's sword
        img = _gradient(w, h, (30, 40, 90), (10, 12, 30))
        d = ImageDraw.Draw(img)
        d.rectangle([0, 0, w - 1, h - 1], outline=(200, 180, 100, 255), width=2)
        d.line([(w // 2, 12), (w // 2, h - 30)], fill=(230, 240, 255, 255), width=4)
        d.polygon([(w // 2 - 3, 12), (w // 2, 2), (w // 2 + 3, 12)], fill=(230, 240, 255, 255))
        d.rectangle([w // 2 - 14, h - 32, w // 2 + 14, h - 27], fill=(220, 180, 60, 255))
        d.rectangle([w // 2 - 3, h - 27, w // 2 + 3, h - 12], fill=(120, 70, 40, 255))
        return img.tobytes()
    if name == "spr_title_picture":
        img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        _title_text(img, "ZANDORIN", int(h * 0.42), int(h * 0.18), ((255, 230, 140), (120, 40, 20)))
        return img.tobytes()
    if name == "spr_title_slide":
        # the two heroes sliding in, one more step of the pose each frame
        img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        for k, who in enumerate(("spr_boy", "spr_girl")):
            fig = Image.frombytes("RGBA", (32, 48), _character(32, 48, 16, 47, who, (19, 20, 21, 4, 4)[frame % 5]))
            img.alpha_composite(fig, (10 + k * 44, 0))
        return img.tobytes()
    if name == "spr_end":
        img = _gradient(w, h, (250, 150, 80), (40, 20, 80))
        d = ImageDraw.Draw(img)
        d.ellipse([w * 0.35, h * 0.45, w * 0.65, h * 0.95], fill=(255, 220, 120, 255))
        for k in range(4):
            y = int(h * (0.7 + k * 0.07))
            d.polygon([(0, h), (0, y), (w * 0.3, y - 20 + k * 6), (w * 0.6, y + 5), (w, y - 10), (w, h)],
                      fill=_mix((60, 30, 70), (20, 10, 30), k / 3) + (255,))
        for k, who in enumerate(("spr_boy", "spr_girl")):
            fig = Image.frombytes("RGBA", (32, 48), _character(32, 48, 16, 47, who, 4))
            fig = fig.resize((64, 96), Image.NEAREST)
            img.alpha_composite(fig, (w // 2 - 70 + k * 76, h - 110))
        return img.tobytes()
    if name == "spr_select_marker":
        pic = Pic(w, h)
        col = (255, 230, 80) if frame == 0 else (120, 240, 255)
        pic.poly([(w / 2, h - 2), (2, 3), (w - 2, 3)], col, OUTLINE, 1.0)
        return pic.done()
    return _flat(w, h)


# ---- tilesets and backgrounds --------------------------------------------

# Ground, stone and sky per stage, in the rooms' order of stages.
STAGE_PALETTES = {
    0: {"ground": (112, 84, 56), "top": (92, 160, 64), "stone": (104, 104, 116), "sky": ((34, 52, 88), (90, 120, 160)), "far": (40, 60, 80)},
    1: {"ground": (96, 80, 52), "top": (70, 140, 60), "stone": (90, 110, 80), "sky": ((30, 60, 40), (120, 160, 110)), "far": (40, 70, 50)},
    2: {"ground": (90, 60, 70), "top": (160, 80, 110), "stone": (110, 86, 100), "sky": ((50, 24, 44), (150, 80, 100)), "far": (70, 36, 60)},
    3: {"ground": (60, 86, 90), "top": (80, 170, 170), "stone": (80, 110, 120), "sky": ((18, 44, 52), (70, 130, 140)), "far": (30, 70, 80)},
    4: {"ground": (120, 96, 60), "top": (200, 170, 90), "stone": (130, 112, 84), "sky": ((60, 44, 24), (200, 150, 90)), "far": (90, 64, 40)},
    5: {"ground": (70, 56, 90), "top": (140, 110, 190), "stone": (90, 80, 110), "sky": ((24, 14, 44), (90, 60, 140)), "far": (50, 32, 80)},
    6: {"ground": (50, 56, 76), "top": (120, 150, 220), "stone": (70, 76, 100), "sky": ((8, 12, 30), (40, 60, 110)), "far": (24, 32, 60)},
}


def stage_of(name):
    """The stage a tileset, room or layer name belongs to ("tiles_stage3",
    "r_stage3a", ...), 0 when it names none."""
    at = name.find("stage")
    if at >= 0 and at + 5 < len(name) and name[at + 5].isdigit():
        return int(name[at + 5])
    return 0


def _noise(w, h, seed, amount):
    """Deterministic per-pixel brightness noise (-amount..amount)."""
    out = []
    x = seed & 0xFFFFFFFF
    for _ in range(w * h):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(((x >> 8) % 1000) / 1000.0 * 2 * amount - amount)
    return out


def _textured(w, h, colour, seed, amount=0.12):
    img = Image.new("RGBA", (w, h))
    n = _noise(w, h, seed, amount)
    px = img.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = _shade(colour, n[y * w + x]) + (255,)
    return img


def tile_image(tile_w, tile_h, columns, rows, tileset_name):
    """A stage's tileset: tile 0 empty; 1 the ground's top edge, 2 brick wall,
    3 ledge, 4 back wall, 5 earth below the top, then variants of each."""
    pal = STAGE_PALETTES.get(stage_of(tileset_name), STAGE_PALETTES[0])
    sheet = Image.new("RGBA", (tile_w * columns, tile_h * rows), (0, 0, 0, 0))
    for t in range(1, columns * rows):
        kind = ("ground", "wall", "ledge", "back", "earth")[(t - 1) % 5]
        seed = _seed(tileset_name) + t * 7919
        if kind in ("ground", "earth"):
            tile = _textured(tile_w, tile_h, pal["ground"], seed)
            d = ImageDraw.Draw(tile)
            for k in range(3):
                x, y = (seed >> (k * 5)) % tile_w, 6 + (seed >> (k * 3)) % (tile_h - 7)
                d.ellipse([x - 1, y - 1, x + 1, y], fill=_shade(pal["ground"], -0.35) + (255,))
            if kind == "ground":
                d.rectangle([0, 0, tile_w, 3], fill=pal["top"] + (255,))
                d.line([(0, 0), (tile_w, 0)], fill=_shade(pal["top"], 0.4) + (255,))
                for x in range(0, tile_w, 3):
                    d.point((x + (seed >> x) % 2, 4), fill=pal["top"] + (255,))
                d.line([(0, 4), (tile_w, 4)], fill=_shade(pal["ground"], -0.3) + (160,))
        elif kind == "wall":
            tile = _textured(tile_w, tile_h, _shade(pal["stone"], -0.4), seed, 0.05)
            d = ImageDraw.Draw(tile)
            for row in range(2):
                off = tile_w // 4 if row else 0
                for col in range(-1, 2):
                    x0 = col * (tile_w // 2) + off
                    d.rectangle([x0 + 1, row * 8 + 1, x0 + tile_w // 2 - 1, row * 8 + 7], fill=pal["stone"] + (255,))
                    d.line([(x0 + 1, row * 8 + 1), (x0 + tile_w // 2 - 1, row * 8 + 1)], fill=_shade(pal["stone"], 0.3) + (255,))
        elif kind == "ledge":
            tile = Image.new("RGBA", (tile_w, tile_h), (0, 0, 0, 0))
            d = ImageDraw.Draw(tile)
            d.rectangle([0, 0, tile_w, 4], fill=pal["stone"] + (255,))
            d.line([(0, 0), (tile_w, 0)], fill=_shade(pal["stone"], 0.4) + (255,))
            d.line([(0, 5), (tile_w, 5)], fill=_shade(pal["stone"], -0.5) + (255,))
        else:
            tile = _textured(tile_w, tile_h, _shade(pal["far"], -0.2), seed, 0.06)
        sheet.alpha_composite(tile, ((t % columns) * tile_w, (t // columns) * tile_h))
    return sheet.width, sheet.height, sheet.tobytes()


def background_image(entry):
    """A room background layer's picture: "sky" fills the view behind
    everything and tiles both ways; "far" is a row of hills or towers that
    tiles sideways, open above."""
    w, h, name = entry["width"], entry["height"], entry["name"]
    pal = STAGE_PALETTES.get(stage_of(name), STAGE_PALETTES[0])
    seed = _seed(name)
    if "_sky" in name:
        top, bottom = pal["sky"]
        img = Image.new("RGBA", (w, h))
        d = ImageDraw.Draw(img)
        # brightest at the middle and dark at both edges, so it tiles upwards
        for y in range(h):
            t = 0.5 - 0.5 * math.cos(2 * math.pi * y / h)
            d.line([(0, y), (w, y)], fill=_mix(top, bottom, t) + (255,))
        n = _noise(64, 1, seed, 1.0)
        for k in range(40):
            x = int((n[k] + 1) * 0.5 * (w - 1))
            y = int((n[(k + 17) % 64] + 1) * 0.5 * (h - 1))
            b = 120 + int(100 * abs(n[(k + 31) % 64]))
            d.point((x, y), fill=(b, b, min(255, b + 30), 255))
        # soft clouds
        clouds = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        cd = ImageDraw.Draw(clouds)
        for k in range(6):
            cx = int((n[(k * 7) % 64] + 1) * 0.5 * w)
            cy = int(h * (0.25 + 0.5 * abs(n[(k * 11 + 3) % 64])))
            for dx in (-w, 0, w):
                cd.ellipse([cx + dx - 40, cy - 8, cx + dx + 40, cy + 8], fill=_shade(bottom, 0.25) + (60,))
        img.alpha_composite(clouds.filter(ImageFilter.GaussianBlur(6)))
        return img.tobytes()
    depth = int(name[-1]) if name[-1].isdigit() else 1
    colour = _shade(pal["far"], 0.08 * depth)
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    n = _noise(32, 1, seed, 1.0)
    base = int(h * (0.35 + 0.12 * depth))
    if stage_of(name) in (0, 2, 4):
        # towers and roofs of a town or fortress
        x = 0
        k = 0
        while x < w:
            bw = 20 + int(abs(n[k % 32]) * 30)
            bh = base - int(abs(n[(k + 5) % 32]) * h * 0.3)
            d.rectangle([x, bh, x + bw, h], fill=colour + (255,))
            if k % 3 == 0:
                d.polygon([(x - 2, bh), (x + bw // 2, bh - 12), (x + bw + 2, bh)], fill=colour + (255,))
            for wy in range(bh + 6, h - 6, 10):
                for wx in range(x + 4, x + bw - 4, 8):
                    if (wx + wy + k) % 3 == 0:
                        d.rectangle([wx, wy, wx + 2, wy + 3], fill=(250, 210, 120, 200))
            x += bw + 2
            k += 1
    else:
        # rolling hills: a sum of sines that repeats over the picture's width
        pts = [(0, h)]
        for x in range(0, w + 1, 2):
            y = base + 18 * math.sin(2 * math.pi * x / w * 2 + n[0] * 3) + 9 * math.sin(2 * math.pi * x / w * 5 + n[1] * 3)
            pts.append((x, y))
        pts.append((w, h))
        d.polygon(pts, fill=colour + (255,))
    return img.tobytes()


# ---- the whole sprite ----------------------------------------------------

# The final caster's spells on the characters' frame layout: its cast and
# air cast take the layout's standing and jumping cast poses.
CASTER_POSES = {31: 42, 32: 43, 35: 46, 36: 47}


def _caster(w, h, ox, oy, name, frame):
    def base(eyes):
        pic = Pic(w, h)
        img = Image.frombytes("RGBA", (w, h), _character(w, h, ox, oy, name, CASTER_POSES.get(frame, frame)))
        _set(pic, img.resize((w * SS, h * SS), Image.NEAREST))
        return pic

    info = frame_roles.role_of(name, frame)
    if info[0] == "appear":
        return base("open").done()  # the layout's own forming figure
    return _with_role(w, h, ox, oy, base, info, 1.0).done()


def sprite_art(entry):
    """One RGBA image (bytes) per frame of a manifest sprite entry."""
    w, h = entry["width"], entry["height"]
    frames = entry.get("frames", 1)
    placeholder._check_size("width", w)
    placeholder._check_size("height", h)
    placeholder._check_size("frames", frames, 0)
    family, name = entry["family"], entry.get("name", "")
    if name in frame_roles.ROLES and name in CHARACTERS:
        ox, oy = entry.get("xorigin", w // 2), entry.get("yorigin", h - 1)
        return [_caster(w, h, ox, oy, name, f) for f in range(frames)]
    if family == "player" or name in CHARACTERS:
        ox, oy = entry.get("xorigin", w // 2), entry.get("yorigin", h - 1)
        return [_character(w, h, ox, oy, name, f) for f in range(frames)]
    if family == "boss":
        return [_boss(entry, f) for f in range(frames)]
    if family == "enemy":
        return [_enemy(entry, f) for f in range(frames)]
    if family == "shot":
        return [_shot(entry, f) for f in range(frames)]
    if family == "hit":
        return [_hit(entry, f) for f in range(frames)]
    if family == "effect":
        return [_effect(entry, f) for f in range(frames)]
    if family == "item":
        return [_item(entry, f) for f in range(frames)]
    if family == "platform":
        return [_platform(entry, f) for f in range(frames)]
    if family == "hud":
        return [_hud(entry, f) for f in range(frames)]
    if family == "ui":
        return [_ui(entry, f) for f in range(frames)]
    if family == "background":
        return [background_image(entry) for _ in range(frames)]
    if family == "mask":
        # collision shapes only: never drawn in play, kept faint for debugging
        return [Image.new("RGBA", (w, h), (255, 60, 200, 60)).tobytes() for _ in range(frames)]
    return placeholder.sprite_frames(w, h, frames, family, name)
