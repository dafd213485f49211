/*
 * Provides the script builtins that draw sprites, text and surfaces, plus direct C++ entry points
 * for some of the sprite draws. A builtin checks its argument count, converts the RValue array,
 * resolves a default sub-image where it has one, looks up the sprite or surface, and hands over to
 * CSprite, GR_Text or GR_Surface. Plain and ext forms mostly share a helper that takes a flag. The
 * global Draw_SkeletonInstance is set around draw_self and the extended sprite draw to tell the
 * sprite code which instance poses a skeleton. InitDrawSpriteFunctions binds the names.
 */
#include "functions/Function/Function_DrawSprite.h"

#include <cmath>
#include <cstdint>

#include "core/Code_Main.h"
#include "core/Fetch.h"
#include "core/ObjectBase.h"
#include "graphics/DrawState.h"
#include "graphics/device/Surface.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/text/Font.h"
#include "graphics/text/Text.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "world/Instance.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

// The two fixed messages go through Error_RaiseText. The one with %d is a format and needs
// Error_Raise with the sprite index.
constexpr const char* kNoSprite = "Trying to draw non-existing sprite.";
constexpr const char* kUnableToRender = "Unable to render sprite %d\n";
constexpr const char* kNoSurface = "Trying to use non-existing surface.";
// The colour used by the plain forms, which take none from the script.
constexpr uint32_t kWhite = 0xFFFFFFu;

// Self as an instance: null for no self and for a struct running a method.
CInstance* AsInstance(CInstance* self) {
    // The null test has to come before objectKind is read.
    return self != nullptr && self->objectKind == OBJECT_KIND_INSTANCE ? self : nullptr;
}

// Self's image index (0 when self is no instance), fraction kept.
float SelfImageIndex(CInstance* self) {
    CInstance* inst = AsInstance(self);
    return inst != nullptr ? inst->GetImageIndex() : 0.0f;
}

// A whole number as a frame index; NaN and values beyond the int range
// become 0 and the range's ends.
int32_t FrameOf(double whole) {
    // NaN is tested first because it fails both comparisons below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(whole)) return 0;
    // The limits are compared as doubles before the cast, since casting a value outside the int
    // range is undefined.
    if (whole <= -2147483648.0) return INT32_MIN;
    if (whole >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(whole);
}

// The float sub-image of draw_sprite and draw_sprite_ext: -1 (within
// 0.00001) stands for self's image index.
float DefaultSubimage(float subimg, CInstance* self) {
    // The tolerance absorbs float rounding: -0.999995 still counts as -1. Other negative values,
    // such as -1.5, pass through unchanged, and self's index keeps its fraction.
    if (std::fabs(static_cast<double>(subimg) + 1.0) < 0.00001) return SelfImageIndex(self);
    return subimg;
}

// The integer sub-image of the part, general, stretched and tiled forms:
// exactly -1 stands for floor(self's image index).
int32_t DefaultFrame(int32_t subimg, CInstance* self) {
    if (subimg != -1) return subimg;
    // Floor and truncation differ below zero: an image index of -0.5 gives frame -1 here but 0 in
    // EntryFrame. For 3.7 both give 3.
    return FrameOf(std::floor(static_cast<double>(SelfImageIndex(self))));
}

// The entry points' rule: any negative sub-image is self's image index
// truncated toward zero.
int32_t EntryFrame(int32_t subimg, CInstance* self) {
    // Wider than DefaultFrame: -2 also selects self's image index here, whereas DefaultFrame
    // passes it on.
    if (subimg >= 0) return subimg;
    return FrameOf(std::trunc(static_cast<double>(SelfImageIndex(self))));
}

// The two checks of the builtins that name a sprite: it must exist, then
// its record must be there. Null after raising.
CSprite* CheckedSprite(int32_t index) {
    // The two failures raise different messages. After either one the caller gets null and must
    // not draw.
    if (!Sprite_Exists(index)) {
        Error_RaiseText(kNoSprite);
        return nullptr;
    }
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) Error_Raise(kUnableToRender, index);
    return sprite;
}

// The entry points check only the record.
CSprite* EntrySprite(int32_t index) {
    // A null record is the one failure noticed here; Sprite_Exists is not consulted, so the
    // message is the one with the index.
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) Error_Raise(kUnableToRender, index);
    return sprite;
}

