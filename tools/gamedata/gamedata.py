#!/usr/bin/env python3
"""Turns the game's manifest into its data file and the C++ it links with.

    gamedata.py <manifest dir> <out dir> [--zwrite PATH] [--no-data]

Reads objects.json, sprites.json, sounds.json, shaders.json, rooms.json,
fonts.json and scripts.json from the manifest folder, checks them, lays out the
compiled-script table and writes:

    <out>/data.win                  the data file (through zwrite)
    <out>/dat1, <out>/dat2          the two font files, copied
    <out>/generated/GameIndex.h     constexpr indices by name
    <out>/generated/GameLinkage.h   the linkage function's declarations
    <out>/generated/GameLinkage.cpp the compiled-script table
    <out>/generated/GameNames.h/.cpp every name the game's code uses
    <out>/gamedata/                 the zwrite manifest and texture pages

A manifest that is wrong is refused with exit status 1 and one line on stderr
naming the file and the entry; nothing is written then. Standard library only.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

GAME_NAME = "Zandorin"
# Room creation code occupies the table from this position on, room by room
# in room-index order and, within a room, by entry number.
CREATION_BASE = 65
SCRIPT_ID_BASE = 100000
# The struct-literal functions of an event are numbered from this value, in
# the order the event builds its records (the player's state records are
# twl_Script____struct___8_... to ..._66_...).
STRUCT_FIRST = 8
# The bit of a script's code index that marks it as keeping statics: a
# constructor, which `new` accepts.
CODE_INDEX_STATICS_BIT = 0x80000000
FIRST_INSTANCE_ID = 100001
TILE_SIZE = 16

EVENT_TYPES = {
    "Create": 0, "Destroy": 1, "Alarm": 2, "Step": 3, "Collision": 4, "Keyboard": 5, "Mouse": 6,
    "Other": 7, "Draw": 8, "KeyPress": 9, "KeyRelease": 10, "CleanUp": 12, "PreCreate": 14,
}
SPRITE_FAMILIES = {"player", "enemy", "boss", "shot", "effect", "item", "platform", "hud", "ui", "mask",
                   "hit", "tile", "background"}
LAYER_KINDS = {"background", "tiles", "instances", "assets"}
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
CPP_KEYWORDS = {"and", "auto", "bool", "break", "case", "char", "class", "const", "default", "delete", "do",
                "double", "else", "enum", "float", "for", "if", "int", "long", "new", "not", "or", "return",
                "short", "signed", "static", "struct", "switch", "this", "true", "false", "union", "void",
                "while", "xor", "namespace", "template", "typename", "operator", "private", "public"}


class Refusal(Exception):
    """A manifest error: the message names the file and the entry."""


def refuse(where, text):
    raise Refusal("%s: %s" % (where, text))


# ---------------------------------------------------------------------------
# Reading and checking

def load_json(folder, name, key, required=True):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        if required:
            refuse(name, "file missing")
        return None
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError) as e:
        refuse(name, "not valid JSON (%s)" % e)
    if not isinstance(data, dict) or (key is not None and not isinstance(data.get(key), list)):
        refuse(name, "expected an object with the list \"%s\"" % key)
    return data


def method_function(method, event_function):
    """The compiled function of a method defined in an event."""
    return "twl_Script_%s_%s" % (method, event_function)


def struct_function(k, event_function):
    """The compiled constructor of the k-th struct literal an event builds."""
    return "twl_Script____struct___%d_%s" % (STRUCT_FIRST + k, event_function)


def entry_label(kind, e, i):
    if isinstance(e, dict):
        return "%s %s \"%s\"" % (kind, e.get("index", "#%d" % i), e.get("name", ""))
    return "%s #%d" % (kind, i)


def need_int(where, e, key, default=None, low=None, high=None):
    v = e.get(key, default)
    if isinstance(v, bool) or not isinstance(v, int):
        refuse(where, "\"%s\" must be an integer" % key)
    if (low is not None and v < low) or (high is not None and v > high):
        refuse(where, "\"%s\" %d is out of range" % (key, v))
    return v


def need_number(where, e, key, default):
    v = e.get(key, default)
    if isinstance(v, bool) or not isinstance(v, (int, float)):
        refuse(where, "\"%s\" must be a number" % key)
    return v


def need_name(where, e):
    name = e.get("name")
    if not isinstance(name, str) or not IDENTIFIER.match(name) or name in CPP_KEYWORDS:
        refuse(where, "\"name\" must be an identifier")
    return name


def index_list(file, kind, entries, index_range):
    """Checks index and name of every entry; returns {index: entry}."""
    by_index, by_name = {}, {}
    low, high = index_range
    for i, e in enumerate(entries):
        if not isinstance(e, dict):
            refuse(file, "%s #%d is not an object" % (kind, i))
        where = "%s: %s" % (file, entry_label(kind, e, i))
        index = e.get("index")
        if isinstance(index, bool) or not isinstance(index, int):
            refuse(where, "\"index\" must be an integer")
        if index < low or (high is not None and index > high):
            refuse(where, "index %d is out of range (%d to %s)" % (index, low, high if high is not None else "any"))
        name = need_name(where, e)
        if index in by_index:
            refuse(where, "duplicate index %d (also %s \"%s\")" % (index, kind, by_index[index]["name"]))
        if name in by_name:
            refuse(where, "duplicate name \"%s\" (also %s %d)" % (name, kind, by_name[name]["index"]))
        by_index[index] = e
        by_name[name] = e
    return by_index, by_name


class Manifest:
    def __init__(self, folder):
        self.folder = folder
        self.objects = load_json(folder, "objects.json", "objects")["objects"]
        self.sprites = load_json(folder, "sprites.json", "sprites")["sprites"]
        self.sounds = load_json(folder, "sounds.json", "sounds")["sounds"]
        self.shaders = load_json(folder, "shaders.json", "shaders")["shaders"]
        rooms = load_json(folder, "rooms.json", "rooms")
        self.rooms = rooms["rooms"]
        self.room_order = rooms.get("room_order")
        self.fonts = load_json(folder, "fonts.json", "fonts")["fonts"]
        scripts = load_json(folder, "scripts.json", "global_scripts")
        self.global_scripts = scripts["global_scripts"]
        self.counts = scripts.get("counts", {})

    # -- checks -----------------------------------------------------------

    def check(self):
        self.sprite_by_index, self.sprite_by_name = index_list("sprites.json", "sprite", self.sprites, (0, 65535))
        self.sound_by_index, self.sound_by_name = index_list("sounds.json", "sound", self.sounds, (0, 65535))
        self.shader_by_index, self.shader_by_name = index_list("shaders.json", "shader", self.shaders, (0, 65535))
        self.object_by_index, self.object_by_name = index_list("objects.json", "object", self.objects, (0, 65535))
        self.room_by_index, self.room_by_name = index_list("rooms.json", "room", self.rooms, (0, 65535))
        for i, s in enumerate(self.sprites):
            self.check_sprite("sprites.json: " + entry_label("sprite", s, i), s)
        for i, s in enumerate(self.sounds):
            where = "sounds.json: " + entry_label("sound", s, i)
            if s.get("kind") not in ("music", "effect"):
                refuse(where, "\"kind\" must be \"music\" or \"effect\"")
            seconds = need_number(where, s, "seconds", 1.0)
            if seconds <= 0:
                refuse(where, "\"seconds\" must be positive")
            loop = s.get("loop")
            if loop is not None and (not isinstance(loop, list) or len(loop) != 2 or
                                     not all(isinstance(v, (int, float)) for v in loop) or
                                     not 0 <= loop[0] < loop[1] <= seconds):
                refuse(where, "\"loop\" must be [start, end] within the sound")
        for i, s in enumerate(self.shaders):
            where = "shaders.json: " + entry_label("shader", s, i)
            for key in ("vertex", "pixel"):
                f = s.get(key)
                if not isinstance(f, str) or not os.path.isfile(os.path.join(self.folder, "shaders", f)):
                    refuse(where, "\"%s\" names no file in shaders/" % key)
        self.check_objects()
        self.check_fonts()
        self.check_scripts()
        self.check_rooms()

    def check_sprite(self, where, s):
        if s.get("family") not in SPRITE_FAMILIES:
            refuse(where, "\"family\" must be one of %s" % ", ".join(sorted(SPRITE_FAMILIES)))
        frames = need_int(where, s, "frames", 1, 1, 4096)
        w = need_int(where, s, "width", None, 1, 4096)
        h = need_int(where, s, "height", None, 1, 4096)
        need_int(where, s, "xorigin", 0)
        need_int(where, s, "yorigin", 0)
        # The animation speed: frames per game frame (type 1), else frames per
        # second of the game-speed clock (type 0).
        speed = need_number(where, s, "speed", 1)
        if not (speed >= 0):
            refuse(where, "\"speed\" must not be negative")
        need_int(where, s, "speed_type", 1, 0, 1)
        mask = s.get("mask")
        if mask is not None:
            if not isinstance(mask, dict) or mask.get("kind") not in ("rect", "precise", "ellipse", "diamond"):
                refuse(where, "\"mask\" must be {\"kind\": \"rect\"|\"precise\"|\"ellipse\"|\"diamond\", \"box\": ...}")
            box = mask.get("box", [0, 0, w - 1, h - 1])
            if (not isinstance(box, list) or len(box) != 4 or not all(isinstance(v, int) for v in box)
                    or box[0] > box[2] or box[1] > box[3]):
                refuse(where, "mask \"box\" must be [left, top, right, bottom]")
        return frames

    def sprite_ref(self, where, e, key):
        v = e.get(key)
        if v is None:
            return -1
        if isinstance(v, bool) or not isinstance(v, int):
            refuse(where, "\"%s\" must be a sprite index or null" % key)
        if v not in self.sprite_by_index:
            refuse(where, "\"%s\" %d is out of range: no sprite has that index" % (key, v))
        return v

    def check_objects(self):
        for i, o in enumerate(self.objects):
            where = "objects.json: " + entry_label("object", o, i)
            parent = o.get("parent")
            if parent is not None and parent not in self.object_by_name:
                refuse(where, "parent \"%s\" does not exist" % parent)
            self.sprite_ref(where, o, "sprite")
            self.sprite_ref(where, o, "mask")
            need_int(where, o, "depth", 0)
            events = o.get("events", [])
            if not isinstance(events, list):
                refuse(where, "\"events\" must be a list")
            seen = set()
            for k, ev in enumerate(events):
                ew = "%s event #%d" % (where, k)
                if not isinstance(ev, dict) or ev.get("event") not in EVENT_TYPES:
                    refuse(ew, "\"event\" must be one of %s" % ", ".join(EVENT_TYPES))
                fn = ev.get("function")
                if not isinstance(fn, str) or not IDENTIFIER.match(fn):
                    refuse(ew, "names no compiled function (\"function\" %s)" % json.dumps(fn))
                sub = ev.get("subtype", 0)
                if ev["event"] == "Collision":
                    if sub not in self.object_by_name:
                        refuse(ew, "collision with \"%s\", which is no object" % sub)
                elif isinstance(sub, bool) or not isinstance(sub, int) or sub < 0:
                    refuse(ew, "\"subtype\" must be a non-negative integer")
                methods = ev.get("methods", [])
                if not isinstance(methods, list) or not all(
                        isinstance(x, str) and IDENTIFIER.match(x) for x in methods):
                    refuse(ew, "\"methods\" must be a list of names")
                structs = ev.get("structs", [])
                if not isinstance(structs, list) or not all(
                        isinstance(x, str) and IDENTIFIER.match(x) for x in structs):
                    refuse(ew, "\"structs\" must be a list of names")
                if len(set(structs)) != len(structs):
                    refuse(ew, "\"structs\" names a record twice")
                key = (ev["event"], sub)
                if key in seen:
                    refuse(ew, "event %s %s appears twice" % key)
                seen.add(key)
        # Parent chains end (no object is its own ancestor).
        for o in self.objects:
            chain = [o["name"]]
            p = o.get("parent")
            while p is not None:
                if p in chain:
                    refuse("objects.json: " + entry_label("object", o, 0),
                           "parent cycle %s" % " -> ".join(chain + [p]))
                chain.append(p)
                p = self.object_by_name[p].get("parent")

    def check_fonts(self):
        names = {}
        for i, f in enumerate(self.fonts):
            where = "fonts.json: font #%d \"%s\"" % (i, f.get("name", "") if isinstance(f, dict) else "")
            if not isinstance(f, dict) or f.get("name") not in ("dat1", "dat2"):
                refuse(where, "\"name\" must be \"dat1\" or \"dat2\"")
            if f["name"] in names:
                refuse(where, "duplicate name \"%s\"" % f["name"])
            names[f["name"]] = f
            src = f.get("source")
            if not isinstance(src, str) or not os.path.isfile(src):
                refuse(where, "source %s is not a file (install the package \"%s\": scripts/setup.sh)" %
                       (json.dumps(src), f.get("package", "")))
        for n in ("dat1", "dat2"):
            if n not in names:
                refuse("fonts.json", "font \"%s\" missing" % n)
        self.font_by_name = names

    def check_scripts(self):
        seen = set()
        for i, g in enumerate(self.global_scripts):
            where = "scripts.json: global script #%d \"%s\"" % (i, g.get("asset", "") if isinstance(g, dict) else "")
            if not isinstance(g, dict) or not isinstance(g.get("asset"), str) or not g["asset"]:
                refuse(where, "\"asset\" must be a text")
            fn = g.get("function")
            if not isinstance(fn, str) or not IDENTIFIER.match(fn):
                refuse(where, "names no compiled function (\"function\" %s)" % json.dumps(fn))
            binds = g.get("binds", [])
            if not isinstance(binds, list):
                refuse(where, "\"binds\" must be a list")
            for b in binds:
                if not isinstance(b, str) or not IDENTIFIER.match(b):
                    refuse(where, "bound name %s is not an identifier" % json.dumps(b))
                if b in seen:
                    refuse(where, "\"%s\" is bound twice" % b)
                seen.add(b)
        for key in ("globals", "instance_variables", "script_entries"):
            v = self.counts.get(key, 1)
            if isinstance(v, bool) or not isinstance(v, int) or v < 1:
                refuse("scripts.json: counts", "\"%s\" must be a positive integer" % key)

    def check_rooms(self):
        if not isinstance(self.room_order, list) or not self.room_order:
            refuse("rooms.json: room_order", "must be a non-empty list of room indices")
        for r in self.room_order:
            if r not in self.room_by_index:
                refuse("rooms.json: room_order", "room index %s is out of range: no room has it" % json.dumps(r))
        for i, r in enumerate(self.rooms):
            where = "rooms.json: " + entry_label("room", r, i)
            need_int(where, r, "width", None, 1, 1 << 20)
            need_int(where, r, "height", None, 1, 1 << 20)
            need_int(where, r, "speed", 60, 1, 1000)
            layers = r.get("layers", [])
            for k, l in enumerate(layers):
                lw = "%s layer #%d" % (where, k)
                if not isinstance(l, dict) or l.get("kind") not in LAYER_KINDS:
                    refuse(lw, "\"kind\" must be one of %s" % ", ".join(sorted(LAYER_KINDS)))
                if l["kind"] == "tiles" and not isinstance(l.get("tileset"), str):
                    refuse(lw, "a tile layer names its \"tileset\"")
                if l["kind"] == "background" and not re.match(r"^#[0-9A-Fa-f]{6}$", l.get("colour", "#000000")):
                    refuse(lw, "\"colour\" must be #RRGGBB")
                if l["kind"] == "background" and "sprite" in l and l["sprite"] not in self.sprite_by_name:
                    refuse(lw, "\"sprite\" %s names no sprite" % json.dumps(l["sprite"]))
            for k, inst in enumerate(r.get("instances", [])):
                iw = "%s instance #%d" % (where, k)
                if not isinstance(inst, dict) or inst.get("object") not in self.object_by_name:
                    refuse(iw, "object %s does not exist" % json.dumps(inst.get("object") if isinstance(inst, dict) else None))
                need_number(iw, inst, "x", 0)
                need_number(iw, inst, "y", 0)
                c = inst.get("creation")
                if c is not None and (isinstance(c, bool) or not isinstance(c, int)):
                    refuse(iw, "\"creation\" must be a table position or null")


# ---------------------------------------------------------------------------
# The compiled-script table

class Table:
    """Positions of every compiled function the manifest names."""

    def __init__(self, m):
        self.kind = {}  # function -> "event" | "script"
        others = []

        def add(fn, kind):
            if fn in self.kind:
                if self.kind[fn] != kind:
                    refuse("scripts.json", "\"%s\" is named both as an event and as a script" % fn)
                return
            self.kind[fn] = kind
            others.append(fn)

        for g in m.global_scripts:
            add(g["function"], "script")
            for b in g.get("binds", []):
                add("twl_Script_" + b, "script")
        for o in sorted(m.objects, key=lambda o: o["index"]):
            for ev in o.get("events", []):
                add(ev["function"], "event")
                # Methods an event defines are compiled scripts of their own.
                for method in ev.get("methods", []):
                    add(method_function(method, ev["function"]), "script")
                # So are the constructors of the struct literals it builds.
                for k in range(len(ev.get("structs", []))):
                    add(struct_function(k, ev["function"]), "script")

        # Room creation code: every placed instance's position, room by room.
        creations = []
        rooms_in_order = sorted(m.rooms, key=lambda r: r["index"])
        for r in rooms_in_order:
            for k, inst in enumerate(r.get("instances", [])):
                c = inst.get("creation")
                if c is not None:
                    creations.append((c, r, k))
        n_creation = len(creations)
        n_before = min(CREATION_BASE, len(others)) if n_creation else len(others)
        pad = CREATION_BASE - n_before if n_creation else 0
        size = n_before + pad + n_creation + (len(others) - n_before)
        creation_end = CREATION_BASE + n_creation

        self.names = [None] * size
        self.creation_names = {}
        for i in range(n_before):
            self.names[i] = others[i]
        for i in range(pad):
            self.names[n_before + i] = "twl_Reserved_%d" % (n_before + i)
            self.kind[self.names[n_before + i]] = "reserved"
        for i, fn in enumerate(others[n_before:]):
            self.names[creation_end + i] = fn

        taken = {}
        entry_of_room = {}
        for c, r, k in creations:
            where = "rooms.json: %s instance #%d" % (entry_label("room", r, 0), k)
            if c < 0 or c >= size:
                refuse(where, "creation-code position %d is outside the table (0 to %d)" % (c, size - 1))
            if not CREATION_BASE <= c < creation_end:
                refuse(where, "creation-code position %d is not a room creation-code entry (%d to %d hold %s)" %
                       (c, CREATION_BASE, creation_end - 1, "them"))
            if c in taken:
                refuse(where, "creation-code position %d is also given to %s" % (c, taken[c]))
            taken[c] = "%s instance #%d" % (entry_label("room", r, 0), k)
            entry_of_room.setdefault(r["name"], []).append(c)
        # Entries are numbered within their room by position; the rooms' ranges
        # follow the room order of indices.
        last = CREATION_BASE - 1
        for r in rooms_in_order:
            positions = sorted(entry_of_room.get(r["name"], []))
            for n, c in enumerate(positions):
                if c < last:
                    refuse("rooms.json: " + entry_label("room", r, 0),
                           "creation-code position %d lies before an earlier room's entries" % c)
                fn = "twl_RoomCC_%s_%d_Create" % (r["name"], n)
                self.names[c] = fn
                self.kind[fn] = "event"
            if positions:
                last = positions[-1]
        # The linkage record's entry count: the positions no listed function
        # takes are reserved entries at the end of the table.
        wanted = m.counts.get("script_entries")
        if wanted is not None:
            if size > wanted:
                refuse("scripts.json: counts", "\"script_entries\" %d is fewer than the %d functions listed" %
                       (wanted, size))
            for i in range(size, wanted):
                self.names.append("twl_Reserved_%d" % i)
                self.kind[self.names[-1]] = "reserved"
        self.position = {fn: i for i, fn in enumerate(self.names)}


# ---------------------------------------------------------------------------
# The zwrite manifest

def colour_abgr(text, alpha=0xFF):
    rgb = int(text[1:], 16)
    r, g, b = (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF
    return (alpha << 24) | (b << 16) | (g << 8) | r


def rect_mask(w, h, box):
    left, top, right, bottom = box
    rows = []
    for y in range(h):
        rows.append("".join("#" if left <= x <= right and top <= y <= bottom else "." for x in range(w)))
    return rows


def build_zwrite(m, table, work, debug_art=False):
    import placeholder
    if not debug_art:
        import art  # Pillow: only the data file's art needs it

    images = []  # (w, h, rgba) in packing order
    sprite_frames_at = {}
    draw = placeholder.sprite_art if debug_art else art.sprite_art
    for s in sorted(m.sprites, key=lambda s: s["index"]):
        frames = draw(s)
        sprite_frames_at[s["index"]] = list(range(len(images), len(images) + len(frames)))
        images.extend((s["width"], s["height"], f) for f in frames)

    # One tileset per name the rooms' tile layers use.
    tileset_names = []
    for r in sorted(m.rooms, key=lambda r: r["index"]):
        for l in r.get("layers", []):
            if l["kind"] == "tiles" and l["tileset"] not in tileset_names:
                tileset_names.append(l["tileset"])
    tile_columns, tile_rows = 8, 2
    tileset_image = {}
    for name in tileset_names:
        if debug_art:
            w, h, rgba = placeholder.tile_image(TILE_SIZE, TILE_SIZE, tile_columns, tile_rows)
        else:
            w, h, rgba = art.tile_image(TILE_SIZE, TILE_SIZE, tile_columns, tile_rows, name)
        tileset_image[name] = len(images)
        images.append((w, h, rgba))

    pages, placements = placeholder.pack_pages(images)
    textures = []
    for p, (w, h, rgba) in enumerate(pages):
        name = "page_%d.png" % p
        placeholder.write_png(os.path.join(work, name), w, h, rgba)
        textures.append({"file": name})
    tpag = []
    for (w, h, _), (page, x, y) in zip(images, placements):
        tpag.append({"x": x, "y": y, "w": w, "h": h, "crop_width": w, "crop_height": h,
                     "original_width": w, "original_height": h, "texture": page})

    # Sprites, with empty slots where the manifest leaves an index free.
    sprites = [None] * (max(m.sprite_by_index) + 1 if m.sprites else 0)
    for s in m.sprites:
        w, h = s["width"], s["height"]
        mask = s.get("mask") or {"kind": "rect", "box": [0, 0, w - 1, h - 1]}
        box = mask.get("box", [0, 0, w - 1, h - 1])
        clipped = [max(0, box[0]), max(0, box[1]), min(w - 1, box[2]), min(h - 1, box[3])]
        kind = {"precise": 0, "rect": 1, "ellipse": 2, "diamond": 3}[mask["kind"]]
        sprites[s["index"]] = {
            "name": s["name"], "width": w, "height": h,
            "bbox_left": box[0], "bbox_top": box[1], "bbox_right": box[2], "bbox_bottom": box[3],
            "bbox_mode": 2, "collision_kind": kind, "xoffset": s.get("xorigin", 0), "yoffset": s.get("yorigin", 0),
            "playback_speed": s.get("speed", 1), "playback_speed_type": s.get("speed_type", 1),
            "frames": sprite_frames_at[s["index"]], "masks": [rect_mask(w, h, clipped)],
        }

    backgrounds = []
    for name in tileset_names:
        count = tile_columns * tile_rows
        backgrounds.append({"name": name, "page": tileset_image[name], "version": 2,
                            "tile_width": TILE_SIZE, "tile_height": TILE_SIZE, "tile_columns": tile_columns,
                            "frame_count": 1, "tile_count": count, "frame_length": 0,
                            "tiles": list(range(count))})

    objects = [None] * (max(m.object_by_index) + 1 if m.objects else 0)
    for o in m.objects:
        events = []
        for ev in o.get("events", []):
            sub = ev.get("subtype", 0)
            if ev["event"] == "Collision":
                sub = m.object_by_name[sub]["index"]
            events.append({"type": EVENT_TYPES[ev["event"]], "subtype": sub,
                           "code": table.position[ev["function"]]})
        parent = o.get("parent")
        objects[o["index"]] = {
            "name": o["name"], "sprite": m.sprite_ref("", o, "sprite"), "mask": m.sprite_ref("", o, "mask"),
            "visible": bool(o.get("visible", True)), "solid": bool(o.get("solid", False)),
            "persistent": bool(o.get("persistent", False)), "depth": o.get("depth", 0),
            "managed": bool(o.get("managed", False)),
            "parent": m.object_by_name[parent]["index"] if parent is not None else -1,
            "events": sorted(events, key=lambda e: (e["type"], e["subtype"])),
        }

    rooms = [None] * (max(m.room_by_index) + 1)
    next_id = FIRST_INSTANCE_ID
    for r in sorted(m.rooms, key=lambda r: r["index"]):
        instances, ids = [], []
        for inst in r.get("instances", []):
            c = inst.get("creation")
            instances.append({"x": int(inst.get("x", 0)), "y": int(inst.get("y", 0)),
                              "object": m.object_by_name[inst["object"]]["index"], "id": next_id,
                              "code": c if c is not None else -1,
                              "xscale": inst.get("xscale", 1), "yscale": inst.get("yscale", 1)})
            ids.append(next_id)
            next_id += 1
        views = []
        for v in r.get("views", []):
            views.append({"enabled": 1 if v.get("visible", True) else 0, "x": v.get("x", 0), "y": v.get("y", 0),
                          "w": v.get("w", 400), "h": v.get("h", 240), "port_x": v.get("port_x", 0),
                          "port_y": v.get("port_y", 0), "port_w": v.get("port_w", 400),
                          "port_h": v.get("port_h", 240), "follow": -1})
        layers = []
        has_instance_layer = False
        for k, l in enumerate(r.get("layers", [])):
            out = {"name": l.get("name", ""), "id": k + 1, "depth": l.get("depth", 0),
                   "visible": bool(l.get("visible", True))}
            if l["kind"] == "background":
                out["kind"] = "background"
                out["background"] = {"visible": 1, "sprite": -1, "colour": colour_abgr(l.get("colour", "#000000")),
                                     "htiled": 0, "vtiled": 0}
                if "sprite" in l and not debug_art:
                    # A picture, tiled as the layer says, untinted; the game
                    # scrolls such layers for depth.
                    out["background"].update({"sprite": m.sprite_by_name[l["sprite"]]["index"], "colour": 0xFFFFFFFF,
                                              "htiled": 1 if l.get("htiled", True) else 0,
                                              "vtiled": 1 if l.get("vtiled", False) else 0})
                    out["x"], out["y"] = int(l.get("x", 0)), int(l.get("y", 0))
            elif l["kind"] == "tiles":
                cols = (r["width"] + TILE_SIZE - 1) // TILE_SIZE
                rows = (r["height"] + TILE_SIZE - 1) // TILE_SIZE
                cells = l.get("cells")
                if cells is None:
                    # A plain floor: the two bottom rows, ground with its top
                    # edge over plain earth.
                    cells = [1 if y == rows - 2 else 5 if y == rows - 1 else 0 for y in range(rows) for _ in range(cols)]
                elif len(cells) != cols * rows:
                    refuse("rooms.json: " + entry_label("room", r, 0),
                           "layer \"%s\" has %d cells, not %d x %d" % (l.get("name", ""), len(cells), cols, rows))
                out.update({"kind": "tilemap", "tileset": tileset_names.index(l["tileset"]),
                            "width": cols, "height": rows, "cells": cells})
            elif l["kind"] == "instances":
                out.update({"kind": "instances", "instances": [] if has_instance_layer else ids})
                has_instance_layer = True
            else:
                out["kind"] = "assets"
            layers.append(out)
        if ids and not has_instance_layer:
            refuse("rooms.json: " + entry_label("room", r, 0), "places instances but has no instance layer")
        rooms[r["index"]] = {
            "name": r["name"], "width": r["width"], "height": r["height"], "speed": r.get("speed", 60),
            "persistent": bool(r.get("persistent", False)), "colour": 0, "show_colour": True,
            "flags": 1 if any(v["enabled"] for v in views) else 0,
            "views": views, "instances": instances, "layers": layers, "record_version": 2,
        }

    shaders = [None] * (max(m.shader_by_index) + 1 if m.shaders else 0)
    for s in m.shaders:
        vertex = {"file": os.path.relpath(os.path.join(m.folder, "shaders", s["vertex"]), work),
                  "constant_buffers": [{"name": "Matrices", "slot": 0, "size": 320}],
                  "uniforms": [{"name": "tw_Matrices", "buffer": 0, "offset": 0, "size": 320, "type": 5,
                                "columns": 4, "rows": 4, "elements": 5}],
                  "inputs": [{"semantic": "POSITION", "index": 0}, {"semantic": "COLOR", "index": 0},
                             {"semantic": "TEXCOORD", "index": 0}]}
        pixel = {"file": os.path.relpath(os.path.join(m.folder, "shaders", s["pixel"]), work),
                 "samplers": [{"name": "tw_BaseTexture", "slot": 0}]}
        # A shader with uniforms of its own states their reflection lists.
        vertex.update(s.get("vertex_reflection", {}))
        pixel.update(s.get("pixel_reflection", {}))
        shaders[s["index"]] = {"name": s["name"], "kind": 1,
                               "attributes": ["in_Position", "in_Colour", "in_TextureCoord"],
                               "vertex": vertex, "pixel": pixel}

    scripts = []
    for g in m.global_scripts:
        scripts.append({"name": g["asset"], "code": table.position[g["function"]]})
    for g in m.global_scripts:
        for b in g.get("binds", []):
            scripts.append({"name": "twl_Script_" + b, "code": table.position["twl_Script_" + b]})
    # The constructors of the struct literals that events build are scripts
    # too, marked as constructors so that the struct-literal builtin runs them.
    for o in sorted(m.objects, key=lambda o: o["index"]):
        for ev in o.get("events", []):
            for k in range(len(ev.get("structs", []))):
                fn = struct_function(k, ev["function"])
                scripts.append({"name": fn, "code": table.position[fn] | CODE_INDEX_STATICS_BIT})

    # The methods events define are scripts too, so a method value names its
    # function by script index (method_get_index, saved rollback states).
    for o in sorted(m.objects, key=lambda o: o["index"]):
        for ev in o.get("events", []):
            for method in ev.get("methods", []):
                fn = method_function(method, ev["function"])
                scripts.append({"name": fn, "code": table.position[fn]})

    sound_chunks = sound_chunk_items(m, placeholder, debug_art)

    first_view = next((v for r in m.rooms if r["index"] == m.room_order[0] for v in r.get("views", [])), {})
    return {
        "general": {"game_name": GAME_NAME, "display_name": GAME_NAME, "file_name": "data", "version": 14,
                    "room_order": m.room_order, "last_instance_id": next_id,
                    "window_width": first_view.get("port_w", 400), "window_height": first_view.get("port_h", 240),
                    "fps": 60},
        # The game plays sound (option bit 2) and counts its movement in whole
        # pixels: its bodies' columns and rows are integer bounding boxes (bit 27).
        "options": {"bits": (1 << 2) | (1 << 27)},
        "textures": textures, "pages": tpag, "sprites": sprites, "backgrounds": backgrounds,
        "objects": objects, "rooms": rooms, "shaders": shaders, "scripts": scripts,
        "global_init": [table.position[g["function"]] for g in m.global_scripts],
        "code": [{"name": n, "words": []} for n in table.names],
        "chunks": sound_chunks,
    }


# Sound records: {name, storage flags, unused, file name, unused, f32 volume,
# unused, audio group, audio-data index}; 101 marks plain (RIFF/WAVE) data.
SOUND_RECORD_SIZE = 36
SOUND_PLAIN = 101
SOUND_OGG = 102     # Ogg Vorbis in memory, decoded while it plays
MUSIC_RATE = 4000   # silent tracks: the length is exact at any rate
EFFECT_RATE = 8000
EFFECT_TONE = 440.0


def sound_chunk_items(m, placeholder, debug_sound=False):
    """The sound chunk and the audio-data chunk, with every offset left 0:
    they are file offsets, filled in once the file is laid out
    (patch_sound_offsets). Effects are synthesised WAVE data; music is Ogg
    Vorbis kept compressed in memory and decoded as it plays (flags 102).
    With debug_sound every sound is the old quiet tone or silence."""
    if not debug_sound:
        import sound  # numpy: only the data file's sound needs it
    # Music is Ogg Vorbis, streamed as it plays; effects stay wave data.
    ogg_music = True
    count = max(m.sound_by_index) + 1 if m.sounds else 0
    sond = [{"u32": count}] + [{"u32": 0}] * count
    audo = [{"u32": len(m.sounds)}] + [{"u32": 0}] * len(m.sounds)
    for n, snd in enumerate(sorted(m.sounds, key=lambda s: s["index"])):
        music = snd["kind"] == "music" and not debug_sound and ogg_music
        sond += [{"string": snd["name"]}, {"u32": SOUND_OGG if music else SOUND_PLAIN}, {"u32": 0},
                 {"string": snd["name"] + (".ogg" if music else ".wav")},
                 {"u32": 0}, {"f32": 1.0}, {"u32": 0}, {"i32": 0}, {"i32": n}]
        if debug_sound:
            if snd["kind"] == "music":
                data = placeholder.tone_wav(snd["seconds"], 0.0, MUSIC_RATE)
            else:
                data = placeholder.tone_wav(snd["seconds"], EFFECT_TONE, EFFECT_RATE)
        elif music:
            data = sound.music_ogg(snd["name"], snd["seconds"], snd.get("loop"))
        elif snd["kind"] == "music":
            data = sound.music_wav(snd["name"], snd["seconds"], snd.get("loop"))
        else:
            data = sound.effect_wav(snd["name"], snd["seconds"])
        audo += [{"u32": len(data)}, {"hex": data.hex()}, {"align": 4}]
    return [{"tag": "SOND", "items": sond}, {"tag": "AUDO", "items": audo}]


def find_chunk(data, tag):
    """Payload position and length of a chunk in a FORM file, or None."""
    at = 8
    while at + 8 <= len(data):
        length = int.from_bytes(data[at + 4:at + 8], "little")
        if data[at:at + 4] == tag:
            return at + 8, length
        at += 8 + length
    return None


def patch_sound_offsets(path, m):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    sond, audo = find_chunk(data, b"SOND"), find_chunk(data, b"AUDO")
    if sond is None or audo is None:
        return "the sound chunks are missing from the written file"
    count = int.from_bytes(data[sond[0]:sond[0] + 4], "little")
    record = sond[0] + 4 + 4 * count
    for snd in sorted(m.sounds, key=lambda s: s["index"]):
        data[sond[0] + 4 + 4 * snd["index"]:sond[0] + 8 + 4 * snd["index"]] = record.to_bytes(4, "little")
        record += SOUND_RECORD_SIZE
    n = int.from_bytes(data[audo[0]:audo[0] + 4], "little")
    entry = audo[0] + 4 + 4 * n
    for i in range(n):
        data[audo[0] + 4 + 4 * i:audo[0] + 8 + 4 * i] = entry.to_bytes(4, "little")
        size = int.from_bytes(data[entry:entry + 4], "little")
        entry += (4 + size + 3) // 4 * 4
    if record > sond[0] + sond[1] or entry > audo[0] + audo[1]:
        return "the sound chunks do not hold their records"
    with open(path, "wb") as f:
        f.write(data)
    return None


# ---------------------------------------------------------------------------
# The C++ side

HEADER_NOTE = "// Written by tools/gamedata/gamedata.py from game/manifest: do not edit.\n"


def write_text(path, text):
    # Always written: the build compares the outputs' times with the manifest's.
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def game_index_h(m, table):
    out = [HEADER_NOTE, "// The game's indices by name: objects, sprites, sounds, shaders, rooms and the\n",
           "// code index of every compiled function in the table.\n#pragma once\n\nnamespace zandorin {\n"]
    for ns, entries in (("object", m.objects), ("sprite", m.sprites), ("sound", m.sounds),
                        ("shader", m.shaders), ("room", m.rooms)):
        out.append("\nnamespace %s {\n" % ns)
        for e in sorted(entries, key=lambda e: e["index"]):
            out.append("constexpr int %s = %d;\n" % (e["name"], e["index"]))
        out.append("}  // namespace %s\n" % ns)
    out.append("\nnamespace code {\n")
    for i, n in enumerate(table.names):
        out.append("constexpr int %s = %d;\n" % (n, i))
    out.append("constexpr int kCount = %d;\n}  // namespace code\n\n}  // namespace zandorin\n" % len(table.names))
    return "".join(out)


GAME_LINKAGE_H = HEADER_NOTE + """\
// The compiled-script table of the game and the linkage function over it.
#pragma once
#include "script/CompiledLinkage.h"

