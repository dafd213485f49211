// The sprite and surface drawing builtins and the direct entries of compiled
// code, on the offscreen device: an asymmetric two-frame sprite and a pattern
// surface drawn into a surface and read back pixel for pixel (plain, scaled,
// flipped, turned, stretched, part, general, pos, tiled), draw_self from an
// instance's fields, the default sub-image rules of each group, the error
// texts for missing sprites and surfaces and for sprite kinds a form cannot
// draw, the tiled forms without a room, registration order and argument counts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "functions/Function/Function_DrawSprite.h"
#include "graphics/DrawState.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TexturedQuad.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/Views.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "shell/GameData.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/GpuFixture.h"
#include "support/SurfaceFixture.h"
#include "world/Instance.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace DrawSprite_test {

using namespace gpu_test;
using testvalues::Num;

namespace {

constexpr uint32_t kClear = 0xFF302010u;  // 0xAABBGGRR
const Rgba kClearPixel{0x10, 0x20, 0x30, 0xFF};
constexpr int W = 48, H = 32;  // the surface every case draws into

// The sprite: two 6 x 4 frames with origin (2, 1), frame 0 from (0, 0) of the
// pattern page and frame 1 from (8, 2); no two of its pixels are alike.
constexpr int kFrameW = 6, kFrameH = 4, kOx = 2, kOy = 1;
constexpr int kPageX[2] = {0, 8}, kPageY[2] = {0, 2};
constexpr int kMissing = 99;

const char kNoSprite[] = "Trying to draw non-existing sprite.";
const char kNoSurface[] = "Trying to use non-existing surface.";

// Where destination pixel (X, Y) takes its colour from: a page pixel, or none.
using SourceOf = std::function<bool(int X, int Y, int* sx, int* sy)>;

// A frame drawn with its origin at (x, y), scaled, then turned by quarter
// turns counter-clockwise on screen. The pixel centre is mapped back into
// the frame exactly (quarter turns have integer sines and cosines).
SourceOf Frame(int frame, float x, float y, float xscale = 1.0f, float yscale = 1.0f, int quarters = 0) {
    return [=](int X, int Y, int* sx, int* sy) {
        static const int kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
        const int c = kCos[quarters & 3], s = kSin[quarters & 3];
        const double dx = X + 0.5 - x, dy = Y + 0.5 - y;
        const double a = dx * c - dy * s, b = dx * s + dy * c;
        const double u = a / xscale + kOx, v = b / yscale + kOy;
        if (u < 0.0 || v < 0.0 || u >= kFrameW || v >= kFrameH) return false;
        *sx = kPageX[frame] + static_cast<int>(std::floor(u));
        *sy = kPageY[frame] + static_cast<int>(std::floor(v));
        return true;
    };
}

// A w x h part of frame (from (left, top) of the frame) with its top-left at
// (x, y), each pixel scale x scale.
SourceOf Part(int frame, int left, int top, int w, int h, int x, int y, int scale = 1) {
    return [=](int X, int Y, int* sx, int* sy) {
        if (X < x || Y < y || X >= x + w * scale || Y >= y + h * scale) return false;
        *sx = kPageX[frame] + left + (X - x) / scale;
        *sy = kPageY[frame] + top + (Y - y) / scale;
        return true;
    };
}

// The label a mismatch report carries.
struct DrawCaseName {
    std::string text;
};

// Draws go into a 48 x 32 surface pushed as the render target (a pixel view,
// point sampling, no blending); the sprite table holds the test sprite.
class DrawSpriteTest : public GpuTest, public BuiltinCalls {
public:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        ResetSurfaceDrawing();
        Function_FreeAll();
        InitDrawSpriteFunctions();
        Room_SetCurrent(nullptr, -1);
        Draw_SkeletonInstance = nullptr;
        saved = DebugConsole;
        DebugConsole = &log;

        page = PatternTexture(16, 8, DistinctPixel);
        ASSERT_GE(page, 0);
        Sprite_Init();
        for (int f = 0; f < 2; ++f)
            entries[f] = PageEntry(kPageX[f], kPageY[f], kFrameW, kFrameH, 0, 0, kFrameW, kFrameH, kFrameW, kFrameH,
                                   page);
        sprite = Sprite_AddEmpty();
        CSprite* s = Sprite_Get(sprite);
        ASSERT_NE(s, nullptr);
        // The pointer array goes with the sprite; the entries stay the test's.
        s->frames = static_cast<TexturePageEntry**>(MemAlloc(2 * sizeof(TexturePageEntry*)));
        s->frames[0] = &entries[0];
        s->frames[1] = &entries[1];
        s->num_subimages = 2;
        s->width = kFrameW;
        s->height = kFrameH;
        s->xoffset = kOx;
        s->yoffset = kOy;
        s->ComputeCullRadius();
        ASSERT_FALSE(Sprite_Exists(kMissing));