// The forms that draw only bitmap frames refuse the other kinds by name.
bool RefusesKind(const CSprite* sprite, const char* name) {
    // True means the error has been raised and the caller has to return without drawing. The
    // sprite must not be null.
    if (sprite->type == SPRITE_VECTOR) {
        Error_Raise("%s: not supported for vector sprites", name);
        return true;
    }
    if (sprite->type == SPRITE_SKELETON) {
        Error_Raise("%s: not supported for skeleton based sprites", name);
        return true;
    }
    return false;
}

// The stretched and tiled forms report a skeleton sprite and draw on.
void ReportSkeleton(const CSprite* sprite, const char* name) {
    // Returns nothing on purpose: callers carry on to the draw. Vector sprites pass without a
    // report.
    if (sprite->type == SPRITE_SKELETON) Error_Raise("%s: not supported for skeleton based sprites", name);
}

// Puts the skeleton instance back when the draw ends, also when it throws.
class SkeletonInstanceScope {
public:
    // The old value is saved in the initialiser list, before the body overwrites the global.
    // Nested scopes therefore unwind to the outer instance.
    explicit SkeletonInstanceScope(CInstance* instance) : m_saved(Draw_SkeletonInstance) {
        Draw_SkeletonInstance = instance;
    }
    ~SkeletonInstanceScope() { Draw_SkeletonInstance = m_saved; }
    // A copy would restore the global a second time, possibly after another scope had set it.
    SkeletonInstanceScope(const SkeletonInstanceScope&) = delete;
    SkeletonInstanceScope& operator=(const SkeletonInstanceScope&) = delete;

private:
    // The instance to put back, possibly null; it is not owned.
    CInstance* m_saved;
};

// The extended draw of the builtin and of the entry point once the sprite is
// known: self poses a skeleton only when the sprite is its own.
void DrawExtAs(CInstance* self, int32_t index, CSprite* sprite, float subimg, float x, float y, float xscale,
               float yscale, float rot, uint32_t colour, float alpha) {
    CInstance* inst = AsInstance(self);
    // When the sprite is not self's own, null is installed rather than leaving the global alone,
    // so an instance set by an outer draw cannot pose this sprite. The scope is a named local and
    // so lasts until Draw has returned.
    SkeletonInstanceScope scope(inst != nullptr && inst->sprite_index == index ? inst : nullptr);
    sprite->Draw(subimg, x, y, xscale, yscale, rot, colour, alpha);
}

// Shared by the draw_self builtin and Draw_Self. A self that is no instance and an instance
// without a sprite record end in the same error.
void DrawSelf(CInstance* self) {
    CInstance* inst = AsInstance(self);
    CSprite* sprite = inst != nullptr ? Sprite_Get(inst->sprite_index) : nullptr;
    if (sprite == nullptr) {
        Error_RaiseText(kNoSprite);
        return;
    }
    Draw_SkeletonInstance = inst;
    // The destructor runs on a normal return and on a throw, so the instance pointer does not
    // outlive the draw. It leaves null, not the previous value as SkeletonInstanceScope does.
    struct Clear {
        ~Clear() { Draw_SkeletonInstance = nullptr; }
    } clear;
    // The image index goes in with its fraction, and position, scale, angle, blend and alpha come
    // from the instance.
    sprite->Draw(inst->GetImageIndex(), inst->x, inst->y, inst->image_xscale, inst->image_yscale, inst->image_angle,
                 inst->image_blend, inst->image_alpha);
}

// The tiled forms cover the current room; false (nothing to draw, no error)
// without one.
bool RoomArea(float* width, float* height) {
    // Without a room the two outputs are left as the caller set them.
    const CRoom* room = Room_GetCurrent();
    if (room == nullptr) return false;
    *width = static_cast<float>(room->width);
    *height = static_cast<float>(room->height);
    return true;
}

// Script colours are 0xBBGGRR; the tiling back end of surfaces takes 0xRRGGBB.
uint32_t SwapRedBlue(uint32_t colour) {
    // Green and the top byte stay in place while the low and third bytes trade places: 0x112233
    // becomes 0x332211. Applying it twice gives the original colour back.
    return (colour & 0xFF00FF00u) | (colour >> 16 & 0xFFu) | (colour & 0xFFu) << 16;
}

// ---- sprites ----
//
// A call with fewer arguments than a builtin reads draws nothing.

void F_DrawSelf(RValue&, CInstance* self, CInstance*, int, RValue*) { DrawSelf(self); }

