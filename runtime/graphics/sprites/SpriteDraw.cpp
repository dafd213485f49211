// Sprite drawing: frame choice and wrapping, the frustum cull, and dispatch
// by sprite type to the textured-quad routines. Main thread only.
#include <cmath>
#include <cstdint>

#include "core/Console.h"
#include "core/MathUtil.h"
#include "core/Timing.h"
#include "graphics/DrawState.h"
#include "graphics/device/Transforms.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/VectorSprite.h"
#include "graphics/sprites/SpriteDrawObserver.h"
#include "graphics/textures/TexturedQuad.h"
#include "graphics/textures/TextureTable.h"
#include "script/Error.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "world/Instance.h"
#include "world/Instance_SkeletonPose.h"

namespace {

SpriteDrawObserver g_drawObserver = nullptr;

// Tells the observer of a draw, when there is one.
void Observe(const CSprite* sprite, int frame, float x, float y, float xscale = 1.0f, float yscale = 1.0f,
             float angle = 0.0f) {
    if (g_drawObserver != nullptr) g_drawObserver(sprite, frame, x, y, xscale, yscale, angle);
}

constexpr float kDegToRad = 3.1415927f / 180.0f;
constexpr const char* kNineSliceRefusal =
    "This function can't be used to draw sprites that have nine-slice drawing enabled";

// index modulo count with a negative remainder moved up by count. index is
// already whole (floored or truncated); NaN and infinities give frame 0.
int WrapFrame(double index, int count) {
    if (!std::isfinite(index)) return 0;
    double f = std::fmod(index, static_cast<double>(count));
    if (f < 0.0) f += count;
    const int frame = static_cast<int>(f);
    return frame < count ? frame : 0;
}

// Where a frame's pixels come from: a texture-page entry, else a texture id
// of a run-time frame, else nothing.
struct FrameSource {
    TexturePageEntry* entry = nullptr;
    int texture = -1;
};

FrameSource SourceOf(const CSprite* sprite, int frame) {
    FrameSource s;
    if (sprite->frames != nullptr && sprite->frames[frame] != nullptr) {
        s.entry = sprite->frames[frame];
    } else if (sprite->textureIds != nullptr && frame < sprite->textureIdCount) {
        s.texture = sprite->textureIds[frame];
    }
    return s;
}

const char* NameOf(const CSprite* sprite) { return sprite->name != nullptr ? sprite->name : ""; }

// "Error attempting to draw sprite (n) name".
void ReportFailure(const CSprite* sprite, int n) {
    DebugConsole->Output("Error attempting to draw sprite (%d) %s\n", n, NameOf(sprite));
}

bool NineSliceOn(const CSprite* sprite) { return sprite->nineSlice != nullptr && sprite->nineSlice->enabled; }

// The frustum test of the culled draws: skipped for skeleton sprites and
// while culling is suspended.
bool PassesCull(const CSprite* sprite, float x, float y, float radius) {
    if (sprite->type == SPRITE_SKELETON || DrawRoom_CullSuspended) return true;
    return Frustum_SphereVisible(x, y, GR_GetDrawDepth(), radius);
}

// The frame of an integer-frame draw: nothing without frames, or for a
// negative frame of a sprite with a sequence; otherwise wrapped into range.
bool ChooseFrame(const CSprite* sprite, int* frame) {
    if (sprite->num_subimages <= 0) return false;
    if (sprite->sequence != nullptr && *frame < 0) return false;
    *frame = WrapFrame(*frame, sprite->num_subimages);
    return true;
}

// The draws that take only bitmap frames: vector and skeleton sprites draw
// nothing, enabled nine-slice data refuses with a script error.
bool BitmapFrameDrawable(const CSprite* sprite) {
    if (sprite->type == SPRITE_VECTOR || sprite->type == SPRITE_SKELETON) return false;
    if (NineSliceOn(sprite)) {
        Error_Raise("%s", kNineSliceRefusal);
        return false;
    }
    return true;
}

}  // namespace

void Sprite_SetDrawObserver(SpriteDrawObserver observer) { g_drawObserver = observer; }

bool Frustum_SphereVisible(float x, float y, float z, float radius) {
    const float* w = GR_GetMatrices().m[eMatrix_World];
    // The world matrix's largest axis scale grows the radius with it.
    float s2 = 0.0f;
    for (int c = 0; c < 3; ++c) {
        const float l2 = w[c] * w[c] + w[4 + c] * w[4 + c] + w[8 + c] * w[8 + c];
        if (l2 > s2) s2 = l2;
    }
    const float reach = -(std::sqrt(s2) * radius);
    const float wx = x * w[0] + y * w[4] + z * w[8] + w[12];
    const float wy = x * w[1] + y * w[5] + z * w[9] + w[13];
    const float wz = x * w[2] + y * w[6] + z * w[10] + w[14];
    const float (*planes)[4] = GR_GetFrustumPlanes();
    for (int i = 0; i < 6; ++i) {
        const float* p = planes[i];
        if (p[0] * wx + p[1] * wy + p[2] * wz + p[3] < reach) return false;
    }
    return true;
}

