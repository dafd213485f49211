// The instance whose skeleton a skeletal-sprite draw or collision test poses.
#pragma once

class CInstance;

// The instance whose skeleton animation a skeletal-sprite draw poses; null
// draws the sprite's default pose. draw_self sets it for its draw,
// draw_sprite_ext for a draw of the instance's own sprite.
extern CInstance* Draw_SkeletonInstance;
