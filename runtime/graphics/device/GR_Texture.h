// Stand-in for native textures until they are built: binding only records the stage.
#pragma once

struct GRTexture;

// Binds texture (null: none) at stage 0..7: the render-state manager records
// it and the state cache learns whether the stage has a texture.
void GR_SetTexture(int stage, GRTexture* texture);