// Position is the only placement here; scale, angle, colour and alpha are left to DrawSimple.
void F_DrawSprite(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 4) return;
    const int32_t index = ZVGI32(args, 0);
    const float subimg = DefaultSubimage(ZVGF(args, 1), self);
    const float x = ZVGF(args, 2), y = ZVGF(args, 3);
    if (CSprite* sprite = CheckedSprite(index)) sprite->DrawSimple(subimg, x, y);
}

// The sprite index travels on to DrawExtAs next to the record, because it is compared with self's
// sprite_index there. The colour is passed with all 32 bits, unlike in Draw_SpriteExt, which masks
// it.
void F_DrawSpriteExt(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 9) return;
    const int32_t index = ZVGI32(args, 0);
    const float subimg = DefaultSubimage(ZVGF(args, 1), self);
    const float x = ZVGF(args, 2), y = ZVGF(args, 3);
    const float xscale = ZVGF(args, 4), yscale = ZVGF(args, 5), rot = ZVGF(args, 6);
    const uint32_t colour = static_cast<uint32_t>(ZVGI32(args, 7));
    const float alpha = ZVGF(args, 8);
    if (CSprite* sprite = CheckedSprite(index))
        DrawExtAs(self, index, sprite, subimg, x, y, xscale, yscale, rot, colour, alpha);
}

// Takes the frame, a source rectangle (arguments 2 to 5), the placement (6 to 10), four colours
// (11 to 14) and alpha (15), which makes the 16 arguments required.
void F_DrawSpriteGeneral(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 16) return;
    const int32_t index = ZVGI32(args, 0);
    const int32_t frame = DefaultFrame(ZVGI32(args, 1), self);
    const float left = ZVGF(args, 2), top = ZVGF(args, 3), w = ZVGF(args, 4), h = ZVGF(args, 5);
    const float x = ZVGF(args, 6), y = ZVGF(args, 7), xscale = ZVGF(args, 8), yscale = ZVGF(args, 9);
    const float rot = ZVGF(args, 10);
    const uint32_t c1 = static_cast<uint32_t>(ZVGI32(args, 11)), c2 = static_cast<uint32_t>(ZVGI32(args, 12));
    const uint32_t c3 = static_cast<uint32_t>(ZVGI32(args, 13)), c4 = static_cast<uint32_t>(ZVGI32(args, 14));
    const float alpha = ZVGF(args, 15);
    if (!Sprite_Exists(index)) {
        Error_RaiseText(kNoSprite);
        return;
    }
    CSprite* sprite = Sprite_Get(index);
    // The null test comes first because RefusesKind reads the sprite's type. A sprite that exists
    // but has no record draws nothing and raises nothing here.
    if (sprite == nullptr || RefusesKind(sprite, "draw_sprite_general")) return;
    sprite->DrawGeneral(frame, left, top, w, h, x, y, xscale, yscale, rot, c1, c2, c3, c4, alpha);
}

// The trailing scale, colour and alpha of an ext form, read from argument
// `at` on; the plain forms draw unscaled and white at the draw alpha.
struct ScaleColourAlpha {
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = kWhite;
    // Only a starting value: both paths of ReadScaleColourAlpha overwrite it.
    float alpha = 0.0f;
};
// The ext form reads four arguments in a row, so the caller must have checked for at least at + 4.
// With at = 8, arguments 8 to 11 are read and 12 are needed. The plain form does not touch args.
ScaleColourAlpha ReadScaleColourAlpha(RValue* args, int at, bool ext) {
    ScaleColourAlpha r;
    if (!ext) {
        // The draw alpha is fetched at the time of the call, so it follows the current draw state.
        r.alpha = Draw_GetAlpha();
        return r;
    }
    r.xscale = ZVGF(args, at);
    r.yscale = ZVGF(args, at + 1);
    r.colour = static_cast<uint32_t>(ZVGI32(args, at + 2));
    r.alpha = ZVGF(args, at + 3);
    return r;
}