        dest = GR_Surface_Create(W, H, -1, eSurface_RGBA8);
        ASSERT_GE(dest, 0);
    }
    void TearDown() override {
        DebugConsole = saved;
        Room_SetCurrent(nullptr, -1);
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        Sprite_Init();
        GR_Surface_ResetForTest();
        Texture_Shutdown();
        GR_Texture_ResetTargetsForTest();
        Function_FreeAll();
        DrawState_Reset();
        Draw_SkeletonInstance = nullptr;
        RenderStateManager::Reset();
        GR_ResetStates();
    }

    // Runs the draw into the cleared surface and reads the surface back.
    std::vector<Rgba> DrawInto(const std::function<void()>& draw) { return DrawIntoSurface(dest, kClear, draw); }

    // A builtin called with self (and other) as the instance given.
    void CallAs(CInstance* self, const char* name, std::vector<RValue> args) {
        int id = -1;
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        std::vector<RValue*> pointers;
        for (RValue& a : args) pointers.push_back(&a);
        RValue result;
        errorsBefore = Error_RaisedCount();
        Function_CallBuiltin(self, self, &result, static_cast<int>(args.size()), id,
                             pointers.empty() ? nullptr : pointers.data());
    }

    // The number of pixels (at most a few reported) that differ from what
    // the source mapping (tinted by the colour's channels) gives.
    static int Mismatches(const std::vector<Rgba>& got, const SourceOf& source, uint32_t tint = 0xFFFFFF,
                          const DrawCaseName& name = {}) {
        if (got.size() != size_t(W * H)) {
            ADD_FAILURE() << name.text << ": the surface could not be read";
            return W * H;
        }
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                int sx = 0, sy = 0;
                Rgba want = kClearPixel;
                if (source(x, y, &sx, &sy)) {
                    want = DistinctPixel(sx, sy);
                    want.r = (tint & 0xFF) ? want.r : 0;
                    want.g = (tint & 0xFF00) ? want.g : 0;
                    want.b = (tint & 0xFF0000) ? want.b : 0;
                }
                if (got[size_t(y) * W + x] != want && ++wrong <= 4)
                    ADD_FAILURE() << name.text << ": pixel " << x << "," << y << " is " << got[size_t(y) * W + x]
                                  << ", want " << want;
            }
        return wrong;
    }

    int page = -1;
    int sprite = -1;
    int32_t dest = -1;
    TexturePageEntry entries[2] = {};
    CaptureConsole log;
    tagIConsole* saved = nullptr;
};

RValue S(int sprite) { return Num(sprite); }
const double kWhite = 0xFFFFFF, kRed = 0x0000FF;

// ---- where the sprite forms put the frame ----

TEST_F(DrawSpriteTest, SpriteFormsLandOnTheComputedPixels) {
    struct Case {
        const char* name;
        std::vector<double> args;  // after the sprite index
        SourceOf source;
        uint32_t tint = 0xFFFFFF;
    };
    const Case cases[] = {
        {"draw_sprite", {0, 20, 10}, Frame(0, 20, 10)},
        {"draw_sprite", {1, 20, 10}, Frame(1, 20, 10)},
        // Sub-images wrap into the frame count.
        {"draw_sprite", {3, 20, 10}, Frame(1, 20, 10)},
        {"draw_sprite_ext", {0, 20, 10, 1, 1, 0, kWhite, 1}, Frame(0, 20, 10)},
        {"draw_sprite_ext", {0, 20, 10, 2, 3, 0, kWhite, 1}, Frame(0, 20, 10, 2, 3)},
        {"draw_sprite_ext", {1, 20, 10, -1, 1, 0, kWhite, 1}, Frame(1, 20, 10, -1, 1)},
        {"draw_sprite_ext", {1, 20, 10, 1, -1, 0, kWhite, 1}, Frame(1, 20, 10, 1, -1)},
        {"draw_sprite_ext", {0, 20, 10, 1, 1, 90, kWhite, 1}, Frame(0, 20, 10, 1, 1, 1)},
        {"draw_sprite_ext", {0, 20, 10, 1, 1, 180, kWhite, 1}, Frame(0, 20, 10, 1, 1, 2)},
        {"draw_sprite_ext", {1, 20, 10, -1, 2, 90, kWhite, 1}, Frame(1, 20, 10, -1, 2, 1)},
        {"draw_sprite_ext", {0, 20, 10, 1, 1, 0, kRed, 1}, Frame(0, 20, 10), 0x0000FF},
        // The stretched forms put the frame's top-left (not its origin) at (x, y).
        {"draw_sprite_stretched", {1, 4, 5, 12, 8}, Part(1, 0, 0, kFrameW, kFrameH, 4, 5, 2)},
        {"draw_sprite_stretched_ext", {0, 4, 5, 12, 8, kRed, 1}, Part(0, 0, 0, kFrameW, kFrameH, 4, 5, 2),
         0x0000FF},
        {"draw_sprite_part", {1, 1, 1, 3, 2, 30, 20}, Part(1, 1, 1, 3, 2, 30, 20)},
        {"draw_sprite_part_ext", {0, 2, 0, 4, 3, 10, 6, 2, 2, kRed, 1}, Part(0, 2, 0, 4, 3, 10, 6, 2), 0x0000FF},
        {"draw_sprite_general",
         {1, 1, 0, 4, 3, 10, 10, 2, 2, 0, kWhite, kWhite, kWhite, kWhite, 1},
         Part(1, 1, 0, 4, 3, 10, 10, 2)},
        {"draw_sprite_pos", {0, 40, 2, 46, 2, 46, 6, 40, 6, 1}, Part(0, 0, 0, kFrameW, kFrameH, 40, 2)},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args = {S(sprite)};
        for (double a : c.args) args.push_back(Num(a));
        const DrawCaseName name{std::string(c.name) + " " + testing::PrintToString(c.args)};
        const std::vector<Rgba> got = DrawInto([&] { CallArgs(c.name, args); });
        EXPECT_EQ(RaisedError(), "") << name.text;
        EXPECT_EQ(Mismatches(got, c.source, c.tint, name), 0) << name.text;
    }
    EXPECT_EQ(log.text, "");
}

