// An observer of sprite draws: told of every frame a sprite draw is asked to
// show, after the frame is chosen and before the cull, with the position the
// draw was given (the first corner for draws by corners) and its scale and
// angle (1, 1, 0 for the draws that take none). Tests and tools
// record what a game draws through it. Main thread only.
#pragma once

class CSprite;

using SpriteDrawObserver = void (*)(const CSprite* sprite, int frame, float x, float y, float xscale, float yscale,
                                   float angle);
// Null: no observer (the default).
void Sprite_SetDrawObserver(SpriteDrawObserver observer);