// draw_sprite_part and its ext form.
void DrawSpritePart(CInstance* self, RValue* args, bool ext) {
    // Picked up front so that a refusal names the form the script called. The argument count is
    // checked by the two wrappers, not here.
    const char* name = ext ? "draw_sprite_part_ext" : "draw_sprite_part";
    const int32_t index = ZVGI32(args, 0);
    const int32_t frame = DefaultFrame(ZVGI32(args, 1), self);
    const float left = ZVGF(args, 2), top = ZVGF(args, 3), w = ZVGF(args, 4), h = ZVGF(args, 5);
    const float x = ZVGF(args, 6), y = ZVGF(args, 7);
    // The plain form has just 8 arguments, numbered 0 to 7; index 8 is reached only when ext is
    // set.
    const ScaleColourAlpha sca = ReadScaleColourAlpha(args, 8, ext);
    if (!Sprite_Exists(index)) {
        Error_RaiseText(kNoSprite);
        return;
    }
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr || RefusesKind(sprite, name)) return;
    sprite->DrawPart(frame, left, top, w, h, x, y, sca.xscale, sca.yscale, sca.colour, sca.alpha);
}

void F_DrawSpritePart(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 8) return;
    DrawSpritePart(self, args, false);
}

// Eight shared arguments plus xscale, yscale, colour and alpha make 12.
void F_DrawSpritePartExt(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 12) return;
    DrawSpritePart(self, args, true);
}

// Index, frame, eight coordinates and alpha make 11 arguments. Self is not used, so a sub-image of
// -1 goes to the sprite unchanged.
void F_DrawSpritePos(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 11) return;
    const int32_t index = ZVGI32(args, 0);
    const int32_t frame = ZVGI32(args, 1);  // no default sub-image here
    float p[8];
    for (int i = 0; i < 8; ++i) p[i] = ZVGF(args, 2 + i);
    const float alpha = ZVGF(args, 10);
    CSprite* sprite = Sprite_Get(index);
    // A missing record gives the non-existing sprite message here, without a separate
    // Sprite_Exists test.
    if (sprite == nullptr) {
        Error_RaiseText(kNoSprite);
        return;
    }
    if (RefusesKind(sprite, "draw_sprite_pos")) return;
    sprite->DrawPos(frame, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], alpha);
}

// draw_sprite_stretched and its ext form.
void DrawSpriteStretched(CInstance* self, RValue* args, bool ext) {
    const int32_t index = ZVGI32(args, 0);
    const int32_t frame = DefaultFrame(ZVGI32(args, 1), self);
    const float x = ZVGF(args, 2), y = ZVGF(args, 3), w = ZVGF(args, 4), h = ZVGF(args, 5);
    // ReadScaleColourAlpha does not fit this form: the width and height replace the scales, so
    // colour and alpha follow directly at 6 and 7.
    const uint32_t colour = ext ? static_cast<uint32_t>(ZVGI32(args, 6)) : kWhite;
    const float alpha = ext ? ZVGF(args, 7) : Draw_GetAlpha();
    CSprite* sprite = CheckedSprite(index);
    if (sprite == nullptr) return;
    // Raised before the draw, which still follows if the raise returns.
    ReportSkeleton(sprite, ext ? "draw_sprite_stretched_ext" : "draw_sprite_stretched");
    sprite->DrawStretched(frame, x, y, w, h, colour, alpha);
}

void F_DrawSpriteStretched(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 6) return;
    DrawSpriteStretched(self, args, false);
}

void F_DrawSpriteStretchedExt(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 8) return;
    DrawSpriteStretched(self, args, true);
}

// draw_sprite_tiled and its ext form: tiled both ways over the room.
void DrawSpriteTiled(CInstance* self, RValue* args, bool ext) {
    float roomW = 0.0f, roomH = 0.0f;
    // Tested before the sprite is looked up, so without a room even a missing sprite raises no
    // error.
    if (!RoomArea(&roomW, &roomH)) return;
    const int32_t index = ZVGI32(args, 0);
    const int32_t frame = DefaultFrame(ZVGI32(args, 1), self);
    const float x = ZVGF(args, 2), y = ZVGF(args, 3);
    // The ext values start at argument 4 and end at 7, which is why the ext wrapper asks for 8
    // arguments.
    const ScaleColourAlpha sca = ReadScaleColourAlpha(args, 4, ext);
    CSprite* sprite = CheckedSprite(index);
    if (sprite == nullptr) return;
    ReportSkeleton(sprite, ext ? "draw_sprite_tiled_ext" : "draw_sprite_tiled");
    // The two true flags tile horizontally and vertically; the area runs from 0, 0 to the room's
    // width and height.
    sprite->DrawTiled(frame, x, y, sca.xscale, sca.yscale, true, true, 0.0f, 0.0f, roomW, roomH, sca.colour, sca.alpha);
}

void F_DrawSpriteTiled(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 4) return;
    DrawSpriteTiled(self, args, false);
}