// Turned at any angle, a frame drawn by the transformed and the general forms
// shows only its own page pixels: nothing of the page around it (the other
// frame, the unused texels beside it) reaches its edges. With the origin at
// the frame's corner and a whole-pixel position, a quad turned 45 degrees
// has its edges through pixel centres. The general form's part that runs
// past the frame is cut at the frame's edge.
TEST_F(DrawSpriteTest, TurnedFramesShowOnlyTheirOwnPagePixels) {
    CSprite* s = Sprite_Get(sprite);
    ASSERT_NE(s, nullptr);
    // Every page pixel by its colour.
    const auto pageSource = [](const Rgba& c, int* px, int* py) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                if (DistinctPixel(x, y) == c) {
                    *px = x;
                    *py = y;
                    return true;
                }
        return false;
    };
    for (int origin : {0, 1})
        for (int frame = 0; frame < 2; ++frame)
            for (double angle : {0.0, 15.0, 45.0, 60.0, 135.0, 225.0, 315.0})
                for (double scale : {1.0, 2.5}) {
                    s->xoffset = origin * kOx;
                    s->yoffset = origin * kOy;
                    const double f = frame;
                    const std::vector<std::pair<const char*, std::vector<double>>> forms = {
                        {"draw_sprite_ext", {f, 24, 16, scale, scale, angle, kWhite, 1}},
                        {"draw_sprite_general",
                         {f, 0, 0, kFrameW, kFrameH, 24, 16, scale, scale, angle, kWhite, kWhite, kWhite, kWhite, 1}},
                        {"draw_sprite_general",
                         {f, 2, 1, kFrameW, kFrameH, 24, 16, scale, scale, angle, kWhite, kWhite, kWhite, kWhite, 1}},
                    };
                    for (const auto& [form, values] : forms) {
                        const std::string name = std::string(form) + " " + testing::PrintToString(values) +
                                                 " origin " + std::to_string(s->xoffset);
                        std::vector<RValue> args = {S(sprite)};
                        for (double a : values) args.push_back(Num(a));
                        const char* const call = form;  // a structured binding cannot be captured
                        const std::vector<Rgba> got = DrawInto([&] { CallArgs(call, args); });
                        ASSERT_EQ(got.size(), size_t(W * H));
                        int outside = 0, drawn = 0;
                        for (int y = 0; y < H; ++y)
                            for (int x = 0; x < W; ++x) {
                                const Rgba& c = got[size_t(y) * W + x];
                                if (c == kClearPixel) continue;
                                ++drawn;
                                int px = -1, py = -1;
                                const bool known = pageSource(c, &px, &py);
                                const bool inFrame = known && px >= kPageX[frame] &&
                                                     px < kPageX[frame] + kFrameW && py >= kPageY[frame] &&
                                                     py < kPageY[frame] + kFrameH;
                                if (!inFrame && ++outside <= 3)
                                    ADD_FAILURE() << name << ": pixel " << x << "," << y << " shows page pixel "
                                                  << px << "," << py;
                            }
                        EXPECT_GT(drawn, 0) << name;
                        EXPECT_EQ(outside, 0) << name;
                    }
                }
    EXPECT_EQ(RaisedError(), "");
}

