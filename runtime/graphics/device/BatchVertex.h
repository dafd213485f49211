// The vertex records of the batcher's built-in layouts.
#pragma once
#include <cstdint>

// The batch's two fixed layouts: 16-byte position-colour and 24-byte
// texcoord-colour-position (colours 0xAABBGGRR).
struct ColourVertex {
    float x, y, z;
    uint32_t colour;
};
struct TexturedVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(ColourVertex) == 16 && sizeof(TexturedVertex) == 24);