namespace {

// The transformed draw shared by Draw and DrawInstance once the frame is
// chosen: cull, dispatch by kind, then the frame's quad. A failed quad prints
// the message numbered entryMessage / textureMessage (0: the plain message).
void DrawTransformedFrame(CSprite* sprite, int frame, float x, float y, float xscale, float yscale, float angle,
                          uint32_t colour, float alpha, int entryMessage, int textureMessage) {
    Observe(sprite, frame, x, y, xscale, yscale, angle);
    const float radius =
        std::fmax(std::fabs(sprite->cullRadius * xscale), std::fabs(sprite->cullRadius * yscale));
    if (!PassesCull(sprite, x, y, radius)) return;
    if (sprite->type == SPRITE_VECTOR) {
        Sprite_DrawVector(sprite, frame, sprite->xoffset, sprite->yoffset, x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    if (NineSliceOn(sprite)) {
        sprite->nineSlice->Draw(x, y, sprite->width * xscale, sprite->height * yscale, angle, colour, alpha, frame,
                                sprite, false);
        return;
    }
    const FrameSource s = SourceOf(sprite, frame);
    const float radians = angle * kDegToRad;
    const float xo = static_cast<float>(sprite->xoffset), yo = static_cast<float>(sprite->yoffset);
    const bool drawn = s.entry != nullptr
                           ? GR_TexturePage_Draw(s.entry, xo, yo, x, y, xscale, yscale, radians, colour, alpha)
                           : GR_Texture_Draw(s.texture, xo, yo, x, y, xscale, yscale, radians, colour, alpha);
    if (drawn) return;
    const int message = s.entry != nullptr ? entryMessage : textureMessage;
    if (message == 0)
        DebugConsole->Output("Error attempting to draw sprite %s\n", NameOf(sprite));
    else
        ReportFailure(sprite, message);
}

// A skeleton sprite drawn for an instance: that instance is the one being
// drawn for the length of the call.
void DrawSkeletonFor(CSprite* sprite, CInstance* instance, float frame, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha) {
    if (sprite->skeleton == nullptr) return;
    Observe(sprite, 0, x, y, xscale, yscale, angle);
    CInstance* saved = Draw_SkeletonInstance;
    Draw_SkeletonInstance = instance;
    sprite->skeleton->Draw(frame, x, y, xscale, yscale, angle, colour, alpha);
    Draw_SkeletonInstance = saved;
}

}  // namespace

void CSprite::Draw(float subimage, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                   float alpha) {
    if (type == SPRITE_SKELETON) {
        if (skeleton == nullptr) return;
        // The frame within the drawn instance's animation, else within the
        // first animation at the sprite's own speed.
        CInstance* inst = Draw_SkeletonInstance;
        CSkeletonInstance* state = inst != nullptr ? inst->GetSkeletonAnimation() : nullptr;
        float frame = subimage;
        if (state != nullptr) {
            const float n = state->GetAnimationFrameCount(this, 0);
            if (n > 0) frame = Math_WrapFloat(subimage, n);
        } else if (skeleton->skeletonData != nullptr && !skeleton->skeletonData->animations.empty()) {
            const double speed = playbackSpeedType == 1 ? g_GameSpeedClock.GetFPS() : double(playbackSpeed);
            const float n = float(speed * skeleton->skeletonData->animations.front()->duration);
            if (n > 0) frame = Math_WrapFloat(subimage, n);
        }
        Observe(this, 0, x, y, xscale, yscale, angle);
        skeleton->Draw(frame, x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    if (num_subimages <= 0) return;
    if (sequence != nullptr && subimage < 0.0f) return;
    const int frame = WrapFrame(std::floor(static_cast<double>(subimage)), num_subimages);
    DrawTransformedFrame(this, frame, x, y, xscale, yscale, angle, colour, alpha, 0, 0);
}

void CSprite::DrawInstance(CInstance* instance) {
    if (instance == nullptr) return;
    if (type == SPRITE_SKELETON) {
        DrawSkeletonFor(this, instance, instance->image_index, instance->x, instance->y, instance->image_xscale,
                        instance->image_yscale, instance->image_angle, instance->image_blend, instance->image_alpha);
        return;
    }
    if (num_subimages <= 0) return;
    const int frame = WrapFrame(std::trunc(static_cast<double>(instance->image_index)), num_subimages);
    DrawTransformedFrame(this, frame, instance->x, instance->y, instance->image_xscale, instance->image_yscale,
                         instance->image_angle, instance->image_blend, instance->image_alpha, 3, 4);
}

namespace {

// The untransformed draw shared by DrawSimple and DrawInstanceSimple;
// messages (entry / texture id).
void DrawSimpleFrame(CSprite* sprite, int frame, float x, float y, int entryMessage, int textureMessage) {
    Observe(sprite, frame, x, y);
    if (!PassesCull(sprite, x, y, static_cast<float>(sprite->cullRadius))) return;
    if (sprite->type == SPRITE_VECTOR) {
        Sprite_DrawVector(sprite, frame, sprite->xoffset, sprite->yoffset, x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
        return;
    }
    if (NineSliceOn(sprite)) {
        sprite->nineSlice->Draw(x, y, static_cast<float>(sprite->width), static_cast<float>(sprite->height), 0.0f,
                                0xFFFFFFu, 1.0f, frame, sprite, false);
        return;
    }
    const FrameSource s = SourceOf(sprite, frame);
    const float dx = x - sprite->xoffset, dy = y - sprite->yoffset;
    if (s.entry != nullptr) {
        if (!GR_TexturePage_DrawSimple(s.entry, dx, dy)) ReportFailure(sprite, entryMessage);
    } else if (!GR_Texture_DrawSimple(s.texture, dx, dy)) {
        ReportFailure(sprite, textureMessage);
    }
}

}  // namespace

void CSprite::DrawSimple(float subimage, float x, float y) {
    if (type == SPRITE_SKELETON) {
        Draw(subimage, x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
        return;
    }
    if (num_subimages <= 0) return;
    if (sequence != nullptr && subimage < 0.0f) return;
    DrawSimpleFrame(this, WrapFrame(std::trunc(static_cast<double>(subimage)), num_subimages), x, y, 7, 6);
}

void CSprite::DrawInstanceSimple(CInstance* instance) {
    if (instance == nullptr) return;
    if (type == SPRITE_SKELETON) {
        DrawInstance(instance);
        return;
    }
    if (num_subimages <= 0) return;
    const int frame = WrapFrame(std::trunc(static_cast<double>(instance->image_index)), num_subimages);
    DrawSimpleFrame(this, frame, instance->x, instance->y, 9, 8);
}

void CSprite::DrawStretched(int frame, float x, float y, float w, float h, uint32_t colour, float alpha) {
    if (num_subimages <= 0) return;
    if (sequence != nullptr && frame < 0) return;
    if (!(w > 0.0f) || !(h > 0.0f) || width <= 0 || height <= 0) return;
    frame = WrapFrame(frame, num_subimages);
    Observe(this, frame, x, y);
    if (type == SPRITE_VECTOR) {
        Sprite_DrawVector(this, frame, 0, 0, x, y, w / static_cast<float>(width), h / static_cast<float>(height), 0.0f,
                          colour, alpha);
        return;
    }
    // A skeleton has no frame to stretch: nothing is drawn.
    if (type == SPRITE_SKELETON) return;
    if (NineSliceOn(this)) {
        nineSlice->Draw(x, y, w, h, 0.0f, colour, alpha, frame, this, true);
        return;
    }
    const FrameSource s = SourceOf(this, frame);
    const float xscale = w / static_cast<float>(width), yscale = h / static_cast<float>(height);
    if (s.entry != nullptr) {
        if (!GR_TexturePage_Draw(s.entry, 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha)) {
            ReportFailure(this, 10);
        }
    } else if (!GR_Texture_Draw(s.texture, 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha)) {
        ReportFailure(this, 11);
    }
}

void CSprite::DrawPart(int frame, float left, float top, float w, float h, float x, float y, float xscale,
                       float yscale, uint32_t colour, float alpha) {
    if (!ChooseFrame(this, &frame)) return;
    Observe(this, frame, x, y, xscale, yscale);
    if (!BitmapFrameDrawable(this)) return;
    const FrameSource s = SourceOf(this, frame);
    if (s.entry != nullptr) {
        if (!GR_TexturePage_DrawPart(s.entry, left, top, w, h, x, y, xscale, yscale, 0.0f, colour, alpha)) {
            ReportFailure(this, 12);
        }
    } else if (!GR_Texture_DrawPart(s.texture, left, top, w, h, x, y, xscale, yscale, 0.0f, colour, alpha)) {
        ReportFailure(this, 13);
    }
}

void CSprite::DrawGeneral(int frame, float left, float top, float w, float h, float x, float y, float xscale,
                          float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          float alpha) {
    if (!ChooseFrame(this, &frame)) return;
    Observe(this, frame, x, y, xscale, yscale, angle);
    const float radians = angle * kDegToRad;
    // The cull sphere encloses the drawn part, rotated about (x, y).
    const float sw = w * xscale, sh = h * yscale;
    const float cs = std::cos(radians), sn = std::sin(radians);
    const float cx = x + (sw * cs + sh * sn) / 2.0f, cy = y + (-sw * sn + sh * cs) / 2.0f;
    if (!PassesCull(this, cx, cy, std::sqrt(sw * sw + sh * sh) / 2.0f)) return;
    if (!BitmapFrameDrawable(this)) return;
    const FrameSource s = SourceOf(this, frame);
    if (s.entry != nullptr) {
        if (!GR_TexturePage_DrawGeneral(s.entry, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4,
                                        alpha)) {
            ReportFailure(this, 14);
        }
    } else if (!GR_Texture_DrawGeneral(s.texture, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4,
                                       alpha)) {
        ReportFailure(this, 15);
    }
}

void CSprite::DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      float alpha) {
    if (!ChooseFrame(this, &frame)) return;
    Observe(this, frame, x1, y1);
    if (!BitmapFrameDrawable(this)) return;
    // Frames with only a texture id have no position form: nothing is drawn.
    const FrameSource s = SourceOf(this, frame);
    if (s.entry == nullptr) return;
    if (!GR_TexturePage_DrawPos(s.entry, x1, y1, x2, y2, x3, y3, x4, y4, 0xFFFFFFu, alpha)) ReportFailure(this, 5);
}

namespace {

// Tiles of a vector frame over the area (left, top, width, height) from the
// tile through (x, y); each tile drawn at angle 0 with the given scales.
void DrawVectorTiled(CSprite* sprite, int frame, float x, float y, float xscale, float yscale, bool across, bool down,
                     float left, float top, float width, float height, uint32_t colour, float alpha) {
    if (xscale == 0.0f || yscale == 0.0f) return;
    const float w = std::fabs(xscale) * static_cast<float>(sprite->width);
    const float h = std::fabs(yscale) * static_cast<float>(sprite->height);
    float ox = static_cast<float>(sprite->xoffset) * xscale, oy = static_cast<float>(sprite->yoffset) * yscale;
    if (xscale < 0.0f) ox += w;
    if (yscale < 0.0f) oy += h;
    if (!across) left = 0.0f;
    if (!down) top = 0.0f;
    float cx = x - left - ox, cy = y - top - oy;
    if (w > 0.0f) cx = std::fmod(std::fmod(cx, w) + w, w);
    if (h > 0.0f) cy = std::fmod(std::fmod(cy, h) + h, h);
    const float startX = ox + left + (cx > 0.0f ? cx - w : cx);
    const float startY = oy + top + (cy > 0.0f ? cy - h : cy);
    const int columns = across && w > 0.0f ? static_cast<int>(std::ceil(width / w)) + 1 : 1;
    const int rows = down && h > 0.0f ? static_cast<int>(std::ceil(height / h)) + 1 : 1;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            Sprite_DrawVector(sprite, frame, sprite->xoffset, sprite->yoffset, startX + c * w, startY + r * h, xscale,
                              yscale, 0.0f, colour, alpha);
}

}  // namespace

void CSprite::DrawTiled(int frame, float x, float y, float xscale, float yscale, bool tileX, bool tileY, float left,
                        float top, float w, float h, uint32_t colour, float alpha) {
    if (!ChooseFrame(this, &frame)) return;
    Observe(this, frame, x, y, xscale, yscale);
    if (type == SPRITE_VECTOR) {
        DrawVectorTiled(this, frame, x, y, xscale, yscale, tileX, tileY, left, top, w, h, colour, alpha);
        return;
    }
    if (!BitmapFrameDrawable(this)) return;
    const FrameSource s = SourceOf(this, frame);
    if (s.entry != nullptr) {
        if (!GR_TexturePage_DrawTiled(s.entry, static_cast<float>(xoffset), static_cast<float>(yoffset), x, y,
                                      xscale, yscale, tileX, tileY, colour, alpha)) {
            ReportFailure(this, 16);
        }
        return;
    }
    // The texture form takes 0xRRGGBB: exchange red and blue so both frame
    // sources tint alike.
    const uint32_t rgb = (colour & 0xFF00FF00u) | (colour >> 16 & 0xFFu) | (colour & 0xFFu) << 16;
    if (!GR_Texture_DrawTiled(s.texture, static_cast<float>(xoffset), static_cast<float>(yoffset), x, y, xscale,
                              yscale, tileX, tileY, left, top, w, h, rgb, alpha)) {
        ReportFailure(this, 17);
    }
}