// draw_self and Draw_Self take sprite, frame, position, scales, angle,
// blend and alpha from the instance; the skeleton instance is self for the
// draw and null afterwards, while draw_sprite_ext puts back what it found.
TEST_F(DrawSpriteTest, DrawSelfTakesEverythingFromTheInstance) {
    CInstance inst;
    inst.sprite_index = sprite;
    inst.image_index = 1.0f;
    inst.x = 24.0f;
    inst.y = 12.0f;
    inst.image_xscale = -1.0f;
    inst.image_yscale = 2.0f;
    inst.image_angle = 90.0f;
    inst.image_blend = 0x0000FF;
    inst.image_alpha = 1.0f;
    const SourceOf want = Frame(1, 24, 12, -1, 2, 1);

    CInstance other;
    Draw_SkeletonInstance = &other;
    std::vector<Rgba> got = DrawInto([&] { CallAs(&inst, "draw_self", {}); });
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Mismatches(got, want, 0x0000FF, {"draw_self"}), 0);
    EXPECT_EQ(Draw_SkeletonInstance, nullptr);

    Draw_SkeletonInstance = &other;
    got = DrawInto([&] { Draw_Self(&inst); });
    EXPECT_EQ(Mismatches(got, want, 0x0000FF, {"Draw_Self"}), 0);
    EXPECT_EQ(Draw_SkeletonInstance, nullptr);

    Draw_SkeletonInstance = &other;
    DrawInto([&] { CallAs(&inst, "draw_sprite_ext", {S(sprite), Num(0), Num(5), Num(5), Num(1), Num(1), Num(0),
                                                    Num(kWhite), Num(1)}); });
    DrawInto([&] { Draw_SpriteExt(&inst, sprite, 0.0f, 5.0f, 5.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f); });
    EXPECT_EQ(Draw_SkeletonInstance, &other);
}

// The direct entries draw as their builtins do.
TEST_F(DrawSpriteTest, DirectEntriesDrawLikeTheirBuiltins) {
    CInstance inst;
    std::vector<Rgba> got = DrawInto([&] { Draw_Sprite(&inst, sprite, 1.0f, 20.0f, 10.0f); });
    EXPECT_EQ(Mismatches(got, Frame(1, 20, 10), 0xFFFFFF, {"Draw_Sprite"}), 0);
    got = DrawInto([&] { Draw_SpriteExt(&inst, sprite, 0.0f, 20.0f, 10.0f, -1.0f, 1.0f, 180.0f, 0x0000FFu, 1.0f); });
    EXPECT_EQ(Mismatches(got, Frame(0, 20, 10, -1, 1, 2), 0x0000FF, {"Draw_SpriteExt"}), 0);
    got = DrawInto([&] { Draw_SpritePart(&inst, sprite, 1, 1.0f, 1.0f, 3.0f, 2.0f, 30.0f, 20.0f); });
    EXPECT_EQ(Mismatches(got, Part(1, 1, 1, 3, 2, 30, 20), 0xFFFFFF, {"Draw_SpritePart"}), 0);
    EXPECT_EQ(log.text, "");
}

