// The skeleton builtins: animation, skins, attachments, bones and slots of
// the calling instance's skeleton state, bounds and slot picking, the sprite
// lists and the draw_skeleton family.
#pragma once

void InitSkeletonFunctions();
