"""What each frame of an enemy or boss sprite shows, as the game's code picks
it: the objects' animation-state tables (GAME_STATES in game/) name the frames
of every state, and the states' update methods say on which of them a hitbox
comes out or a shot leaves. art.py draws each frame by its role here, so a
player reads the state from the picture.

ROLES maps a sprite name to rows (frames, role[, attack[, variant]]):
  frames   the frame indices the row covers; a frame named by two rows takes
           the first (a frame two states share keeps the look of the state
           seen most)
  role     idle, walk (a cycle: the position in the row picks the step),
           jump, crouch, guard, appear (forming, the position its progress),
           windup (the attack gathering), strike (the attack out: the
           weapon's arc, the blow's burst, the muzzle flash or the spell),
           recover (the attack's follow-through), hurt (a flinch), broken
           (parts of it lost, the breaks sparking), death (collapse, break-up
           and fade over the row)
  attack   what the windup, strike or recover frames do: sword, punch, kick,
           claw, shot, spit, cast, hook, rush, slam, throw, spin; "_low"
           after it: done from a crouch
  variant  a boss's attack pattern or phase, drawn in a colour of its own
Frames of a sprite no row names are drawn as its idle cycle.
"""

ROLES = {
    # ---- regular enemies ----
    # o_enemy00: paces (0,1,0,2); attack {3,1} holds its short hitbox on 3;
    # hops with 4.
    "spr_enemy00": [((0, 1, 2), "walk"), ((3,), "strike", "punch"), ((4,), "jump")],
    # o_enemy01: sways and walks on 0,1; the leap at the player is 2.
    "spr_enemy01": [((0, 1), "walk"), ((2,), "strike", "rush")],
    # o_enemy04: rests on 0, turns on 1 and holds its hitbox on 2.
    "spr_enemy04": [((0,), "idle"), ((1,), "windup", "punch"), ((2,), "strike", "punch")],
    # o_enemy06: hangs on 0; its shot {1,2,1} drops the shot on 2.
    "spr_enemy06": [((0,), "idle"), ((1,), "windup", "shot"), ((2,), "strike", "shot")],
    # o_enemy07: guards on 0; fires level (1), level from a crouch (2), up
    # (3) and down (4).
    "spr_enemy07": [((0,), "guard"), ((1, 2, 3, 4), "strike", "shot")],
    # o_enemy09: swims 1,0; leaps on 2-5; casts three shots 6,7.
    "spr_enemy09": [((0, 1), "walk"), ((2, 3, 4, 5), "jump"), ((6,), "windup", "cast"), ((7,), "strike", "cast")],
    # o_enemy09a, the same without the swim: waits on 0.
    "spr_enemy09a": [((0,), "idle"), ((2, 3, 4, 5), "jump"), ((6,), "windup", "cast"), ((7,), "strike", "cast")],
    # o_enemy12: turns to its target on 0, raises the boomerang on 1 and
    # throws it on 2.
    "spr_enemy12": [((0,), "idle"), ((1,), "windup", "throw"), ((2,), "strike", "throw")],
    # o_enemy15: flies 0,1; fires level shots on 2,3.
    "spr_enemy15": [((0, 1), "walk"), ((2,), "windup", "shot"), ((3,), "strike", "shot")],
    # o_enemy17: walks 0-2; killed, it slides away from the blow on 3.
    "spr_enemy17": [((0, 1, 2), "walk"), ((3,), "death")],
    # o_enemy18: stands 0, punches on 1 (1,0,1,0,1,0), runs 2,3, kicks on 4.
    "spr_enemy18": [((0,), "idle"), ((1,), "strike", "punch"), ((2, 3), "walk"), ((4,), "strike", "kick")],
    # o_enemy26: walks 0-2, lobs a shot on 3.
    "spr_enemy26": [((0, 1, 2), "walk"), ((3,), "strike", "throw")],
    # o_enemy28: stands 0, blocks 1,2 when struck, lunges with a punch on 3,
    # hops 4-7.
    "spr_enemy28": [((0,), "idle"), ((1, 2), "guard"), ((3,), "strike", "punch"), ((4, 5, 6, 7), "jump")],
    # o_enemy29: stands 0, patrols 1,2, slashes {3,4}; a hit it survives
    # winds up a spin on 5 and rushes spinning on 6.
    "spr_enemy29": [((0,), "idle"), ((1, 2), "walk"), ((3,), "windup", "sword"), ((4,), "strike", "sword"),
                    ((5,), "windup", "spin"), ((6,), "strike", "spin")],
    # o_enemy34: guards on 0, stands 1,2, jumps 3, fires its fountain on 4.
    "spr_enemy34": [((0,), "guard"), ((1, 2), "idle"), ((3,), "jump"), ((4,), "strike", "shot")],
    # o_enemy36: stands whole on 0, without its hand on 1, without its head on
    # 2 and headless and handless on 3 (revive {0,3} brings it back).
    "spr_enemy36": [((0,), "idle"), ((1,), "strike", "throw"), ((2,), "strike", "throw"), ((3,), "broken")],
    # o_enemy37: the high stance 0 fires on 1, the low stance 2 fires on 3,
    # the melee strike {2,4,2} on 4.
    "spr_enemy37": [((0, 2), "idle"), ((1, 3), "strike", "shot"), ((4,), "strike", "punch")],
    # o_enemy38: guards on 0, winds up 30 steps on 1, strikes on 2.
    "spr_enemy38": [((0,), "guard"), ((1,), "windup", "sword"), ((2,), "strike", "sword")],
    # o_enemy39: three postures (0, 2, 4), each with its cast (1, 3, 5).
    "spr_enemy39": [((0, 2, 4), "idle"), ((1, 3, 5), "strike", "cast")],
    # o_enemy44: walks 0-2, fires its fan on 3; killed, it drifts away on 5.
    "spr_enemy44": [((0, 1, 2), "walk"), ((3,), "strike", "shot"), ((5,), "death")],
    # o_enemy49: walks 0-2; killed, it blinks 80 steps on 2, a walking
    # frame, and bursts.
    "spr_enemy49": [((0, 1, 2), "walk")],
    # o_enemy46: idles 0,1; the lobbing cast {2,3} and the straight one
    # {4,5} (its death holds 4, the straight cast's wind-up).
    "spr_enemy46": [((0, 1), "idle"), ((2, 4), "windup", "cast"), ((3, 5), "strike", "cast")],
    # o_enemy48: stands 0; the volley {1,2,...} and the bomb toss {3,4}.
    "spr_enemy48": [((0,), "idle"), ((1,), "windup", "shot"), ((2,), "strike", "shot"), ((3,), "windup", "throw"),
                    ((4,), "strike", "throw")],

    # o_enemy57 wears the characters' frame layout: it comes and leaves on
    # 0-3 (the layout's forming figure), waits on 4, casts {31,32} and casts
    # in the air {35,36}, the spell leaving on 32 and 36.
    "spr_enemy57": [((0, 1, 2, 3), "appear"), ((4,), "idle"), ((31, 35), "windup", "cast"),
                    ((32, 36), "strike", "cast")],

    # The rest show cycles only: walking, crawling, flying, blinking or
    # opening through their frames, or one frame held in every state.
    "spr_enemy02": [((0, 1), "walk")],  # idle 0, crawl 1
    "spr_enemy05": [((0, 1), "walk")],  # run {1,0}
    "spr_enemy13": [((0, 1), "walk")],  # flies 0; dropped by a hit, lands and walks on 1
    "spr_enemy16": [((0, 1), "walk")],
    "spr_enemy22": [((0, 1, 2), "walk")],  # the nest shut, half open (a sound), open (a flyer out)
    "spr_enemy23": [((0, 1), "walk")],
    "spr_enemy23a": [((0, 1), "walk")],
    "spr_enemy24": [((0, 1, 2), "walk")],
    "spr_enemy30": [((0, 1, 2), "walk")],
    "spr_enemy35": [((0, 1), "walk")],  # blinking, fast once armed
    "spr_enemy36a": [((0, 1), "walk")],
    "spr_enemy36b": [((0, 1), "walk")],
    "spr_enemy40": [((0, 1, 2), "walk")],
    "spr_enemy42": [((0, 1), "walk")],
    "spr_enemy55": [((0, 1), "walk")],
    "spr_enemy58": [((0, 1), "walk")],
    "spr_enemy10": [((0,), "idle")],
    "spr_enemy11": [((0,), "idle")],
    "spr_enemy14": [((0,), "idle")],
    "spr_enemy20": [((0,), "idle")],
    "spr_enemy45": [((0,), "idle")],
    "spr_enemy54": [((0,), "idle")],
    # o_enemy21: rests on 0 and raises its gun {1,2,1}; the shot leaves as
    # the cycle wraps to 0.
    "spr_enemy21": [((0,), "idle"), ((1, 2), "windup", "shot")],
    # o_enemy27: fires on 1 ({0,1,0,1,...}).
    "spr_enemy27": [((0,), "idle"), ((1,), "strike", "shot")],
    # o_enemy31: flies 0,1, dives on 2.
    "spr_enemy31": [((0, 1), "walk"), ((2,), "strike", "rush")],
    # o_enemy43: rests on 0, fires its fan on 1.
    "spr_enemy43": [((0,), "idle"), ((1,), "strike", "shot")],

    # ---- bosses ----
    # o_enemy03: stands 0; punches with the hitbox out on 1 (1,0,1,0,1,0);
    # runs 2,3; kicks low on 4; the big punch winds up on 5 (punch2) and
    # lands on 1 (punch2a); its death {5,6} staggers on 5 and falls on 6.
    "spr_enemy03": [((0,), "idle"), ((1,), "strike", "punch"), ((2, 3), "walk"), ((4,), "strike", "kick"),
                    ((5,), "windup", "punch"), ((6,), "death")],
    "spr_enemy19": [((0,), "idle")],  # the fortress's hull, one frame in every state
    # o_enemy08: waits and stands on 0, guards on 1, lobs its pair of shots on
    # 2, rises 3,4, fires its three-way spreads hanging (catch, 5,6) and
    # sinking (catch2, 7,8).
    "spr_enemy08": [((0,), "idle"), ((1,), "guard"), ((2,), "strike", "spit"), ((3, 4), "jump"),
                    ((5, 6), "strike", "shot", 1), ((7, 8), "strike", "shot", 2)],
    # o_enemy25: waits 0, walks {1,0}; its attack {0,2,3,0} swings behind on 2
    # (drawn 32 back) and in front on 3.
    "spr_enemy25": [((0,), "idle"), ((1,), "walk"), ((2,), "windup", "slam"), ((3,), "strike", "slam")],
    # o_enemy32: stands 0; the kick {1,2} and the air kick: its hitbox on 2;
    # jumps 3; knocked down on 4 (hurt, and held through its death).
    "spr_enemy32": [((0,), "idle"), ((1,), "windup", "kick"), ((2,), "strike", "kick"), ((3,), "jump"),
                    ((4,), "hurt")],
    # o_enemy33: flies 0,1; spits its shots on 2.
    "spr_enemy33": [((0, 1), "walk"), ((2,), "strike", "spit")],
    "spr_enemy33a": [((0, 1), "walk")],
    # o_enemy41: born 0-6 (forming), crouches on 7 (the jump's start and
    # landing), stands 8, runs 9-11, jumps 15-17; the sword {12,13,14} with
    # its hitbox on 13; the shot {18,19,20} fired on 19, the rush charging on
    # 18; its death {21,22}.
    "spr_enemy41": [((0, 1, 2, 3, 4, 5, 6), "appear"), ((7,), "crouch"), ((8,), "idle"), ((9, 10, 11), "walk"),
                    ((12,), "windup", "sword"), ((13,), "strike", "sword"), ((14,), "recover", "sword"),
                    ((15, 16, 17), "jump"), ((18,), "windup", "shot"), ((19,), "strike", "shot"),
                    ((20,), "recover", "shot"), ((21, 22), "death")],
    # o_enemy47: floats on 0; the shot {1,2} leaves on 2 (its start point
    # drawn there); comes down on 3; the rush {4,5} swings its blade on 5 and
    # dashes on 6; its death 7.
    "spr_enemy47": [((0,), "idle"), ((1,), "windup", "shot"), ((2,), "strike", "shot"), ((3,), "crouch"),
                    ((4,), "windup", "rush"), ((5, 6), "strike", "rush"), ((7,), "death")],
    # o_enemy50: flies 6-8; its five spells, each a cycle of three frames:
    # shot and shot3 on 3-5, the ring of shot2 on 0-2, shot4 on 9-11, the
    # beam of shot5 on 12-14; its death 15-17.
    "spr_enemy50": [((6, 7, 8), "walk"), ((3, 4, 5), "strike", "cast", 1), ((0, 1, 2), "strike", "cast", 2),
                    ((9, 10, 11), "strike", "cast", 3), ((12, 13, 14), "strike", "cast", 4),
                    ((15, 16, 17), "death")],
    # o_enemy51: stands 0; the sword {1,2,3}: pulled back on 1 (drawn 9
    # back), its hitbox high on 2, the wave and the low hitbox on 3; lands
    # and jumps crouched on 4, in the air 5; the punch {6,7} out on 7; its
    # death 8.
    "spr_enemy51": [((0,), "idle"), ((1,), "windup", "sword"), ((2, 3), "strike", "sword"), ((4,), "crouch"),
                    ((5,), "jump"), ((6,), "windup", "punch"), ((7,), "strike", "punch"), ((8,), "death")],
    # o_enemy52: stands 0, lands 1, jumps and appears on 2; the spit
    # {3,4,3,5,3,1} fired on 5; on the wall {9,10,10,10,9} it spits on 10;
    # the charge {6,7,8}: drawn back on 7, its hitbox on 8; its death 11.
    "spr_enemy52": [((0,), "idle"), ((1,), "crouch"), ((2,), "jump"), ((3, 4), "windup", "spit"),
                    ((5,), "strike", "spit"), ((9,), "idle"), ((10,), "strike", "spit", 1),
                    ((6, 7), "windup", "rush"), ((8,), "strike", "rush"), ((11,), "death")],
    # o_enemy53: appears 0,1 (then stands on 1); the breath {2}, {3,7} and
    # the triple shot {8,9} fired on 8; walks 4-6; the rush crouches on 10,
    # charges with its hitbox on 11; jumps 13 and slams down on 14; its
    # death 12.
    "spr_enemy53": [((0,), "appear"), ((1,), "idle"), ((2, 3), "windup", "shot"), ((7, 8), "strike", "shot"),
                    ((9,), "recover", "shot"), ((4, 5, 6), "walk"), ((10,), "windup", "rush"),
                    ((11,), "strike", "rush"), ((13,), "jump"), ((14,), "strike", "slam"), ((12,), "death")],
    # o_enemy56: stands 4, walks 5-7, waits crouched on 8, jumps on 9; the
    # sword2 {15,16,17} and the crouching sword {18,19,20} strike on their
    # middle frame; the hook {24,25} out on 25, its diagonal on 26; the air
    # throw {35,36} leaves on 36; the cast {33,34} on 34; the skill charges
    # 37-39 and releases on 40-42; falls dead on 12 and lies 13,14.
    "spr_enemy56": [((4,), "idle"), ((5, 6, 7), "walk"), ((8,), "crouch"), ((9,), "jump"),
                    ((15,), "windup", "sword"), ((16,), "strike", "sword"), ((17,), "recover", "sword"),
                    ((18,), "windup", "sword_low"), ((19,), "strike", "sword_low"), ((20,), "recover", "sword_low"),
                    ((24,), "windup", "hook"), ((25, 26), "strike", "hook"), ((35,), "windup", "throw"),
                    ((36,), "strike", "throw"), ((33,), "windup", "cast"), ((34,), "strike", "cast"),
                    ((37, 38, 39), "windup", "cast", 2), ((40, 41, 42), "strike", "cast", 2),
                    ((12, 13, 14), "death")],
}


def role_of(name, frame):
    """(role, attack, variant, position, count) of a frame: position is the
    frame's place in its row and count the row's length; a frame no row names
    is ("idle", None, 0, frame, None)."""
    for row in ROLES.get(name, ()):
        frames = row[0]
        if frame in frames:
            attack = row[2] if len(row) > 2 else None
            variant = row[3] if len(row) > 3 else 0
            return row[1], attack, variant, frames.index(frame), len(frames)
    return "idle", None, 0, frame, None


def frames_with_role(name, role):
    """Every frame of the sprite whose role is role (first row wins)."""
    out = []
    for row in ROLES.get(name, ()):
        for f in row[0]:
            if f not in out and role_of(name, f)[0] == role:
                out.append(f)
    return sorted(out)
