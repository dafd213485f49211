// Textured quads: whole textures (by texture-table index) and texture-page
// entries drawn with origin, scale, rotation (radians), colour and alpha,
// cropped, in parts or tiled, written straight into the vertex batch.
// Colours are 0xBBGGRR (-1 white) unless stated; alpha 0..1.
#pragma once
#include <cstdint>

struct GRTexture;
struct TexturePageEntry;

bool GR_Texture_Draw(int texture, float xorig, float yorig, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha);
bool GR_TexturePage_Draw(TexturePageEntry* entry, float xorig, float yorig, float x, float y, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawPart(int texture, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool GR_TexturePage_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                             float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawGeneral(int texture, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
bool GR_TexturePage_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                                float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                                uint32_t c3, uint32_t c4, float alpha);
bool GR_TexturePage_DrawPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3,
                            float x4, float y4, uint32_t colour, float alpha);
bool GR_Texture_DrawSimple(int texture, float x, float y);
bool GR_TexturePage_DrawSimple(TexturePageEntry* entry, float x, float y);
// colour here is 0xRRGGBB (red and blue exchanged against the other calls).
bool GR_Texture_DrawTiled(int texture, float xorig, float yorig, float x, float y, float xscale, float yscale,
                          bool tileX, bool tileY, float regionLeft, float regionTop, float regionWidth,
                          float regionHeight, uint32_t colour, float alpha);
bool GR_TexturePage_DrawTiled(TexturePageEntry* entry, float xorig, float yorig, float x, float y, float xscale,
                              float yscale, bool tileX, bool tileY, uint32_t colour, float alpha);
// One triangle-list quad: corners top-left, top-right, bottom-right,
// bottom-left with (u0,v0), (u1,v0), (u1,v1), (u0,v1); packed vertex colours.
void GR_DrawQuadCorners(GRTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                        float y4, float u0, float v0, float u1, float v1, uint32_t c1, uint32_t c2, uint32_t c3,
                        uint32_t c4);
