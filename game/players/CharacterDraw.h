// Drawing shared by the two characters and their after-images: the body's
// offset by state and the character's whole draw event, which differ between
// the characters only in a few figures of their look.
#pragma once
#include "GameNames.h"

namespace game {

// What sets one character's drawing apart.
struct CharacterLook {
    bool jumpOffset;    // the jump frame is drawn one pixel forward
    int slash;          // sword slash sprite (sword, asword, ssword, hsword, fsword)
    int slashLift;      // the slash drawn this many pixels lower than the first character's
    int hookWindupDx;   // "hhook" and "fhook" wind-up, x forward
    int slash2;         // second-sword slash sprite
};

inline constexpr CharacterLook kBoyLook{true, 75, 0, -4, 9};
inline constexpr CharacterLook kGirlLook{false, 239, 1, -2, 176};

// The body's offset for the state: x forward (dx, mirrored by bx), y down
// (dy), and the body's own xscale bx (a climbing move mirrors its first two
// frames). withJump: the jump frame is drawn forward; withFly2: "fly2" is
// drawn as the other flying states.
struct BodyOffset {
    Value dx, dy, bx;
};
BodyOffset body_offset(const Value& state, const Value& frame, const Value& xs, bool withJump, bool withFly2);

// The draw event of a character with the given look (self is the character).
void draw_character(const CharacterLook& look);

}  // namespace game
