// The script functions that draw sprite frames, text and surfaces, and the
// entry points compiled game code calls directly for the commonest of them.
// Each builtin reads its arguments, picks the default sub-image, checks the
// asset and hands the draw to the sprite, text and surface back ends, which
// read the draw colour, alpha, font, alignment and depth. Main thread only.
#pragma once
#include <cstdint>

class CInstance;

// The instance a skeletal-sprite draw poses (Draw_SkeletonInstance) belongs to the world.
#include "world/Instance_SkeletonPose.h"

// Registrar (graphics family): the sprite, text and surface drawing builtins.
void InitDrawSpriteFunctions();

// ---- direct entries for compiled code (self: the calling instance) ----
// draw_self: self's sprite at its position with its image fields.
void Draw_Self(CInstance* self);
// draw_sprite; a negative subimg is self's image index truncated.
void Draw_Sprite(CInstance* self, int32_t sprite, float subimg, float x, float y);
// draw_sprite_ext; the colour's top byte is ignored.
void Draw_SpriteExt(CInstance* self, int32_t sprite, float subimg, float x, float y, float xscale, float yscale,
                    float rot, uint32_t colour, float alpha);
// draw_sprite_part at scale 1, white, the draw alpha.
void Draw_SpritePart(CInstance* self, int32_t sprite, int32_t subimg, float left, float top, float width,
                     float height, float x, float y);
// draw_set_font: a font that does not exist selects the built-in one (-1).
void Draw_SetFont(int32_t font);
// draw_set_halign: 1 centre, 2 right, anything else left.
void Draw_SetHalign(int32_t halign);