// Which frame each group draws for a "default" sub-image, with self's
// image index as given: -1 (to 0.00001) for the number forms, fraction kept;
// exactly -1 for the integer forms, floored; any negative for the entries,
// truncated.
TEST_F(DrawSpriteTest, DefaultSubImagesFollowTheirGroupsRule) {
    using Draw = std::function<void(DrawSpriteTest*, CInstance*)>;
    struct Case {
        const char* what;
        float imageIndex;
        Draw draw;
        int frame;
    };
    auto ext = [](double subimg) {
        return [subimg](DrawSpriteTest* t, CInstance* self) {
            t->CallAs(self, "draw_sprite_ext", {S(t->sprite), Num(subimg), Num(20), Num(10), Num(1), Num(1), Num(0),
                                                Num(kWhite), Num(1)});
        };
    };
    // The part forms draw the whole frame with its top-left at (18, 9), where
    // the other forms put it for an origin at (20, 10).
    auto part = [](int subimg) {
        return [subimg](DrawSpriteTest* t, CInstance* self) {
            t->CallAs(self, "draw_sprite_part",
                      {S(t->sprite), Num(subimg), Num(0), Num(0), Num(kFrameW), Num(kFrameH), Num(18), Num(9)});
        };
    };
    const Case cases[] = {
        {"draw_sprite -1", 1.0f,
         [](DrawSpriteTest* t, CInstance* self) {
             t->CallAs(self, "draw_sprite", {S(t->sprite), Num(-1), Num(20), Num(10)});
         },
         1},
        {"draw_sprite_ext -1.000001", 1.0f, ext(-1.000001), 1},
        // Not close enough to -1: floor(-1.0001) = -2 wraps to frame 0.
        {"draw_sprite_ext -1.0001", 1.0f, ext(-1.0001), 0},
        // The fraction goes to the draw, which floors -0.5 to -1: frame 1.
        {"draw_sprite_ext -1 with image index -0.5", -0.5f, ext(-1), 1},
        {"draw_sprite_part -1 with image index 1.7", 1.7f, part(-1), 1},
        // Only -1 is the default: -2 goes on and wraps to frame 0.
        {"draw_sprite_part -2", 1.0f, part(-2), 0},
        {"Draw_SpritePart -2", 1.7f,
         [](DrawSpriteTest* t, CInstance* self) {
             Draw_SpritePart(self, t->sprite, -2, 0.0f, 0.0f, kFrameW, kFrameH, 18.0f, 9.0f);
         },
         1},
        {"Draw_Sprite -3", 1.7f,
         [](DrawSpriteTest* t, CInstance* self) { Draw_Sprite(self, t->sprite, -3.0f, 20.0f, 10.0f); }, 1},
        // The entry truncates 0.7 to frame 0 (-0.5 itself would floor to frame 1).
        {"Draw_SpriteExt -0.5", 0.7f,
         [](DrawSpriteTest* t, CInstance* self) {
             Draw_SpriteExt(self, t->sprite, -0.5f, 20.0f, 10.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
         },
         0},
    };
    for (const Case& c : cases) {
        CInstance self;
        self.sprite_index = sprite;
        self.image_index = c.imageIndex;
        const std::vector<Rgba> got = DrawInto([&] { c.draw(this, &self); });
        EXPECT_EQ(Mismatches(got, Frame(c.frame, 20, 10), 0xFFFFFF, {c.what}), 0) << c.what;
    }
}

// ---- tiled forms ----

TEST_F(DrawSpriteTest, TiledFormsCoverTheRoomAndDoNothingWithoutOne) {
    // No room: nothing drawn and nothing raised, even for a missing asset.
    const std::vector<std::pair<const char*, std::vector<RValue>>> calls = {
        {"draw_sprite_tiled", {S(sprite), Num(0), Num(3), Num(2)}},
        {"draw_sprite_tiled", {S(kMissing), Num(0), Num(3), Num(2)}},
        {"draw_sprite_tiled_ext", {S(sprite), Num(0), Num(3), Num(2), Num(1), Num(1), Num(kWhite), Num(1)}},
        {"draw_surface_tiled", {Num(dest + 50), Num(3), Num(2)}},
        {"draw_surface_tiled_ext", {Num(dest + 50), Num(3), Num(2), Num(1), Num(1), Num(kWhite), Num(1)}},
    };
    for (const auto& call : calls) {
        const char* name = call.first;
        const std::vector<RValue>& args = call.second;
        const std::vector<Rgba> got = DrawInto([&] { CallArgs(name, args); });
        EXPECT_EQ(RaisedError(), "") << name;
        EXPECT_EQ(Mismatches(got, [](int, int, int*, int*) { return false; }, 0xFFFFFF, {name}), 0) << name;
    }

    // A room of the surface's size: the frame repeats over all of it from
    // (3, 2) in both tiled forms (tiled page frames do not use the origin);
    // the ext form tints.
    CRoom room;
    room.width = W;
    room.height = H;
    Room_SetCurrent(&room, -1);
    auto tiles = [](int frame) -> SourceOf {
        return [frame](int X, int Y, int* sx, int* sy) {
            *sx = kPageX[frame] + ((X - 3) % kFrameW + kFrameW) % kFrameW;
            *sy = kPageY[frame] + ((Y - 2) % kFrameH + kFrameH) % kFrameH;
            return true;
        };
    };
    std::vector<Rgba> got = DrawInto([&] { CallArgs("draw_sprite_tiled", {S(sprite), Num(1), Num(3), Num(2)}); });
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Mismatches(got, tiles(1), 0xFFFFFF, {"draw_sprite_tiled"}), 0);
    got = DrawInto([&] {
        CallArgs("draw_sprite_tiled_ext", {S(sprite), Num(0), Num(3), Num(2), Num(1), Num(1), Num(kRed), Num(1)});
    });
    EXPECT_EQ(Mismatches(got, tiles(0), 0x0000FF, {"draw_sprite_tiled_ext"}), 0);
    Room_SetCurrent(nullptr, -1);
}

