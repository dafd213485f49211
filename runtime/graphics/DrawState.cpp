// The current draw settings and the corner colours every textured quad asks for.
#include "graphics/DrawState.h"

#include <cmath>

namespace {

struct DrawStateData {
    uint32_t colour = 0xFF000000u;  // alpha << 24 | 0xBBGGRR
    int32_t alpha = 255;            // 0..255
    float depth = 0.0f;
    bool cornerId = false;
    // White corner colours for the remembered alpha, plain and with corner ids;
    // the scratch buffer serves every other colour.
    float whiteAlpha = 1.0f;
    uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t whiteCornerId[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    uint32_t scratch[4] = {};
    bool vectorAA = false;
    float vectorAALevel = 1.0f;
    bool skeletonBlendModes = false;
};

constexpr int kMaxCirclePrecision = 64;

struct CircleTables {
    int precision = 0;
    float cosine[kMaxCirclePrecision + 1] = {};
    float sine[kMaxCirclePrecision + 1] = {};

    // Single precision throughout, as every shape uses them.
    void Build(int n) {
        precision = n;
        for (int i = 0; i <= n; ++i) {
            const float angle = static_cast<float>(2 * i) * 3.1415927f / static_cast<float>(n);
            cosine[i] = std::cos(angle);
            sine[i] = std::sin(angle);
        }
    }
    CircleTables() { Build(24); }
};

CircleTables g_circle;

DrawStateData g_draw;

// The corner number rides in the low bit of red (bit 0) and of blue (bit 16):
// top-left none, top-right red, bottom-right blue, bottom-left both.
void FillCornerIds(uint32_t out[4], uint32_t c) {
    const uint32_t base = c & ~0x10001u;
    out[0] = base;
    out[1] = base | 0x1u;
    out[2] = base | 0x10000u;
    out[3] = c | 0x10001u;
}

}  // namespace

uint8_t DrawRoom_CullSuspended = 0;

void Draw_SetColour(int32_t colour) {
    g_draw.colour = static_cast<uint32_t>(g_draw.alpha) << 24 | (static_cast<uint32_t>(colour) & 0xFFFFFFu);
}

void Draw_SetAlpha(float alpha) {
    // NaN clamps to 0 as well.
    if (!(alpha >= 0.0f)) alpha = 0.0f;
    if (alpha > 1.0f) alpha = 1.0f;
    g_draw.alpha = static_cast<int32_t>(alpha * 255.0f);
    g_draw.colour = static_cast<uint32_t>(g_draw.alpha) << 24 | (g_draw.colour & 0xFFFFFFu);
}

uint32_t Draw_GetColour() { return g_draw.colour; }

float Draw_GetAlpha() { return static_cast<float>(g_draw.alpha) / 255.0f; }

const uint32_t* Draw_GetQuadColours(int32_t colour, float alpha) {
    // The byte is taken from the unclamped product, then limited.
    const float product = alpha * 255.0f;
    uint32_t a = 0;  // also for NaN
    if (product >= 256.0f) {
        a = 255;
    } else if (product > -1.0f) {
        const int32_t t = static_cast<int32_t>(product);
        a = t > 0 ? static_cast<uint32_t>(t) : 0u;
    }
    if ((static_cast<uint32_t>(colour) & 0xFFFFFFu) == 0xFFFFFFu) {
        if (std::fabs(alpha - g_draw.whiteAlpha) > 0.0001f) {
            const uint32_t w = a << 24 | 0xFFFFFFu;
            for (uint32_t& c : g_draw.white) c = w;
            FillCornerIds(g_draw.whiteCornerId, w);
            g_draw.whiteAlpha = alpha;
        }
        return g_draw.cornerId ? g_draw.whiteCornerId : g_draw.white;
    }
    const uint32_t c = a << 24 | (static_cast<uint32_t>(colour) & 0xFFFFFFu);
    if (g_draw.cornerId) {
        FillCornerIds(g_draw.scratch, c);
    } else {
        for (uint32_t& s : g_draw.scratch) s = c;
    }
    return g_draw.scratch;
}

float GR_GetDrawDepth() { return g_draw.depth; }
void GR_SetDrawDepth(float depth) { g_draw.depth = depth; }

bool Draw_GetCornerId() { return g_draw.cornerId; }
void Draw_SetCornerId(bool on) { g_draw.cornerId = on; }

int Draw_GetCirclePrecision() { return g_circle.precision; }

void Draw_SetCirclePrecision(int n) {
    if (n < 4) {
        n = 4;
    } else if (n > kMaxCirclePrecision) {
        n = kMaxCirclePrecision;
    } else {
        n &= ~3;
    }
    if (n != g_circle.precision) g_circle.Build(n);
}

void Draw_InitCircleTables() { g_circle.Build(24); }
const float* Draw_GetCircleCos() { return g_circle.cosine; }
const float* Draw_GetCircleSin() { return g_circle.sine; }

bool Draw_GetVectorAA() { return g_draw.vectorAA; }
void Draw_SetVectorAA(bool on) { g_draw.vectorAA = on; }
float Draw_GetVectorAALevel() { return g_draw.vectorAALevel; }

void Draw_SetVectorAALevel(float level) {
    // NaN clamps to 0.
    g_draw.vectorAALevel = level >= 0.0f ? (level > 1.0f ? 1.0f : level) : 0.0f;
}

bool Draw_GetSkeletonBlendModes() { return g_draw.skeletonBlendModes; }
void Draw_SetSkeletonBlendModes(bool on) { g_draw.skeletonBlendModes = on; }

void DrawState_Reset() {
    g_draw = DrawStateData{};
    Draw_InitCircleTables();
    DrawRoom_CullSuspended = 0;
}
