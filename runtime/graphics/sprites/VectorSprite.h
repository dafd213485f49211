// Vector sprites: pre-triangulated shapes (converted from SWF movies) with
// their fill styles, and frames that place them with transforms, colour
// transforms and clipping masks. Read from a vector data block (the SPRT
// record's vector body or a vector sprite file), drawn as coloured and
// textured triangles through the vertex batcher, with optional anti-aliased
// edges and stencil clipping. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSprite;
struct TexturePageEntry;

constexpr int VECTOR_MESH_VERTEX_LIMIT = 65536;

struct VectorStop {
    int32_t ratio;    // 0..255
    uint32_t colour;  // 0xAABBGGRR
};

struct VectorFillStyle {
    int32_t kind = 0;  // 1 solid, 2 gradient, 3 bitmap
    uint32_t colour = 0;
    // gradient
    int32_t gradientKind = 0;  // 0 linear, 1 radial
    int32_t rampPage = -1;     // texture-page index of its ramp (format 8 and later)
    std::vector<VectorStop> stops;
    int32_t rampTexture = -1;  // texture-table index of the ramp made at load
    // bitmap
    int32_t fillKind = 0;  // 0 and 2 repeat, others clamp
    int32_t bitmapId = -1;
    int32_t bitmapItem = -1;  // index of that item among those read before it
    float matrix[16] = {};    // 2 x 3 held as 4 x 4
};

struct VectorMesh {
    int32_t w[12] = {};
    std::vector<float> vertices;       // x, y
    std::vector<uint16_t> pairs;       // stored, not drawn
    std::vector<uint16_t> triangles;   // 3 a triangle
    std::vector<float> lineVertices;   // x, y
    std::vector<uint16_t> lineTriangles;
    std::vector<uint16_t> aaEdges;     // 2 an entry
    std::vector<float> aaOffsets;      // x, y
    std::vector<uint16_t> lineAAEdges;
    std::vector<float> lineAAOffsets;
    int32_t FillStyle() const { return w[1]; }
    int32_t LineStyle() const { return w[2]; }
};

struct VectorSubshape {
    std::vector<VectorFillStyle> fills;
    std::vector<uint32_t> lineColours;
    std::vector<VectorMesh> meshes;
};

struct VectorItem {
    int32_t kind = 0;  // 1 shape, 2 bitmap, other: placeholder
    int32_t id = 0;
    float bounds[4] = {};
    std::vector<VectorSubshape> subshapes;
    // bitmap
    int32_t texture = -1;  // texture-table index of its decoded image
    int32_t page = -1;     // texture-page index into the sprite's frames (format 8 and later)
    int32_t width = 0, height = 0;
};

struct VectorObject {
    int32_t present = 0;
    int32_t item = 0;
    int32_t depth = 0;
    int32_t clipDepth = 0;
    int32_t multiply[4] = {256, 256, 256, 256};  // r, g, b, a (256 = unchanged)
    int32_t add[4] = {};
    int32_t outerAdd[4] = {};
    float bounds[4] = {};
    float matrix[16] = {};
};

struct VectorFrame {
    float bounds[4] = {};
    std::vector<VectorObject> objects;
};

struct VectorSpriteData {
    int32_t format = 4;
    // The texture-page entries of the record (format 8 and later): ramps and bitmaps kept on pages.
    std::vector<const TexturePageEntry*> pages;
    int32_t word = 0;
    float bounds[4] = {};  // left, right, top, bottom (pixels)
    std::vector<std::unique_ptr<VectorItem>> items;
    std::vector<VectorFrame> frames;
};

// Reads a vector data block into its structures (no textures made): false,
// with the reason, for a block that does not hold what it promises. Masks
// come back as (width + 7) / 8 x height bytes each.
bool VectorData_Parse(const uint8_t* block, size_t size, VectorSpriteData* out, int32_t* width, int32_t* height,
                      std::vector<std::vector<uint8_t>>* masks, std::string* why);

// A gradient's colour at a position 0..255.
uint32_t VectorGradient_Sample(const VectorFillStyle& gradient, int position);
// The ramp image of a gradient: 256 x 1 (linear) or 64 x 64 (radial) colour
// words (0xAABBGGRR); empty for other kinds.
std::vector<uint32_t> VectorGradient_Ramp(const VectorFillStyle& gradient, int* width, int* height);

// The sprite's vector data from a block: items, frames, textures and masks
// (see the sprite loader for the chunk's part). False for a null or broken block.
bool Sprite_LoadVectorData(CSprite* sprite, const uint8_t* block, size_t size, int xoffset, int yoffset,
                           std::vector<const TexturePageEntry*> pages = {});
// Frees the sprite's vector data and its textures.
void Sprite_FreeVectorData(CSprite* sprite);
// Draws one frame (colour 0xBBGGRR, alpha 0..1, angle in degrees).
void Sprite_DrawVector(CSprite* sprite, int frame, int xoffset, int yoffset, float x, float y, float xscale,
                       float yscale, float angle, uint32_t colour, float alpha);

// Called after each display-list entry is drawn with the stencil reference
// and the number of active masks (tests watch the clipping); null: nothing.
using VectorObjectObserver = void (*)(int object, uint32_t stencilRef, int activeMasks);
void VectorSprite_SetObserver(VectorObjectObserver observer);