// ---- surfaces ----

TEST_F(DrawSpriteTest, SurfaceFormsLandOnTheComputedPixels) {
    // A 6 x 4 surface holding the page's top-left corner.
    const int32_t source = GR_Surface_Create(6, 4, -1, eSurface_RGBA8);
    ASSERT_GE(source, 0);
    ASSERT_TRUE(GR_Surface_PushTarget(0, source));
    GR_Clear(0, 1.0f, GR_CLEAR_COLOUR);
    ASSERT_TRUE(GR_Texture_DrawPart(page, 0.0f, 0.0f, 6.0f, 4.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f));
    VertexBuilder_Flush();
    ASSERT_TRUE(GR_Surface_PopTarget());
    // Source pixel (sx, sy) is page pixel (sx, sy) = Part(0, ...) of frame 0.
    auto at = [](int x, int y, int scaleX, int scaleY, int left = 0, int top = 0, int w = 6, int h = 4) -> SourceOf {
        return [=](int X, int Y, int* sx, int* sy) {
            if (X < x || Y < y || X >= x + w * scaleX || Y >= y + h * scaleY) return false;
            *sx = left + (X - x) / scaleX;
            *sy = top + (Y - y) / scaleY;
            return true;
        };
    };
    struct Case {
        const char* name;
        std::vector<double> args;  // after the surface id
        SourceOf source;
        uint32_t tint = 0xFFFFFF;
    };
    CRoom room;
    room.width = W;
    room.height = H;
    const Case cases[] = {
        {"draw_surface", {5, 3}, at(5, 3, 1, 1)},
        {"draw_surface_ext", {1, 2, 2, 3, 0, kWhite, 1}, at(1, 2, 2, 3)},
        {"draw_surface_ext",
         {20, 10, 1, 1, 180, kWhite, 1},
         [](int X, int Y, int* sx, int* sy) {
             *sx = 19 - X, *sy = 9 - Y;
             return X >= 14 && X < 20 && Y >= 6 && Y < 10;
         }},
        {"draw_surface_ext", {4, 4, 1, 1, 0, kRed, 1}, at(4, 4, 1, 1), 0x0000FF},
        {"draw_surface_stretched", {4, 4, 12, 8}, at(4, 4, 2, 2)},
        {"draw_surface_stretched_ext", {4, 4, 12, 4, kRed, 1}, at(4, 4, 2, 1), 0x0000FF},
        {"draw_surface_part", {2, 1, 3, 2, 7, 9}, at(7, 9, 1, 1, 2, 1, 3, 2)},
        {"draw_surface_part_ext", {2, 1, 3, 2, 7, 9, 2, 3, kRed, 1}, at(7, 9, 2, 3, 2, 1, 3, 2), 0x0000FF},
        {"draw_surface_general",
         {1, 1, 4, 3, 3, 5, 2, 2, 0, kWhite, kWhite, kWhite, kWhite, 1},
         at(3, 5, 2, 2, 1, 1, 4, 3)},
        // 90 degrees turns the part counter-clockwise about (x, y): part pixel
        // (i, j) lands at (x + j, y - 1 - i).
        {"draw_surface_general",
         {1, 1, 4, 3, 10, 20, 1, 1, 90, kWhite, kWhite, kWhite, kWhite, 1},
         [](int X, int Y, int* sx, int* sy) {
             const int j = X - 10, i = 19 - Y;
             *sx = 1 + i, *sy = 1 + j;
             return j >= 0 && j < 3 && i >= 0 && i < 4;
         }},
        // Tiled over the room from (2, 1): whole tiles cover the surface. The
        // ext form's colour tints as everywhere else: red stays red.
        {"draw_surface_tiled",
         {2, 1},
         [](int X, int Y, int* sx, int* sy) {
             *sx = ((X - 2) % 6 + 6) % 6, *sy = ((Y - 1) % 4 + 4) % 4;
             return true;
         }},
        {"draw_surface_tiled_ext",
         {2, 1, 1, 1, kRed, 1},
         [](int X, int Y, int* sx, int* sy) {
             *sx = ((X - 2) % 6 + 6) % 6, *sy = ((Y - 1) % 4 + 4) % 4;
             return true;
         },
         0x0000FF},
    };
    Room_SetCurrent(&room, -1);
    for (const Case& c : cases) {
        std::vector<RValue> args = {Num(source)};
        for (double a : c.args) args.push_back(Num(a));
        const DrawCaseName name{std::string(c.name) + " " + testing::PrintToString(c.args)};
        const std::vector<Rgba> got = DrawInto([&] { CallArgs(c.name, args); });
        EXPECT_EQ(RaisedError(), "") << name.text;
        EXPECT_EQ(Mismatches(got, c.source, c.tint, name), 0) << name.text;
    }
    Room_SetCurrent(nullptr, -1);
}