void F_DrawSpriteTiledExt(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 8) return;
    DrawSpriteTiled(self, args, true);
}

// ---- text ----

// The argument layout of a draw_text form: x, y, text, then [sep, w],
// then [xscale, yscale, angle], then [c1, c2, c3, c4, alpha].
struct TextForm {
    // Each flag adds one optional group of arguments, and the groups keep this order whichever of
    // them are present.
    bool ext, transformed, colour;
};

void DrawTextForm(int argc, RValue* args, TextForm form) {
    // The three fixed arguments plus the size of each group present. With all three flags that is
    // 3 + 2 + 3 + 5 = 13, the count registered for draw_text_ext_transformed_colour.
    const int needed = 3 + (form.ext ? 2 : 0) + (form.transformed ? 3 : 0) + (form.colour ? 5 : 0);
    if (argc < needed) return;
    const float x = ZVGF(args, 0), y = ZVGF(args, 1);
    const char* text = ZVGS(args, 2);
    // Running position in args. It moves only past groups that are present, so the blocks below
    // must stay in argument order.
    int i = 3;
    // Passed on as -1 by the forms without a separation and a width.
    int32_t sep = -1, width = -1;
    if (form.ext) {
        sep = ZVGI32(args, i++);
        width = ZVGI32(args, i++);
    }
    float xscale = 1.0f, yscale = 1.0f, angle = 0.0f;
    if (form.transformed) {
        xscale = ZVGF(args, i++);
        yscale = ZVGF(args, i++);
        angle = ZVGF(args, i++);
    }
    if (!form.colour) {
        if (form.transformed)
            GR_Text_DrawTransformed(x, y, text, sep, width, xscale, yscale, angle);
        else
            GR_Text_Draw(x, y, text, sep, width);
        return;
    }
    uint32_t c[4];
    // Reads the four colours and leaves i on the alpha. For draw_text_colour the colours are
    // arguments 3 to 6 and alpha is 7.
    for (uint32_t& corner : c) corner = static_cast<uint32_t>(ZVGI32(args, i++));
    const float alpha = ZVGF(args, i);
    if (form.transformed)
        GR_Text_DrawTransformedColour(x, y, text, sep, width, xscale, yscale, angle, c[0], c[1], c[2], c[3], alpha);
    else
        GR_Text_DrawColour(x, y, text, sep, width, c[0], c[1], c[2], c[3], alpha);
}

// The flags are fixed when the builtin is registered, so each combination becomes its own handler
// with the plain function signature that Function_Add takes.
template <bool Ext, bool Transformed, bool Colour>
void F_DrawText(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    DrawTextForm(argc, args, TextForm{Ext, Transformed, Colour});
}

// ---- surfaces ----

// False (after raising) when the id names no live surface.
bool LiveSurface(int32_t id) {
    // Raises at most once and leaves it to the caller to skip the draw.
    if (GR_Surface_Exists(id)) return true;
    Error_RaiseText(kNoSurface);
    return false;
}

void F_DrawSurface(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 3) return;
    const int32_t id = ZVGI32(args, 0);
    const float x = ZVGF(args, 1), y = ZVGF(args, 2);
    if (LiveSurface(id)) GR_Surface_DrawSimple(id, x, y);
}

// Surfaces have no sub-image, so the arguments after the id sit one place lower than in
// draw_sprite_ext: x is argument 1, not 2.
void F_DrawSurfaceExt(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 8) return;
    const int32_t id = ZVGI32(args, 0);
    const float x = ZVGF(args, 1), y = ZVGF(args, 2), xscale = ZVGF(args, 3), yscale = ZVGF(args, 4);
    const float rot = ZVGF(args, 5);
    const uint32_t colour = static_cast<uint32_t>(ZVGI32(args, 6));
    const float alpha = ZVGF(args, 7);
    if (LiveSurface(id)) GR_Surface_DrawExt(id, x, y, xscale, yscale, rot, colour, alpha);
}

// The wrappers have already checked for 5 or 7 arguments; colour and alpha at 5 and 6 are read
// only for the ext form.
void DrawSurfaceStretched(RValue* args, bool ext) {
    const int32_t id = ZVGI32(args, 0);
    const float x = ZVGF(args, 1), y = ZVGF(args, 2), w = ZVGF(args, 3), h = ZVGF(args, 4);
    const uint32_t colour = ext ? static_cast<uint32_t>(ZVGI32(args, 5)) : kWhite;
    const float alpha = ext ? ZVGF(args, 6) : Draw_GetAlpha();
    if (LiveSurface(id)) GR_Surface_DrawStretched(id, x, y, w, h, colour, alpha);
}