// Fills the linkage record: the names the game's code declares, the table of
// compiled functions at the manifest's positions (a function not written yet
// is a null entry that runs nothing) and the counts. Returns 0.
int GameLinkage_Fill(CompiledCodeLinkage* linkage);
// A compiled function registered at a code index other than its table
// position (the data file would bind the wrong code to it), or null.
const char* GameLinkage_Problem();
// Whether the game has code for the function at the table position (false for
// a function not written yet, a reserved entry, or a position past the table).
bool GameLinkage_Written(int position);
"""


def method_binders_cpp(m):
    """The binders GameNames.h declares: each sets self's variable of every
    method the event lists to the method bound to self. The method names are
    records of their own here (the loader gives every record of a name that
    name's id), so a method name need not be in names.json."""
    events = [ev for ev in events_in_order(m) if ev.get("methods")]
    if not events:
        return ""
    names = sorted({n for ev in events for n in ev["methods"]})
    out = ["// The method names the binders below write.\n"]
    out.extend("::twl::Variable m_%s{\"%s\"};\n" % (n, n) for n in names)
    out.append("\n}  // namespace\n\n")
    for ev in events:
        fn = ev["function"]
        out.append("template <> void twl::BindMethodsOf<::zandorin::code::%s>() {\n" % fn)
        for n in ev["methods"]:
            out.append("    ::twl::BindMethod(m_%s, &%s, \"%s\");\n" % (n, method_function(n, fn), method_function(n, fn)))
        out.append("}\n")
    out.append("\nnamespace {\n\n")
    return "".join(out)


def game_linkage_cpp(m, table):
    out = [HEADER_NOTE, "#include \"GameLinkage.h\"\n\n#include <cstring>\n#include <string>\n\n",
           "#include \"GameIndex.h\"\n#include \"twl/Twl.h\"\n\nstruct RValue;\n\n",
           "// Weak, so that the table links before every function exists: a missing one\n",
           "// is a null pointer.\n"]
    for n in table.names:
        kind = table.kind[n]
        if kind == "event":
            out.append("__attribute__((weak)) void %s(CInstance* self, CInstance* other);\n" % n)
        elif kind == "script":
            out.append("__attribute__((weak)) RValue& %s(CInstance* self, CInstance* other, RValue& result, "
                       "int argc, RValue** args);\n" % n)
    count = len(table.names)
    out.append("\nnamespace {\n\nconstexpr unsigned kEntryCount = %d;\nconstexpr unsigned kGlobalCount = %d;\n"
               "constexpr unsigned kInstanceVariableCount = %d;\n\n" %
               (count, m.counts.get("globals", 1), m.counts.get("instance_variables", 1)))
    out.append("CompiledNameRecord g_records[kEntryCount] = {\n")
    for i, n in enumerate(table.names):
        out.append("    {\"%s\", %d},\n" % (n, SCRIPT_ID_BASE + i))
    out.append("};\n\nconst CompiledScriptEntry kTable[kEntryCount] = {\n")
    for i, n in enumerate(table.names):
        fn = "nullptr" if table.kind[n] == "reserved" else "reinterpret_cast<void*>(&%s)" % n
        out.append("    {\"%s\", %s, &g_records[%d]},\n" % (n, fn, i))
    out.append("};\n\n")
    out.append(method_binders_cpp(m))
    out.append("""\
CompiledScriptEntry g_entries[kEntryCount];
std::string g_problem;

}  // namespace

int GameLinkage_Fill(CompiledCodeLinkage* linkage) {
    // The registry of the authoring layer holds the variable and function
    // names; its entries carry the records their own code reads, so an
    // entry registered at its table position keeps its record.
    twl::Link(linkage);
    const uint32_t registered = linkage->scripts != nullptr ? linkage->scriptEntryCount : 0;
    for (unsigned i = 0; i < kEntryCount; ++i) {
        g_entries[i] = kTable[i];
        g_records[i].id = static_cast<int32_t>(100000 + i);
        if (i < registered && linkage->scripts[i].function != nullptr && linkage->scripts[i].name != nullptr &&
            std::strcmp(linkage->scripts[i].name, kTable[i].name) == 0 && linkage->scripts[i].record != nullptr)
            g_entries[i].record = linkage->scripts[i].record;
    }
    if (linkage->globalCount < kGlobalCount) linkage->globalCount = kGlobalCount;
    if (linkage->instanceVariableCount < kInstanceVariableCount)
        linkage->instanceVariableCount = kInstanceVariableCount;
    linkage->scriptEntryCount = kEntryCount;
    linkage->scripts = g_entries;
    return 0;
}

bool GameLinkage_Written(int position) {
    return position >= 0 && static_cast<unsigned>(position) < kEntryCount && kTable[position].function != nullptr;
}

const char* GameLinkage_Problem() {
    CompiledCodeLinkage probe{};
    twl::Link(&probe);
    for (uint32_t i = 0; probe.scripts != nullptr && i < probe.scriptEntryCount; ++i) {
        const CompiledScriptEntry& e = probe.scripts[i];
        if (e.function == nullptr || e.name == nullptr) continue;
        if (i >= kEntryCount || std::strcmp(e.name, kTable[i].name) != 0) {
            g_problem = std::string(e.name) + " is registered at code index " + std::to_string(i) + ", but the table holds " +
                        (i < kEntryCount ? kTable[i].name : "nothing") + " there";
            return g_problem.c_str();
        }
    }
    return nullptr;
}
""")
    return "".join(out)


# ---------------------------------------------------------------------------
# The game's names: one declaration of every variable and builtin function
# name the game's code uses (names.json), in namespace game.

# Words the authoring layer itself gives a meaning in game code.
LAYER_WORDS = {"me", "self", "other", "noone", "all", "global", "obj", "game", "twl", "zandorin"}
# Builtins compiled code reaches directly, not through the builtin table: the
# layer has them (twl::event_inherited, twl::event_user), so the names list
# declares no record for them.
LAYER_FUNCTIONS = {"event_inherited", "event_user"}


def read_names(folder):
    """The names list: (variables, functions) in file order; empty when the
    manifest has no names.json."""
    data = load_json(folder, "names.json", None, required=False)
    if data is None:
        return [], []
    lists = []
    for key in ("variables", "functions"):
        items = data.get(key, [])
        if not isinstance(items, list):
            refuse("names.json", "\"%s\" must be a list of names" % key)
        seen = set()
        entries = []
        for item in items:
            where = "names.json: %s" % key
            # A name, or {"name": script name, "cpp": the C++ name code uses}
            # for a script name that is a C++ keyword ("double", "auto").
            if isinstance(item, dict):
                n, cpp = item.get("name"), item.get("cpp")
            else:
                n, cpp = item, item
            for text in (n, cpp):
                if not isinstance(text, str) or not IDENTIFIER.match(text):
                    refuse(where, "%r is not a name code can spell" % (item,))
            if cpp in CPP_KEYWORDS:
                refuse(where, "\"%s\" is a C++ keyword: give it {\"name\": \"%s\", \"cpp\": \"%s_\"}" % (cpp, n, n))
            if cpp in LAYER_WORDS:
                refuse(where, "\"%s\" is a word of the authoring layer" % cpp)
            if cpp.startswith("__") or (cpp[0] == "_" and len(cpp) > 1 and cpp[1].isupper()):
                refuse(where, "\"%s\" is a name C++ reserves" % cpp)
            if cpp in seen:
                refuse(where, "\"%s\" is listed twice" % cpp)
            seen.add(cpp)
            entries.append((cpp, n))
        lists.append(entries)
    return lists[0], lists[1]


def game_names_h(variables, functions, m=None):
    events = events_in_order(m)
    both = {c for c, _ in variables} & {c for c, _ in functions}
    out = [HEADER_NOTE,
           "// Every name the game's code uses, declared once in namespace game: the\n",
           "// variables (instance, global and builtin), the builtin functions it calls\n",
           "// by name, and the game's indices (objects, sprites, sounds, shaders,\n",
           "// rooms). Event and script bodies find these before any C library name\n",
           "// of the same spelling. The records are defined in GameNames.cpp.\n",
           "#pragma once\n#include \"GameIndex.h\"\n#include \"twl/Twl.h\"\n\nnamespace game {\n\n",
           "using namespace ::zandorin::object;\nusing namespace ::zandorin::sprite;\n",
           "using namespace ::zandorin::sound;\nusing namespace ::zandorin::shader;\n",
           "using namespace ::zandorin::room;\n\n// Variables.\n"]
    for cpp, _ in variables:
        out.append("extern ::twl::%s %s;\n" % ("VariableFunction" if cpp in both else "Variable", cpp))
    out.append("\n// Builtin functions (a name that is also a variable is declared above).\n")
    for cpp, _ in functions:
        if cpp in LAYER_FUNCTIONS:
            out.append("// %s: the layer's own direct entry.\n" % cpp)
        elif cpp not in both:
            out.append("extern ::twl::Function %s;\n" % cpp)
    out.append("\n// Every record above, in the list's order (for checks of the whole list).\n"
               "extern const ::twl::Variable* const kVariables[];\nextern const int kVariableCount;\n"
               "extern const ::twl::Function* const kFunctions[];\nextern const int kFunctionCount;\n")
    out.append("\n}  // namespace game\n\n")
    out.append("// A function of the game's table at its own position (a name the table\n"
               "// does not hold is a compile error): GAME_EVENT(twl_Object_o_boy_Create_0) { ... }.\n"
               "#define GAME_EVENT(fn) TWL_EVENT(fn, ::zandorin::code::fn)\n"
               "#define GAME_SCRIPT(fn) TWL_SCRIPT(fn, ::zandorin::code::fn)\n"
               "#define GAME_GLOBAL_SCRIPT(fn) TWL_GLOBAL_SCRIPT(fn, ::zandorin::code::fn)\n"
               "// A method the manifest lists for an event, named once:\n"
               "// GAME_METHOD(twl_Object_o_actor_Create_0, hurt) { ... } is the compiled script\n"
               "// twl_Script_hurt_twl_Object_o_actor_Create_0.\n"
               "#define GAME_METHOD(event, name) GAME_SCRIPT(twl_Script_##name##_##event)\n")
    out.append(method_binders_h(events))
    out.append(state_lists_h(events))
    return "".join(out)


def events_in_order(m):
    """Every event of the manifest, objects in index order."""
    if m is None:
        return []
    return [ev for o in sorted(m.objects, key=lambda o: o["index"]) for ev in o.get("events", [])]


def method_binders_h(events):
    """The binder of every event that lists methods: BindMethods() in the
    event's body binds them all (defined in GameLinkage.cpp)."""
    with_methods = [ev for ev in events if ev.get("methods")]
    if not with_methods:
        return ""
    out = ["\n// The events that define methods: BindMethods() in such an event's body binds\n"
           "// every method it lists, in the manifest's order, to self.\nnamespace twl {\n"]
    for ev in with_methods:
        out.append("template <> void BindMethodsOf<::zandorin::code::%s>();\n" % ev["function"])
    out.append("}  // namespace twl\n")
    return "".join(out)


def state_lists_h(events):
    """For each event that builds struct records (its "structs"), the count
    and the list of their constructors in build order, for GAME_STATES."""
    with_structs = [ev for ev in events if ev.get("structs")]
    if not with_structs:
        return ""
    out = ["\n// The struct-record constructors of each event with \"structs\", in build order\n"
           "// (GAME_STATES defines them from a table): X(event, position, constructor).\n"]
    for ev in with_structs:
        fn = ev["function"]
        out.append("#define GAME_STRUCT_COUNT_%s %d\n#define GAME_STRUCTS_%s(X)" % (fn, len(ev["structs"]), fn))
        for k in range(len(ev["structs"])):
            out.append(" \\\n    X(%s, %d, %s)" % (fn, k, struct_function(k, fn)))
        out.append("\n")
    return "".join(out)


def game_names_cpp(variables, functions):
    both = {c for c, _ in variables} & {c for c, _ in functions}
    out = [HEADER_NOTE, "// The records of the game's names; each registers itself.\n",
           "#include \"GameNames.h\"\n\nnamespace game {\n\n"]
    for cpp, name in variables:
        out.append("::twl::%s %s{\"%s\"};\n" % ("VariableFunction" if cpp in both else "Variable", cpp, name))
    for cpp, name in functions:
        if cpp not in both and cpp not in LAYER_FUNCTIONS:
            out.append("::twl::Function %s{\"%s\"};\n" % (cpp, name))
    out.append("\nconst ::twl::Variable* const kVariables[] = {\n")
    out.extend("    &%s,\n" % cpp for cpp, _ in variables)
    out.append("    nullptr};\nconst int kVariableCount = %d;\n" % len(variables))
    out.append("const ::twl::Function* const kFunctions[] = {\n")
    for cpp, _ in functions:
        if cpp in both:
            out.append("    &%s.function,\n" % cpp)
        elif cpp not in LAYER_FUNCTIONS:
            out.append("    &%s,\n" % cpp)
    out.append("    nullptr};\nconst int kFunctionCount = %d;\n" %
               len([c for c, _ in functions if c not in LAYER_FUNCTIONS]))
    out.append("\n}  // namespace game\n")
    return "".join(out)


def write_names(m, gen):
    """Writes GameNames.h and GameNames.cpp from the manifest's names.json."""
    variables, functions = read_names(m.folder)
    write_text(os.path.join(gen, "GameNames.h"), game_names_h(variables, functions, m))
    write_text(os.path.join(gen, "GameNames.cpp"), game_names_cpp(variables, functions))


# ---------------------------------------------------------------------------

def find_zwrite(given):
    if given:
        return given if os.path.isfile(given) else None
    for candidate in (os.environ.get("ZWRITE"), shutil.which("zwrite")):
        if candidate and os.path.isfile(candidate):
            return candidate
    return None


def main(argv):
    ap = argparse.ArgumentParser(description="Writes the game's data file and linkage from its manifest.")
    ap.add_argument("manifest")
    ap.add_argument("out")
    ap.add_argument("--zwrite", help="path of the zwrite program")
    ap.add_argument("--no-data", action="store_true", help="check and write the C++ only")
    ap.add_argument("--debug-art", action="store_true",
                    help="draw every sprite as a numbered box of its family's colour (frame numbers shown)")
    args = ap.parse_args(argv)

    try:
        m = Manifest(os.path.abspath(args.manifest))
        m.check()
        table = Table(m)
        read_names(m.folder)  # a wrong names list is refused before anything is written
        work = os.path.join(args.out, "gamedata")
        zwrite_manifest = None
        if not args.no_data:
            zwrite = find_zwrite(args.zwrite)
            if zwrite is None:
                refuse("zwrite", "not found (give --zwrite PATH)")
            os.makedirs(work, exist_ok=True)
            zwrite_manifest = build_zwrite(m, table, work, args.debug_art)
    except Refusal as e:
        print("gamedata: %s" % e, file=sys.stderr)
        return 1

    gen = os.path.join(args.out, "generated")
    os.makedirs(gen, exist_ok=True)
    write_text(os.path.join(gen, "GameIndex.h"), game_index_h(m, table))
    write_text(os.path.join(gen, "GameLinkage.h"), GAME_LINKAGE_H)
    write_text(os.path.join(gen, "GameLinkage.cpp"), game_linkage_cpp(m, table))
    write_names(m, gen)
    if args.no_data:
        return 0

    path = os.path.join(work, "data.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(zwrite_manifest, f, separators=(",", ":"))
    target = os.path.join(args.out, "data.win")
    done = subprocess.run([zwrite, path, target + ".tmp"])
    if done.returncode != 0:
        print("gamedata: zwrite failed on %s (exit %d)" % (path, done.returncode), file=sys.stderr)
        return 1
    problem = patch_sound_offsets(target + ".tmp", m)
    if problem is not None:
        print("gamedata: %s" % problem, file=sys.stderr)
        return 1
    os.replace(target + ".tmp", target)
    for name, f in sorted(m.font_by_name.items()):
        shutil.copyfile(f["source"], os.path.join(args.out, name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