// ---- errors ----

TEST_F(DrawSpriteTest, MissingSpritesAndSurfacesRaiseTheirTextsOnceAndDrawNothing) {
    const int32_t freed = GR_Surface_Create(4, 4, -1, eSurface_RGBA8);
    ASSERT_GE(freed, 0);
    GR_Surface_Free(freed, false);
    ASSERT_FALSE(GR_Surface_Exists(freed));
    CRoom room;
    room.width = W;
    room.height = H;
    Room_SetCurrent(&room, -1);
    const RValue m = S(kMissing), f = Num(freed), z = Num(0), one = Num(1), white = Num(kWhite);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* error;
    };
    const Case cases[] = {
        {"draw_sprite", {m, z, z, z}, kNoSprite},
        {"draw_sprite_ext", {m, z, z, z, one, one, z, white, one}, kNoSprite},
        {"draw_sprite_general", {m, z, z, z, one, one, z, z, one, one, z, white, white, white, white, one}, kNoSprite},
        {"draw_sprite_part", {m, z, z, z, one, one, z, z}, kNoSprite},
        {"draw_sprite_part_ext", {m, z, z, z, one, one, z, z, one, one, white, one}, kNoSprite},
        {"draw_sprite_pos", {m, z, z, z, one, z, one, one, one, z, one}, kNoSprite},
        {"draw_sprite_stretched", {m, z, z, z, one, one}, kNoSprite},
        {"draw_sprite_stretched_ext", {m, z, z, z, one, one, white, one}, kNoSprite},
        {"draw_sprite_tiled", {m, z, z, z}, kNoSprite},
        {"draw_sprite_tiled_ext", {m, z, z, z, one, one, white, one}, kNoSprite},
        // self (null here) has no sprite.
        {"draw_self", {}, kNoSprite},
        {"draw_surface", {f, z, z}, kNoSurface},
        {"draw_surface_ext", {f, z, z, one, one, z, white, one}, kNoSurface},
        {"draw_surface_stretched", {f, z, z, one, one}, kNoSurface},
        {"draw_surface_stretched_ext", {f, z, z, one, one, white, one}, kNoSurface},
        {"draw_surface_part", {f, z, z, one, one, z, z}, kNoSurface},
        {"draw_surface_part_ext", {f, z, z, one, one, z, z, one, one, white, one}, kNoSurface},
        {"draw_surface_general", {f, z, z, one, one, z, z, one, one, z, white, white, white, white, one}, kNoSurface},
        {"draw_surface_tiled", {f, z, z}, kNoSurface},
        {"draw_surface_tiled_ext", {f, z, z, one, one, white, one}, kNoSurface},
    };
    for (const Case& c : cases) {
        const std::vector<Rgba> got = DrawInto([&] { CallArgs(c.name, c.args); });
        EXPECT_EQ(RaisedError(), c.error) << c.name;
        EXPECT_EQ(Mismatches(got, [](int, int, int*, int*) { return false; }, 0xFFFFFF, {c.name}), 0) << c.name;
    }
    Room_SetCurrent(nullptr, -1);

    // A self whose sprite_index names nothing.
    CInstance self;
    self.sprite_index = kMissing;
    CallAs(&self, "draw_self", {});
    EXPECT_EQ(RaisedError(), kNoSprite);
    errorsBefore = Error_RaisedCount();
    Draw_Self(&self);
    EXPECT_EQ(RaisedError(), kNoSprite);

    // The direct entries check only the record and name the index.
    const std::string unable = "Unable to render sprite 99\n";
    errorsBefore = Error_RaisedCount();
    Draw_Sprite(&self, kMissing, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(RaisedError(), unable);
    errorsBefore = Error_RaisedCount();
    Draw_SpriteExt(&self, kMissing, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
    EXPECT_EQ(RaisedError(), unable);
    errorsBefore = Error_RaisedCount();
    Draw_SpritePart(&self, kMissing, 0, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(RaisedError(), unable);
}

// The part, general and pos forms refuse vector and skeleton sprites; the
// stretched and tiled forms report skeleton sprites and go on, and take
// vector sprites without a word.
TEST_F(DrawSpriteTest, FormsThatNeedBitmapFramesNameTheKindTheyRefuse) {
    CRoom room;
    room.width = W;
    room.height = H;
    Room_SetCurrent(&room, -1);
    const RValue s = S(sprite), z = Num(0), one = Num(1), white = Num(kWhite);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        bool vectorRefused;
    };
    const Case cases[] = {
        {"draw_sprite_general", {s, z, z, z, one, one, z, z, one, one, z, white, white, white, white, one}, true},
        {"draw_sprite_part", {s, z, z, z, one, one, z, z}, true},
        {"draw_sprite_part_ext", {s, z, z, z, one, one, z, z, one, one, white, one}, true},
        {"draw_sprite_pos", {s, z, z, z, one, z, one, one, one, z, one}, true},
        {"draw_sprite_stretched", {s, z, z, z, one, one}, false},
        {"draw_sprite_stretched_ext", {s, z, z, z, one, one, white, one}, false},
        {"draw_sprite_tiled", {s, z, z, z}, false},
        {"draw_sprite_tiled_ext", {s, z, z, z, one, one, white, one}, false},
    };
    CSprite* sp = Sprite_Get(sprite);
    for (const Case& c : cases) {
        sp->type = SPRITE_VECTOR;
        CallArgs(c.name, c.args);
        EXPECT_EQ(RaisedError(),
                  c.vectorRefused ? std::string(c.name) + ": not supported for vector sprites" : std::string())
            << c.name;
        sp->type = SPRITE_SKELETON;
        CallArgs(c.name, c.args);
        EXPECT_EQ(RaisedError(), std::string(c.name) + ": not supported for skeleton based sprites") << c.name;
    }
    sp->type = SPRITE_BITMAP;
    Room_SetCurrent(nullptr, -1);
}

// ---- registration ----

TEST_F(DrawSpriteTest, BuiltinsAreRegisteredInOrderWithTheirCountsAndShortCallsDrawNothing) {
    const std::vector<std::pair<const char*, int>> table = {
        {"draw_self", 0},
        {"draw_sprite", 4},
        {"draw_sprite_ext", 9},
        {"draw_sprite_general", 16},
        {"draw_sprite_part", 8},
        {"draw_sprite_part_ext", 12},
        {"draw_sprite_pos", 11},
        {"draw_sprite_stretched", 6},
        {"draw_sprite_stretched_ext", 8},
        {"draw_sprite_tiled", 4},
        {"draw_sprite_tiled_ext", 8},
        {"draw_text", 3},
        {"draw_text_ext", 5},
        {"draw_text_transformed", 6},
        {"draw_text_ext_transformed", 8},
        {"draw_text_color", 8},
        {"draw_text_colour", 8},
        {"draw_text_ext_color", 10},
        {"draw_text_ext_colour", 10},
        {"draw_text_transformed_color", 11},
        {"draw_text_transformed_colour", 11},
        {"draw_text_ext_transformed_color", 13},
        {"draw_text_ext_transformed_colour", 13},
        {"draw_surface", 3},
        {"draw_surface_ext", 8},
        {"draw_surface_stretched", 5},
        {"draw_surface_stretched_ext", 7},
        {"draw_surface_part", 7},
        {"draw_surface_part_ext", 11},
        {"draw_surface_general", 15},
        {"draw_surface_tiled", 3},
        {"draw_surface_tiled_ext", 7},
    };
    EXPECT_EQ(Function_GetCount(), static_cast<int>(table.size()));
    BuiltinHandler previous = nullptr;
    for (size_t i = 0; i < table.size(); ++i) {
        const auto& [name, count] = table[i];
        int id = -1;
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        EXPECT_EQ(id, static_cast<int>(i)) << name;
        BuiltinFunction* entry = nullptr;
        BuiltinHandler handler = nullptr;
        int argc = -2;
        Function_GetInfo(id, &entry, &handler, &argc);
        EXPECT_EQ(argc, count) << name;
        // The colour form shares the color form's handler.
        const std::string n = name;
        if (n.size() > 6 && n.compare(n.size() - 6, 6, "colour") == 0) {
            EXPECT_EQ(handler, previous) << name;
        }
        previous = handler;
    }

    // A call with one argument too few draws nothing: the missing argument
    // is never read.
    CRoom room;
    room.width = W;
    room.height = H;
    Room_SetCurrent(&room, -1);
    CInstance self;
    self.sprite_index = sprite;
    for (const auto& entry : table) {
        const char* name = entry.first;
        const int count = entry.second;
        if (count == 0) continue;
        std::vector<RValue> args = {S(sprite)};
        while (static_cast<int>(args.size()) < count - 1) args.push_back(Num(1));
        if (count == 1) args.clear();
        const std::vector<Rgba> got = DrawInto([&] { CallAs(&self, name, args); });
        EXPECT_EQ(Mismatches(got, [](int, int, int*, int*) { return false; }, 0xFFFFFF, {name}), 0) << name;
    }
    Room_SetCurrent(nullptr, -1);
}

}  // namespace

}  // namespace DrawSprite_test