void F_DrawSurfaceStretched(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 5) return;
    DrawSurfaceStretched(args, false);
}

void F_DrawSurfaceStretchedExt(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 7) return;
    DrawSurfaceStretched(args, true);
}

// The part forms learn of a missing surface from the back end, which raises.
void DrawSurfacePart(RValue* args, bool ext) {
    const int32_t id = ZVGI32(args, 0);
    const float left = ZVGF(args, 1), top = ZVGF(args, 2), w = ZVGF(args, 3), h = ZVGF(args, 4);
    const float x = ZVGF(args, 5), y = ZVGF(args, 6);
    // Scale, colour and alpha sit at 7 to 10, hence the minimum of 11 arguments in the ext
    // wrapper.
    const ScaleColourAlpha sca = ReadScaleColourAlpha(args, 7, ext);
    GR_Surface_DrawPart(id, left, top, w, h, x, y, sca.xscale, sca.yscale, sca.colour, sca.alpha);
}

void F_DrawSurfacePart(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 7) return;
    DrawSurfacePart(args, false);
}

void F_DrawSurfacePartExt(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 11) return;
    DrawSurfacePart(args, true);
}

// The same layout as draw_sprite_general without the frame, so 15 arguments instead of 16 and each
// later index one lower.
void F_DrawSurfaceGeneral(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 15) return;
    const int32_t id = ZVGI32(args, 0);
    const float left = ZVGF(args, 1), top = ZVGF(args, 2), w = ZVGF(args, 3), h = ZVGF(args, 4);
    const float x = ZVGF(args, 5), y = ZVGF(args, 6), xscale = ZVGF(args, 7), yscale = ZVGF(args, 8);
    const float rot = ZVGF(args, 9);  // degrees; the back end turns them into radians
    const uint32_t c1 = static_cast<uint32_t>(ZVGI32(args, 10)), c2 = static_cast<uint32_t>(ZVGI32(args, 11));
    const uint32_t c3 = static_cast<uint32_t>(ZVGI32(args, 12)), c4 = static_cast<uint32_t>(ZVGI32(args, 13));
    const float alpha = ZVGF(args, 14);
    if (LiveSurface(id)) GR_Surface_DrawGeneral(id, left, top, w, h, x, y, xscale, yscale, rot, c1, c2, c3, c4, alpha);
}

// draw_surface_tiled and its ext form: tiled both ways over the room. The
// colour is exchanged into the tiling back end's order so that it tints as
// it does everywhere else.
void DrawSurfaceTiled(RValue* args, bool ext) {
    float roomW = 0.0f, roomH = 0.0f;
    // As with tiled sprites, having no room ends the call before the surface is checked, so no
    // error is raised.
    if (!RoomArea(&roomW, &roomH)) return;
    const int32_t id = ZVGI32(args, 0);
    const float x = ZVGF(args, 1), y = ZVGF(args, 2);
    const ScaleColourAlpha sca = ReadScaleColourAlpha(args, 3, ext);
    // Only this call exchanges red and blue; the other surface draws take the script's colour
    // order. White is the same in both orders, so the plain form is unaffected.
    if (LiveSurface(id))
        GR_Surface_DrawTiled(id, x, y, sca.xscale, sca.yscale, true, true, 0.0f, 0.0f, roomW, roomH,
                             SwapRedBlue(sca.colour), sca.alpha);
}

void F_DrawSurfaceTiled(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 3) return;
    DrawSurfaceTiled(args, false);
}

void F_DrawSurfaceTiledExt(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 7) return;
    DrawSurfaceTiled(args, true);
}

}  // namespace

// The counts given here repeat the minimum that each handler tests itself, so a changed argument
// list has to be updated in both places.
void InitDrawSpriteFunctions() {
    Function_Add("draw_self", F_DrawSelf, 0, 0);
    Function_Add("draw_sprite", F_DrawSprite, 4, 0);
    Function_Add("draw_sprite_ext", F_DrawSpriteExt, 9, 0);
    Function_Add("draw_sprite_general", F_DrawSpriteGeneral, 16, 0);
    Function_Add("draw_sprite_part", F_DrawSpritePart, 8, 0);
    Function_Add("draw_sprite_part_ext", F_DrawSpritePartExt, 12, 0);
    Function_Add("draw_sprite_pos", F_DrawSpritePos, 11, 0);
    Function_Add("draw_sprite_stretched", F_DrawSpriteStretched, 6, 0);
    Function_Add("draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8, 0);
    Function_Add("draw_sprite_tiled", F_DrawSpriteTiled, 4, 0);
    Function_Add("draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8, 0);

    // The template flags stand for ext, transformed and colour, in that order, and together they
    // determine the argument count on the same line.
    Function_Add("draw_text", F_DrawText<false, false, false>, 3, 0);
    Function_Add("draw_text_ext", F_DrawText<true, false, false>, 5, 0);
    Function_Add("draw_text_transformed", F_DrawText<false, true, false>, 6, 0);
    Function_Add("draw_text_ext_transformed", F_DrawText<true, true, false>, 8, 0);
    // The color and colour spellings are registered with the same handler, so the two names behave
    // alike.
    Function_Add("draw_text_color", F_DrawText<false, false, true>, 8, 0);
    Function_Add("draw_text_colour", F_DrawText<false, false, true>, 8, 0);
    Function_Add("draw_text_ext_color", F_DrawText<true, false, true>, 10, 0);
    Function_Add("draw_text_ext_colour", F_DrawText<true, false, true>, 10, 0);
    Function_Add("draw_text_transformed_color", F_DrawText<false, true, true>, 11, 0);
    Function_Add("draw_text_transformed_colour", F_DrawText<false, true, true>, 11, 0);
    Function_Add("draw_text_ext_transformed_color", F_DrawText<true, true, true>, 13, 0);
    Function_Add("draw_text_ext_transformed_colour", F_DrawText<true, true, true>, 13, 0);

    Function_Add("draw_surface", F_DrawSurface, 3, 0);
    Function_Add("draw_surface_ext", F_DrawSurfaceExt, 8, 0);
    Function_Add("draw_surface_stretched", F_DrawSurfaceStretched, 5, 0);
    Function_Add("draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7, 0);
    Function_Add("draw_surface_part", F_DrawSurfacePart, 7, 0);
    Function_Add("draw_surface_part_ext", F_DrawSurfacePartExt, 11, 0);
    Function_Add("draw_surface_general", F_DrawSurfaceGeneral, 15, 0);
    Function_Add("draw_surface_tiled", F_DrawSurfaceTiled, 3, 0);
    Function_Add("draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7, 0);
}

// ---- direct entries ----

void Draw_Self(CInstance* self) { DrawSelf(self); }

// Any negative sub-image means self's image index without its fraction: at 2.7 this draws frame 2,
// while the draw_sprite builtin given -1 passes on 2.7.
void Draw_Sprite(CInstance* self, int32_t sprite, float subimg, float x, float y) {
    if (subimg < 0.0f) subimg = static_cast<float>(EntryFrame(-1, self));
    if (CSprite* s = EntrySprite(sprite)) s->DrawSimple(subimg, x, y);
}

void Draw_SpriteExt(CInstance* self, int32_t sprite, float subimg, float x, float y, float xscale, float yscale,
                    float rot, uint32_t colour, float alpha) {
    // The -1 is just a trigger for EntryFrame's default, so the caller's actual negative value is
    // not used.
    if (subimg < 0.0f) subimg = static_cast<float>(EntryFrame(-1, self));
    // Shares DrawExtAs with the builtin, so the same rule decides whether self poses a skeleton.
    // The mask drops the top byte, leaving the 24 colour bits.
    if (CSprite* s = EntrySprite(sprite))
        DrawExtAs(self, sprite, s, subimg, x, y, xscale, yscale, rot, colour & 0xFFFFFFu, alpha);
}

void Draw_SpritePart(CInstance* self, int32_t sprite, int32_t subimg, float left, float top, float width,
                     float height, float x, float y) {
    // The sub-image is already an integer here, so EntryFrame takes it directly and replaces a
    // negative one.
    const int32_t frame = EntryFrame(subimg, self);
    if (CSprite* s = EntrySprite(sprite))
        s->DrawPart(frame, left, top, width, height, x, y, 1.0f, 1.0f, kWhite, Draw_GetAlpha());
}

void Draw_SetFont(int32_t font) { Font_SetCurrent(font); }

void Draw_SetHalign(int32_t halign) { GR_Text_SetHAlign(halign); }
