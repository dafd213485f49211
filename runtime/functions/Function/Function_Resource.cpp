/*
 * Implements the script builtins for sprites, textures, texture groups, fonts and tilesets. A
 * typical handler checks its argument count, fetches the arguments by position, looks the resource
 * up by index or name and writes its answer into the result; a missing resource mostly shows up as
 * -1, an empty text or a silent return. Handlers that delete or evict textures empty the vertex
 * queue first, and those that change a sprite's geometry mark its instances afterwards.
 * InitResourceFunctions and InitTilesetFunctions enter the handlers in the function table, the
 * first leaving some out when the game has no layer mode.
 */
#include "functions/Function/Function_Resource.h"
#include "graphics/textures/TextureGroups.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/Convert.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "functions/Function/Function_Window.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Surface.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/text/Font.h"
#include "graphics/text/FontFreeType.h"
#include "graphics/textures/Background.h"
#include "graphics/textures/Bitmap.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureGroups.h"
#include "graphics/textures/TextureTable.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "sequence/TimeLine_Main.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "shell/GameOptions.h"

namespace {

using Handler = void(RValue&, CInstance*, CInstance*, int, RValue*);

// A flag argument: read as an integer, true above 0 (so 0.7 is false).
bool FlagArg(const RValue* args, int i) { return ZVGI32(args, i) > 0; }

// The old value is destroyed before the new text is put in, so whatever the result held is
// released. It follows that text must not point into the result itself. A null name, as for a
// missing resource, becomes an empty string.
void SetText(RValue& result, const char* text) {
    RValue_Destroy(&result);
    result.flags = 0;
    RValue_InitString(&result, text != nullptr ? text : "");
}

// ---------------------------------------------------------------------------
// Sprite queries

template <int (*Field)(const CSprite*)>
void F_SpriteGetInt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The count is checked before the first fetch, since args holds only argc values; the handlers
    // below that open with this test rely on it in the same way.
    if (!Builtin_HasArgs(argc, 1)) return;
    const CSprite* s = Sprite_Get(ZVGI32(args, 0));
    // The getter is a template argument, so each property becomes a separate function with the
    // plain handler signature. A missing sprite gives -1, but an offset can be -1 too, for
    // instance after sprite_set_offset(s, -1, 0), so the result alone does not prove that the
    // sprite is missing.
    Builtin_SetNumber(result, s != nullptr ? Field(s) : -1);
}

// The same scheme for the bounding box edges, which are float members and can be named by a member
// pointer without a getter function each.
template <float CSprite::*Field>
void F_SpriteGetBox(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const CSprite* s = Sprite_Get(ZVGI32(args, 0));
    Builtin_SetNumber(result, s != nullptr ? static_cast<double>(s->*Field) : -1.0);
}

int FrameCount(const CSprite* s) { return s->num_subimages; }
int Width(const CSprite* s) { return s->width; }
int Height(const CSprite* s) { return s->height; }
int XOffset(const CSprite* s) { return s->xoffset; }
int YOffset(const CSprite* s) { return s->yoffset; }
int BoxMode(const CSprite* s) { return s->bboxMode; }

void F_SpriteExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetNumber(result, Sprite_Exists(ZVGI32(args, 0)) ? 1.0 : 0.0);
}

void F_SpriteGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    SetText(result, Sprite_GetName(ZVGI32(args, 0)));
}

// The sprite's own sequence, or null when it has none; callers test for that and fall back on the
// fields of the sprite.
CSequence* SequenceOf(const CSprite* s) { return static_cast<CSequence*>(s->sequence); }

// The sprite of the index; null, with the console's "not found" line, when
// there is none.
CSprite* FoundSprite(int index) {
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) DebugConsole->Output("Sprite id %d not found\n", index);
    return s;
}

void F_SpriteGetSpeed(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const CSprite* s = FoundSprite(ZVGI32(args, 0));
    if (s == nullptr) {
        Builtin_SetNumber(result, -1.0);
        return;
    }
    const CSequence* q = SequenceOf(s);
    // When the sprite has a sequence, the sequence's speed is the one reported, and the sprite's
    // field is only the fallback. sprite_get_speed_type chooses in the same way, so the pair
    // always comes from the same source.
    Builtin_SetNumber(result, q != nullptr ? q->playbackSpeed : s->playbackSpeed);
}

void F_SpriteGetSpeedType(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const CSprite* s = FoundSprite(ZVGI32(args, 0));
    if (s == nullptr) {
        Builtin_SetNumber(result, -1.0);
        return;
    }
    const CSequence* q = SequenceOf(s);
    Builtin_SetNumber(result, q != nullptr ? q->playbackSpeedType : s->playbackSpeedType);
}

void F_SpriteSetSpeed(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 3)) return;
    const int index = ZVGI32(args, 0);
    const float speed = ZVGF(args, 1);
    const int type = ZVGI32(args, 2);
    CSprite* s = FoundSprite(index);
    if (s == nullptr) return;
    // The values go into the sprite and also into its sequence if there is one. Writing the sprite
    // alone would leave sprite_get_speed reporting the old speed, because it prefers the sequence.
    s->playbackSpeed = speed;
    s->playbackSpeedType = type;
    if (CSequence* q = SequenceOf(s)) {
        q->playbackSpeed = speed;
        q->playbackSpeedType = type;
    }
}

// ---------------------------------------------------------------------------
// Nine-slice

// The sprite's nine-slice object, made with the default settings on first
// request; scripts change the sprite's settings through it.
void F_SpriteGetNineSlice(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The result is set to -1 first, so the early returns below need not set it.
    Builtin_SetNumber(result, -1.0);
    if (argc != 1) {
        Error_RaiseText("Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
        return;
    }
    CSprite* s = FoundSprite(ZVGI32(args, 0));
    if (s == nullptr) return;
    // Asking for the nine-slice of a sprite without one creates it, so this query changes the
    // sprite. The new object has to be stored in the sprite before it is wrapped: a script that
    // edits the returned value must be editing the object the sprite uses.
    if (s->nineSlice == nullptr) s->SetNineSlice(new CNineSliceData());
    NineSlice_ToValue(s->nineSlice, &result);
}

void F_SpriteSetNineSlice(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1.0);
    if (argc != 2) {
        Error_RaiseText("Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
        return;
    }
    CSprite* s = FoundSprite(ZVGI32(args, 0));
    if (s == nullptr) return;
    // A plain -1 removes the nine-slice. The kind is tested first so that a struct, the normal
    // argument, does not go through the integer conversion.
    if (args[1].Kind() != VALUE_STRUCT && RValue_ToInt32(&args[1]) == -1) {
        s->SetNineSlice(nullptr);
        return;
    }
    // A value that is not a nine-slice object yields null and ends in the console line below,
    // without raising an error and without touching the sprite's present setting.
    if (CNineSliceData* n = NineSlice_FromValue(&args[1])) {
        s->SetNineSlice(n);
        return;
    }
    DebugConsole->Output("Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
}

// Makes a nine-slice with default settings that belongs to no sprite yet; a script fills it in and
// passes it to sprite_set_nineslice.
void F_SpriteNineSliceCreate(RValue& result, CInstance*, CInstance*, int, RValue*) {
    NineSlice_ToValue(new CNineSliceData(), &result);
}

// ---------------------------------------------------------------------------
// Creation, copies, deletion

void F_SpriteAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1.0);
    if (!Builtin_HasArgs(argc, 6)) return;
    const char* name = ZVGS(args, 0);
    const int frames = ZVGI32(args, 1);
    // These two arguments use FlagArg, which rounds through an integer, while the prefetch
    // argument of sprite_add_ext uses ZVGB. The two readings can differ for fractions, so they are
    // not interchangeable.
    const bool removeBack = FlagArg(args, 2), smooth = FlagArg(args, 3);
    const int xorig = ZVGI32(args, 4), yorig = ZVGI32(args, 5);
    Builtin_SetNumber(result, Sprite_Add(name, frames, false, removeBack, smooth, false, xorig, yorig, false));
}

void F_SpriteAddExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1.0);
    if (!Builtin_HasArgs(argc, 5)) return;
    const char* name = ZVGS(args, 0);
    const int frames = ZVGI32(args, 1);
    const int xorig = ZVGI32(args, 2), yorig = ZVGI32(args, 3);
    const bool prefetch = ZVGB(args, 4);
    Builtin_SetNumber(result, Sprite_AddExt(name, frames, xorig, yorig, prefetch));
}

void F_SpriteReplace(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 7)) return;
    const int index = ZVGI32(args, 0);
    const char* name = ZVGS(args, 1);
    const int frames = ZVGI32(args, 2);
    const bool removeBack = FlagArg(args, 3), smooth = FlagArg(args, 4);
    const int xorig = ZVGI32(args, 5), yorig = ZVGI32(args, 6);
    // The result tells three cases apart: -1 when there is no such sprite, 0 when the replacement
    // failed and 1 when it succeeded.
    if (Sprite_Get(index) == nullptr) {
        Builtin_SetNumber(result, -1.0);
        return;
    }
    const bool ok = Sprite_Replace(index, name, frames, true, removeBack, smooth, false, xorig, yorig);
    Builtin_SetNumber(result, ok ? 1.0 : 0.0);
}

// The rectangle of a surface as a bitmap ready for a sprite frame: alpha as
// stored, or opaque with the background removed. Null when nothing could be read.
CBitmap32* CaptureSurface(int32_t surface, int x, int y, int w, int h, bool removeBack, bool smooth) {
    TBitmap* shot = GR_Surface_Screenshot_Part(surface, x, y, w, h);
    if (shot == nullptr) return nullptr;
    // The last argument is the opposite of removeBack: the stored alpha is kept only when no
    // background is to be removed. The screenshot is needed just for this conversion and is
    // deleted straight after it.
    CBitmap32* bitmap = new CBitmap32(shot, removeBack, smooth, !removeBack);
    delete shot;
    // A bitmap object can exist without usable pixels, so it is tested and freed here. The caller
    // therefore sees either null or a valid bitmap, which it owns and must delete.
    if (!bitmap->valid) {
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

void F_SpriteCreateFromSurface(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 9)) return;
    const int32_t surface = ZVGI32(args, 0);
    const int x = ZVGI32(args, 1), y = ZVGI32(args, 2), w = ZVGI32(args, 3), h = ZVGI32(args, 4);
    const bool removeBack = FlagArg(args, 5), smooth = FlagArg(args, 6);
    const int xorig = ZVGI32(args, 7), yorig = ZVGI32(args, 8);
    // The sprite slot is allocated and its index returned before the surface is read. If nothing
    // can be captured, the script still receives that index, and the sprite behind it is empty.
    const int index = Sprite_AddEmpty();
    Builtin_SetNumber(result, index);
    CBitmap32* bitmap = CaptureSurface(surface, x, y, w, h, removeBack, smooth);
    if (bitmap == nullptr) return;
    // The index comes from Sprite_AddEmpty a few lines up, so it is looked up and used directly.
    // The bitmap is deleted right after this call, which means the sprite must not hold on to the
    // pointer.
    Sprite_Get(index)->CreateFromBitmap(bitmap, true, removeBack, smooth, true, xorig, yorig, !removeBack);
    delete bitmap;
}

void F_SpriteAddFromSurface(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 8)) return;
    const int index = ZVGI32(args, 0);
    const int32_t surface = ZVGI32(args, 1);
    const int x = ZVGI32(args, 2), y = ZVGI32(args, 3), w = ZVGI32(args, 4), h = ZVGI32(args, 5);
    const bool removeBack = FlagArg(args, 6), smooth = FlagArg(args, 7);
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) return;
    // A missing sprite is ignored quietly, but a sprite of the wrong type raises an error, since
    // frames can be appended only to a bitmap sprite.
    if (s->type != SPRITE_BITMAP) {
        Error_RaiseText("sprite_add_from_surface: not supported with vector sprites");
        return;
    }
    // Appending needs the frames' pixels in memory. A sprite that has only textures lacks them,
    // and the message points the script to sprite_duplicate, whose copy can be extended.
    if (s->bitmapCount == 0 || s->bitmaps == nullptr) {
        Error_RaiseText("sprite_add_from_surface() requires the destination sprite to have been duplicated");
        return;
    }
    CBitmap32* bitmap = CaptureSurface(surface, x, y, w, h, removeBack, smooth);
    if (bitmap == nullptr) return;
    s->AddFromBitmap(bitmap, removeBack, smooth, !removeBack);
    delete bitmap;
}

void F_SpriteDuplicate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const int index = ZVGI32(args, 0);
    const CSprite* s = Sprite_Get(index);
    if (s == nullptr) {
        Builtin_SetNumber(result, -1.0);
        return;
    }
    // Only a missing sprite sets the result, to -1. The two unsupported types raise an error and
    // leave the result unwritten.
    if (s->type == SPRITE_VECTOR) {
        Error_RaiseText("sprite_duplicate: not supported for vector sprites");
        return;
    }
    if (s->type == SPRITE_SKELETON) {
        Error_RaiseText("sprite_duplicate: not supported for skeleton based sprites");
        return;
    }
    Builtin_SetNumber(result, Sprite_Duplicate(index));
}

// The checks sprite_assign and sprite_merge make of their two sprites; false
// after raising the first that fails.
bool CheckTwoSprites(const char* verb, const char* builtin, const CSprite* destination, const CSprite* source) {
    // Both pointers are tested before either type is read. The verb is used in this message alone;
    // the later ones name the builtin.
    if (destination == nullptr || source == nullptr) {
        Error_Raise("Cannot %s to or from non-existing sprite", verb);
        return false;
    }
    // The two vector tests come before the two skeleton tests. With a skeleton destination and a
    // vector source, the error raised is therefore the one about the vector source.
    if (destination->type == SPRITE_VECTOR) {
        Error_Raise("%s: not supported for vector sprites - destination sprite is a vector sprite", builtin);
        return false;
    }
    if (source->type == SPRITE_VECTOR) {
        Error_Raise("%s: not supported for vector sprites - source sprite is a vector sprite", builtin);
        return false;
    }
    if (destination->type == SPRITE_SKELETON) {
        Error_Raise("%s: not supported for skeleton based sprites - destination sprite is a skeleton sprite", builtin);
        return false;
    }
    if (source->type == SPRITE_SKELETON) {
        Error_Raise("%s: not supported for skeleton based sprites - source sprite is a skeleton sprite", builtin);
        return false;
    }
    return true;
}

void F_SpriteAssign(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const int destination = ZVGI32(args, 0), source = ZVGI32(args, 1);
    // The lookups may return null here, as the check handles that itself and raises. Once it
    // passes, Sprite_Assign works on the indices, whereas sprite_merge below hands the two sprite
    // objects to Merge.
    if (!CheckTwoSprites("assign", "sprite_assign", Sprite_Get(destination), Sprite_Get(source))) return;
    if (!Sprite_Assign(destination, source)) Error_RaiseText("Error assigning a sprite.");
}

void F_SpriteMerge(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const int destination = ZVGI32(args, 0), source = ZVGI32(args, 1);
    CSprite* to = Sprite_Get(destination);
    CSprite* from = Sprite_Get(source);
    if (!CheckTwoSprites("merge", "sprite_merge", to, from)) return;
    to->Merge(from);
}

void F_SpriteDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const int index = ZVGI32(args, 0);
    // An unknown index returns before the vertex queue is emptied, so a mistaken call does not
    // break up the current batch.
    if (Sprite_Get(index) == nullptr) {
        Builtin_SetNumber(result, -1.0);
        return;
    }
    // Nothing queued may still draw with the textures about to go.
    VertexBuilder_Flush();
    Builtin_SetNumber(result, Sprite_Delete(index) ? 1.0 : 0.0);
}

// ---------------------------------------------------------------------------
// Changes

void F_SpriteSetOffset(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 3)) return;
    const int index = ZVGI32(args, 0);
    const int x = ZVGI32(args, 1), y = ZVGI32(args, 2);
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) return;
    s->xoffset = x;
    s->yoffset = y;
    // The radius is measured around the origin, so moving the origin makes the old one wrong. The
    // instances are marked last, when the sprite already holds its final values; the two bounding
    // box setters below keep the same order.
    s->ComputeCullRadius();
    Sprite_MarkInstancesDirty(index);
}

void F_SpriteSetBboxMode(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const int index = ZVGI32(args, 0);
    const int mode = ZVGI32(args, 1);
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) return;
    s->SetBoundingBoxMode(mode);
    Sprite_MarkInstancesDirty(index);
}

void F_SpriteSetBbox(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 5)) return;
    const int index = ZVGI32(args, 0);
    const float left = ZVGF(args, 1), top = ZVGF(args, 2), right = ZVGF(args, 3), bottom = ZVGF(args, 4);
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) return;
    s->SetBoundingBox(left, top, right, bottom);
    Sprite_MarkInstancesDirty(index);
}

void F_SpriteCollisionMask(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 9)) return;
    const int index = ZVGI32(args, 0);
    const bool separate = FlagArg(args, 1);
    const int mode = ZVGI32(args, 2);
    // The box is filled from arguments 3 to 6 in the order left, top, right, bottom.
    SpriteRect box;
    box.left = ZVGF(args, 3);
    box.top = ZVGF(args, 4);
    box.right = ZVGF(args, 5);
    box.bottom = ZVGF(args, 6);
    const int kind = ZVGI32(args, 7);
    const int tolerance = ZVGI32(args, 8);
    CSprite* s = Sprite_Get(index);
    // A sprite without frames is treated like a missing one, and this test precedes the type test,
    // so an empty sprite of another type does not raise the error.
    if (s == nullptr || s->num_subimages <= 0) return;
    if (s->type != SPRITE_BITMAP) {
        Error_RaiseText("sprite_collision_mask: not supported for vector sprites");
        return;
    }
    // Every kind except 1 turns the mask on. The flag is set before SetCollisionMask is called.
    s->use_mask = kind != 1 ? 1 : 0;
    // The tolerance moves to the top byte of a 32-bit value: 63 becomes 0x3F000000. The cast to
    // unsigned comes before the shift because 128 shifted by 24 does not fit a signed integer.
    // Only the low eight bits survive, so a tolerance of 256 ends up as 0.
    s->SetCollisionMask(separate, mode, box, kind, static_cast<uint32_t>(tolerance) << 24);
    Sprite_MarkInstancesDirty(index);
}

void F_SpriteSetAlphaFromSprite(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    // Argument 0 is the sprite that changes and argument 1 the one that is read. Both must exist
    // and both must be bitmap sprites; if neither is a bitmap sprite, the error names the one to
    // change, because it is tested first.
    CSprite* to = Sprite_Get(ZVGI32(args, 0));
    CSprite* from = Sprite_Get(ZVGI32(args, 1));
    if (to == nullptr || from == nullptr) return;
    if (to->type != SPRITE_BITMAP) {
        Error_RaiseText(
            "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite");
        return;
    }
    if (from->type != SPRITE_BITMAP) {
        Error_RaiseText(
            "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is "
            "a vector sprite");
        return;
    }
    to->SetAlphaFromSprite(from);
}

// ---------------------------------------------------------------------------
// Saving

void F_SpriteSave(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 3)) return;
    const int index = ZVGI32(args, 0);
    const int frame = ZVGI32(args, 1);
    const char* name = ZVGS(args, 2);
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) return;
    if (s->type != SPRITE_BITMAP) {
        Error_RaiseText("sprite_save: not supported for vector sprites");
        return;
    }
    // The frame must lie below both counts, as the number of bitmaps held in memory can differ
    // from the number of frames. Frame numbers do not wrap: with four frames, 4 and -1 both give
    // null and lead to the console line.
    const CBitmap32* b =
        s->bitmaps != nullptr && frame >= 0 && frame < s->bitmapCount && frame < s->num_subimages ? s->bitmaps[frame]
                                                                                                   : nullptr;
    if (b == nullptr || !b->valid) {
        DebugConsole->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    // The frame's own size: a frame bitmap is the sprite's size, and reading
    // by any other size would run past its pixels.
    write_png_file(name, b->pixels, b->width, b->height);
}

void F_SpriteSaveStrip(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const int index = ZVGI32(args, 0);
    // A file name that is not text ends the call without a message, before the sprite is even
    // looked up.
    if (args[1].Kind() != VALUE_STRING) return;
    const char* name = ZVGS(args, 1);
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) return;
    if (s->type != SPRITE_BITMAP) {
        Error_RaiseText("sprite_save_strip: not supported for vector sprites");
        return;
    }
    const int frames = s->num_subimages;
    if (frames < 1) return;
    // The strip is written only if every frame has valid pixels. The first test covers a null or
    // too short array, and in that case the loop does not start, so it cannot index past the end.
    bool missing = s->bitmaps == nullptr || s->bitmapCount < frames;
    for (int i = 0; !missing && i < frames; ++i) missing = s->bitmaps[i] == nullptr || !s->bitmaps[i]->valid;
    if (missing || s->width <= 0 || s->height <= 0) {
        DebugConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
        return;
    }
    // The width is computed in 64 bits, because width times frame count may overflow an int.
    const int64_t stripWidth = static_cast<int64_t>(s->width) * frames;
    // The limit is 536870911 pixels, so that the size in bytes, at four per pixel, still fits a
    // signed 32-bit integer. Three frames of 20000 by 20000 make 1200000000 pixels and return
    // without writing a file; ten frames of 64 by 64 make 40960 and pass. The two narrowing casts
    // below depend on this test.
    if (stripWidth > 0x7FFFFFFF || stripWidth * s->height > 0x7FFFFFFF / 4) return;
    const int sw = static_cast<int>(stripWidth), sh = s->height;
    // The strip starts filled with 0xFF000000, which remains wherever a frame bitmap is smaller
    // than the sprite.
    std::vector<uint32_t> strip(static_cast<size_t>(sw) * sh, 0xFF000000u);
    for (int i = 0; i < frames; ++i) {
        const CBitmap32* b = s->bitmaps[i];
        // Each row copies the frame's own width, kept inside its column.
        const int w = b->width < s->width ? b->width : s->width;
        const int h = b->height < sh ? b->height : sh;
        // Source and target have different row lengths: b->width for the frame, sw for the strip.
        // For a sprite 16 wide with three frames, sw is 48; pixel column 3, row 2 of frame 1 is
        // read at 2 * 16 + 3 = 35 and written at 2 * 48 + 1 * 16 + 3 = 115.
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                strip[static_cast<size_t>(row) * sw + static_cast<size_t>(i) * s->width + col] =
                    b->pixels[static_cast<size_t>(row) * b->width + col];
    }
    write_png_file(name, strip.data(), sw, sh);
}

// ---------------------------------------------------------------------------
// Prefetch and flush

bool OwnNative(const TextureEntry* e) { return e != nullptr && !e->borrowed && e->texture != nullptr; }

// The texture index of a sprite frame: its entry's texture, or its own.
int FrameTexture(const CSprite* s, int frame) {
    // The frame number is checked against the upper end only, so callers must not pass a negative
    // one; the two loops that use this count from 0.
    if (s->frames != nullptr && frame < s->num_subimages && s->frames[frame] != nullptr)
        return s->frames[frame]->texture;
    // Reached when the frame has no texture entry; such a sprite carries its own list of texture
    // indices, whose length is kept separately. If neither source covers the frame, the answer is
    // -1.
    if (s->textureIds != nullptr && frame < s->textureIdCount) return s->textureIds[frame];
    return -1;
}

enum class SpriteWalk { Done, Continue, Stop, Skeleton };

// The checks sprite_flush and sprite_prefetch share: Done with the sprite in
// *out when its frames' textures can be walked; Continue past a missing id;
// Stop at a vector sprite or a skeleton sprite without a skeleton, each with
// its console line; Skeleton (with the sprite) when its atlas pages are walked.
SpriteWalk WalkableSprite(const char* builtin, int index, CSprite** out) {
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) {
        DebugConsole->Output("%s: Sprite id %d not found\n", builtin, index);
        return SpriteWalk::Continue;
    }
    if (s->type == SPRITE_VECTOR) {
        DebugConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", builtin, index);
        return SpriteWalk::Stop;
    }
    if (s->type == SPRITE_SKELETON) {
        if (s->skeleton == nullptr)
            DebugConsole->Output("%s: spine sprite does not have skeleton (sprite id %d)\n", builtin, index);
        *out = s;
        // The sprite is handed out even when the answer is Stop. Callers must go by the returned
        // value and use the pointer only for Skeleton and Done, since for the other answers it may
        // still be null.
        return s->skeleton != nullptr ? SpriteWalk::Skeleton : SpriteWalk::Stop;
    }
    *out = s;
    return SpriteWalk::Done;
}

// One sprite of sprite_flush(_multi): releases its frames' native textures.
SpriteWalk FlushSprite(const char* builtin, int index, RValue& result) {
    CSprite* s = nullptr;
    const SpriteWalk w = WalkableSprite(builtin, index, &s);
    if (w == SpriteWalk::Skeleton) {
        // The atlas pages' textures; the result stays -1 and a walk stops here.
        for (int i = 0; i < s->skeleton->GetAtlasPageCount(); ++i) {
            const int texture = s->skeleton->GetAtlasPageTexture(i);
            if (texture == -1) {
                DebugConsole->Output("%s: spine sprite atlas texture not valid (sprite id %d)\n", builtin, index);
                continue;
            }
            TextureEntry* e = Texture_GetEntry(texture);
            if (OwnNative(e)) GR_Texture_Evict(e->texture);
        }
        return SpriteWalk::Stop;
    }
    if (w != SpriteWalk::Done) return w;
    for (int i = 0; i < s->num_subimages; ++i) {
        // Entries that are missing, borrowed or without a native texture fail OwnNative and are
        // passed over, so a flush releases only textures the entry itself owns.
        TextureEntry* e = Texture_GetEntry(FrameTexture(s, i));
        if (OwnNative(e)) GR_Texture_Evict(e->texture);
    }
    // Only the frame walk sets the result to 0. The returns above leave the value that the caller
    // put there.
    Builtin_SetNumber(result, 0.0);
    return SpriteWalk::Done;
}

// One sprite of sprite_prefetch(_multi): makes its frames' textures resident.
SpriteWalk PrefetchSprite(const char* builtin, int index, RValue& result) {
    CSprite* s = nullptr;
    const SpriteWalk w = WalkableSprite(builtin, index, &s);
    if (w == SpriteWalk::Skeleton) {
        for (int i = 0; i < s->skeleton->GetAtlasPageCount(); ++i) {
            const int texture = s->skeleton->GetAtlasPageTexture(i);
            if (texture == -1) {
                DebugConsole->Output("%s: spine sprite atlas texture not valid (sprite id %d)\n", builtin, index);
                continue;
            }
            TextureEntry* e = Texture_Get(texture, false, false, true, true);
            if (!OwnNative(e)) continue;
            GR_Texture_Prepare(e->texture);
            TextureGroup_UpdateStatus(e->group);
        }
        return SpriteWalk::Stop;
    }
    if (w != SpriteWalk::Done) return w;
    // The value -2 stands for no frame prepared yet. It cannot be confused with a group index or
    // with -1, which is used for no group.
    int lastGroup = -2;
    for (int i = 0; i < s->num_subimages; ++i) {
        TextureEntry* e = Texture_Get(FrameTexture(s, i), false, false, true, true);
        if (!OwnNative(e)) continue;
        GR_Texture_Prepare(e->texture);
        lastGroup = e->group;
    }
    // The group status is refreshed once after the loop, for the group of the last frame prepared,
    // and not at all if none was. A sprite with eight frames causes one update and not eight.
    if (lastGroup != -2) TextureGroup_UpdateStatus(lastGroup);
    Builtin_SetNumber(result, 0.0);
    return SpriteWalk::Done;
}

void F_SpriteFlush(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1.0);
    if (!Builtin_HasArgs(argc, 1)) return;
    const int index = ZVGI32(args, 0);
    // The single-sprite builtins answer 0 for a missing sprite, after a console line. They test
    // for it here because the shared helper would only report Continue and leave the result at -1.
    if (Sprite_Get(index) == nullptr) {
        DebugConsole->Output("sprite_flush: Sprite id %d not found\n", index);
        Builtin_SetNumber(result, 0.0);
        return;
    }
    // Vertices already queued may refer to these textures, so they are drawn before any texture is
    // evicted.
    VertexBuilder_Flush();
    FlushSprite("sprite_flush", index, result);
}

void F_SpritePrefetch(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1.0);
    if (!Builtin_HasArgs(argc, 1)) return;
    const int index = ZVGI32(args, 0);
    if (Sprite_Get(index) == nullptr) {
        DebugConsole->Output("sprite_prefetch: Sprite id %d not found\n", index);
        Builtin_SetNumber(result, 0.0);
        return;
    }
    // No vertex flush is needed in this direction, as prefetching releases nothing. The returned
    // step matters only to the walk over several sprites and is dropped.
    PrefetchSprite("sprite_prefetch", index, result);
}

// Shared by the two _multi builtins; the flag chooses between flushing and prefetching. The result
// becomes 0 only when the walk reaches the end of the array. For an array with a bitmap sprite, a
// missing id, a skeleton sprite and another bitmap sprite, the first is handled, the second logged
// and skipped, the third has its atlas pages handled and ends the walk, so the fourth is not
// visited and the result stays -1.
void WalkSprites(const char* builtin, bool flush, RValue& result, int argc, RValue* args) {
    Builtin_SetNumber(result, -1.0);
    if (!Builtin_HasArgs(argc, 1)) return;
    if (args[0].kind != VALUE_ARRAY) {
        DebugConsole->Output("%s: parameter should be array of sprite indices\n", builtin);
        return;
    }
    RefDynamicArrayOfRValue* array = args[0].arr;
    if (array == nullptr || array->items == nullptr) {
        DebugConsole->Output("%s: array parameter invalid\n", builtin);
        return;
    }
    // Once before the loop is enough, because nothing is drawn between the sprites.
    if (flush) VertexBuilder_Flush();
    // The helpers write 0 for each sprite they finish. They get this throwaway value so that the
    // script's result keeps its -1 until the whole walk has succeeded.
    RValue ignored;
    for (int i = 0; i < array->length; ++i) {
        const int index = RValue_ToInt32(&array->items[i]);
        const SpriteWalk step = flush ? FlushSprite(builtin, index, ignored) : PrefetchSprite(builtin, index, ignored);
        if (step == SpriteWalk::Stop) return;
    }
    Builtin_SetNumber(result, 0.0);
}

void F_SpriteFlushMulti(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    WalkSprites("sprite_flush_multi", true, result, argc, args);
}

void F_SpritePrefetchMulti(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    WalkSprites("sprite_prefetch_multi", false, result, argc, args);
}

// Stands behind several cache size builtins and sprite_get_tpe: scripts may call them with their
// usual arguments, which are not read, and receive 0.
void F_ZeroResult(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetNumber(result, 0.0); }

// ---------------------------------------------------------------------------
// Textures and texture groups

bool Resident(const TextureEntry* e) { return OwnNative(e) && (e->texture->flags & GR_TEXTURE_REGISTERED) != 0; }

// The kind is masked before the comparison, so a text value is recognised even if bits outside the
// mask are set.
bool IsText(const RValue& v) { return (v.kind & VALUE_KIND_MASK) == VALUE_STRING; }

void F_TextureIsReady(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, 0.0);
    if (!Builtin_HasArgs(argc, 1)) return;
    // The builtins for textures take either a group name or a texture index, and the kind of the
    // argument decides which. A text made of digits is therefore a group name.
    if (IsText(args[0])) {
        const char* name = ZVGS(args, 0);
        const TextureGroupInfo* g = TextureGroup_Find(name);
        if (g == nullptr) {
            DebugConsole->Output("texture_is_ready(): Texture group %s not found\n", name);
            return;
        }
        // A group is ready when all its textures are resident; after the first one that is not,
        // the rest are not examined. A group without textures counts as ready and gives 1.
        bool ready = true;
        for (int32_t t : g->textures) ready = ready && Resident(Texture_GetEntry(t));
        Builtin_SetNumber(result, ready ? 1.0 : 0.0);
        return;
    }
    Builtin_SetNumber(result, Resident(Texture_GetEntry(ZVGI32(args, 0))) ? 1.0 : 0.0);
}

// Goes through Texture_Get, as PrefetchSprite does, where EvictTexture only asks for the entry.
// The group status is left to the caller, so that a whole group is updated once.
void PrefetchTexture(int index) {
    TextureEntry* e = Texture_Get(index, false, false, true, true);
    if (OwnNative(e)) GR_Texture_Prepare(e->texture);
}

void EvictTexture(int index) {
    TextureEntry* e = Texture_GetEntry(index);
    if (OwnNative(e)) GR_Texture_Evict(e->texture);
}

void F_TexturePrefetch(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The result is -1 on every path of this builtin and of texture_flush, so it does not tell a
    // script whether anything was done.
    Builtin_SetNumber(result, -1.0);
    if (!Builtin_HasArgs(argc, 1)) return;
    if (IsText(args[0])) {
        const char* name = ZVGS(args, 0);
        int group = -1;
        TextureGroupInfo* g = TextureGroup_Find(name, &group);
        if (g == nullptr) {
            DebugConsole->Output("texture_prefetch(): Texture group %s not found\n", name);
            return;
        }
        // The loop runs over a copy of the list, so its iterators stay valid even if preparing a
        // texture changes the group's own list.
        const std::vector<int32_t> textures = g->textures;
        for (int32_t t : textures) PrefetchTexture(t);
        TextureGroup_UpdateStatus(group);
        return;
    }
    const int index = ZVGI32(args, 0);
    PrefetchTexture(index);
    // The entry is looked up again because PrefetchTexture returns nothing; an index without an
    // entry has no group to update.
    if (const TextureEntry* e = Texture_GetEntry(index)) TextureGroup_UpdateStatus(e->group);
}

void F_TextureFlush(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1.0);
    if (!Builtin_HasArgs(argc, 1)) return;
    TextureLoadManager& manager = TextureLoadManager_Get();
    if (IsText(args[0])) {
        const char* name = ZVGS(args, 0);
        int group = -1;
        TextureGroupInfo* g = TextureGroup_Find(name, &group);
        if (g == nullptr) {
            DebugConsole->Output("texture_flush(): Texture group %s not found\n", name);
            return;
        }
        // The order matters. Pending loads are cancelled first, as one finishing later could bring
        // a texture back; then the queued vertices are drawn while their textures still exist; the
        // eviction comes last.
        manager.CancelGroupRequests(group, true);
        VertexBuilder_Flush();
        const std::vector<int32_t> textures = g->textures;
        for (int32_t t : textures) EvictTexture(t);
        return;
    }
    const int index = ZVGI32(args, 0);
    // The same three steps for a single texture: cancel, draw what is queued, evict.
    manager.CancelTextureRequests(index, true);
    VertexBuilder_Flush();
    EvictTexture(index);
}

// texturegroup_get_textures / _sprites / _fonts / _tilesets.
template <std::vector<int32_t> TextureGroupInfo::*List>
void GroupList(const char* builtin, RValue& result, int argc, RValue* args) {
    // A wrong argument count raises an error and gives -1, while an unknown group name is no error
    // and gives an empty array. Scripts can loop over the result without testing it.
    if (argc != 1) {
        Builtin_SetNumber(result, -1.0);
        Error_Raise("%s() - needs the name of the texture group", builtin);
        return;
    }
    const TextureGroupInfo* g = TextureGroup_Find(ZVGS(args, 0));
    std::vector<double> values;
    if (g != nullptr)
        for (int32_t v : g->*List) values.push_back(v);
    RValue_SetRealArray(&result, static_cast<int>(values.size()), values.data());
}

void F_TextureGroupGetTextures(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    GroupList<&TextureGroupInfo::textures>("texturegroup_get_textures", result, argc, args);
}
void F_TextureGroupGetSprites(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    GroupList<&TextureGroupInfo::sprites>("texturegroup_get_sprites", result, argc, args);
}
void F_TextureGroupGetFonts(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    GroupList<&TextureGroupInfo::fonts>("texturegroup_get_fonts", result, argc, args);
}
void F_TextureGroupGetTilesets(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    GroupList<&TextureGroupInfo::tilesets>("texturegroup_get_tilesets", result, argc, args);
}

// The group a texturegroup_* builtin names; -1 (after the not-found line,
// when one is given) when there is none or the argument is not text.
int NamedGroup(int argc, RValue* args, const char* notFound) {
    if (!Builtin_HasArgs(argc, 1) || !IsText(args[0])) return -1;
    const char* name = ZVGS(args, 0);
    int group = -1;
    // The message is used as the format of the console line with the name as its one value, so the
    // text passed in must contain exactly one %s.
    if (TextureGroup_Find(name, &group) == nullptr) {
        DebugConsole->Output(notFound, name);
        return -1;
    }
    return group;
}

void F_TextureGroupLoad(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1.0);
    const int group = NamedGroup(argc, args, "texturegroup_load(): Texture group %s not found\n");
    if (group < 0) return;
    // The second argument is optional, and loading prefetches unless it says otherwise. Testing
    // argc first keeps args[1] from being read when the script passed the name alone.
    const bool prefetch = argc == 1 ? true : ZVGB(args, 1);
    TextureLoadManager& manager = TextureLoadManager_Get();
    // Whether loading happens in the background is a setting of the manager and not a choice of
    // the script. The result changes from -1 to 0 only if the request was accepted.
    if (manager.LoadGroup(group, prefetch, manager.asynchronous != 0)) Builtin_SetNumber(result, 0.0);
}

void F_TextureGroupUnload(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1.0);
    const int group = NamedGroup(argc, args, "texturegroup_unload(): Texture group %s not found\n");
    if (group < 0) return;
    if (TextureLoadManager_Get().UnloadGroup(group)) Builtin_SetNumber(result, 0.0);
}

void F_TextureGroupGetStatus(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1.0);
    const int group = NamedGroup(argc, args, "texturegroup_get_status(): Texture group %s not found\n");
    if (group < 0) return;
    const int status = TextureGroup_GetStatus(group);
    // A negative status means that it could not be determined. It is reported on the console, and
    // the script sees the same -1 as for an unknown group.
    if (status < 0) {
        DebugConsole->Output("texturegroup_get_status(): Couldn't determine status of texture group %s\n",
                             ZVGS(args, 0));
        return;
    }
    Builtin_SetNumber(result, status);
}

void F_TextureGroupSetMode(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1.0);
    TextureLoadManager& manager = TextureLoadManager_Get();
    // The field has the opposite sense of the argument: passing true stores 0 and turns implicit
    // loading off. That is why the field is compared with 0 when it is handed to SetMode below.
    if (argc >= 1) manager.implicitLoading = ZVGB(args, 0) ? 0 : 1;
    if (argc >= 2) {
        // The mode setter keeps the debug view and the display flags in step;
        // the fallback sprite is only changed by a third argument.
        const int32_t fallback = manager.defaultSprite;
        // The -1 stands in the place of the fallback sprite, which is why the old one is saved and
        // put back. With sprite 7 as fallback, a call with (true, false) stores 0, calls
        // SetMode(true, false, -1) and then restores 7.
        manager.SetMode(manager.implicitLoading == 0, ZVGB(args, 1), -1);
        manager.defaultSprite = fallback;
    }
    if (argc >= 3) {
        const int sprite = ZVGI32(args, 2);
        // Handled after the restore above, so a third argument has the last word. A sprite that
        // does not exist resets the fallback to -1 and does not keep the earlier one.
        if (Sprite_Exists(sprite)) {
            manager.defaultSprite = sprite;
        } else {
            DebugConsole->Output(
                "texturegroup_mode: Specified sprite %d does not exist, switching back to default\n", sprite);
            manager.defaultSprite = -1;
        }
    }
}

void F_TextureDebugMessages(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1.0);
    if (!Builtin_HasArgs(argc, 1)) return;
    g_textureDebugLevel = ZVGI32(args, 0);
}

// ---------------------------------------------------------------------------
// Fonts

void F_FontExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetNumber(result, Font_Exists(ZVGI32(args, 0)) ? 1.0 : 0.0);
}

void F_FontGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    SetText(result, Font_GetName(ZVGI32(args, 0)));
}

void F_FontGetFontName(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const CFontTW* f = Font_Get(ZVGI32(args, 0));
    // This name is stored in the font object, whereas font_get_name asks Font_GetName for the name
    // belonging to the index.
    SetText(result, f != nullptr ? f->name.c_str() : "");
}

void F_FontGetSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const CFontTW* f = Font_Get(ZVGI32(args, 0));
    // The value for a missing font depends on the query: 0 for the size and for the bold and
    // italic flags, -1 for the first and last character. A script cannot tell a missing font from
    // one that is not bold without font_exists.
    Builtin_SetNumber(result, f != nullptr ? f->size : 0.0);
}

void F_FontGetBold(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const CFontTW* f = Font_Get(ZVGI32(args, 0));
    Builtin_SetNumber(result, f != nullptr && f->bold ? 1.0 : 0.0);
}

void F_FontGetItalic(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const CFontTW* f = Font_Get(ZVGI32(args, 0));
    Builtin_SetNumber(result, f != nullptr && f->italic ? 1.0 : 0.0);
}

void F_FontGetFirst(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const CFontTW* f = Font_Get(ZVGI32(args, 0));
    Builtin_SetNumber(result, f != nullptr ? f->first : -1);
}

void F_FontGetLast(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const CFontTW* f = Font_Get(ZVGI32(args, 0));
    Builtin_SetNumber(result, f != nullptr ? f->last : -1);
}

void F_FontAddEnableAA(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    // This is one shared setting and takes no font index; font_add_get_enable_aa reads it back.
    Font_SetAddEnableAA(ZVGB(args, 0));
}

void F_FontAddGetEnableAA(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, Font_GetAddEnableAA() ? 1.0 : 0.0);
}

void F_FontAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 6)) return;
    const char* name = ZVGS(args, 0);
    const float size = ZVGF(args, 1);
    const bool bold = ZVGB(args, 2), italic = ZVGB(args, 3);
    const int first = ZVGI32(args, 4), last = ZVGI32(args, 5);
    Builtin_SetNumber(result, Font_Add(name, size, bold, italic, first, last));
}

void F_FontAddSprite(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 4)) return;
    const int sprite = ZVGI32(args, 0), first = ZVGI32(args, 1);
    const bool proportional = ZVGB(args, 2);
    const int separation = ZVGI32(args, 3);
    // The sprite is checked here and not left to Font_AddSprite, so that a bad index raises a
    // script error. The result is set before raising, so -1 is in place whatever the raise does
    // with control.
    if (!Sprite_Exists(sprite)) {
        Builtin_SetNumber(result, -1.0);
        Error_RaiseText("Trying to create font from non-existing sprite.");
        return;
    }
    Builtin_SetNumber(result, Font_AddSprite(sprite, first, proportional, separation));
}

void F_FontAddSpriteExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 4)) return;
    const int sprite = ZVGI32(args, 0);
    // The extended form takes a text map where the plain one takes the number of the first
    // character; the remaining arguments are in the same places.
    const char* map = ZVGS(args, 1);
    const bool proportional = ZVGB(args, 2);
    const int separation = ZVGI32(args, 3);
    if (!Sprite_Exists(sprite)) {
        Builtin_SetNumber(result, -1.0);
        Error_RaiseText("Trying to create font from non-existing sprite.");
        return;
    }
    Builtin_SetNumber(result, Font_AddSpriteExt(sprite, map, proportional, separation));
}

// The checks of font_replace_sprite(_ext); false after raising.
bool CheckReplace(RValue& result, int font, int sprite) {
    // The font is tested before the sprite, so when both are missing the error speaks of the font.
    // A missing font leaves the result alone, while a missing sprite sets it to 0.
    if (!Font_Exists(font)) {
        Error_RaiseText("Trying to replace non-existing font.");
        return false;
    }
    if (!Sprite_Exists(sprite)) {
        Builtin_SetNumber(result, 0.0);
        Error_RaiseText("Trying to replace font from non-existing sprite.");
        return false;
    }
    return true;
}

void F_FontReplaceSprite(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 5)) return;
    const int font = ZVGI32(args, 0), sprite = ZVGI32(args, 1), first = ZVGI32(args, 2);
    const bool proportional = ZVGB(args, 3);
    const int separation = ZVGI32(args, 4);
    if (!CheckReplace(result, font, sprite)) return;
    Builtin_SetNumber(result, Font_ReplaceSprite(font, sprite, first, proportional, separation) ? 1.0 : 0.0);
}

void F_FontReplaceSpriteExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 5)) return;
    const int font = ZVGI32(args, 0), sprite = ZVGI32(args, 1);
    const char* map = ZVGS(args, 2);
    const bool proportional = ZVGB(args, 3);
    const int separation = ZVGI32(args, 4);
    // Validation comes after all arguments are fetched, and both replace builtins share it, so
    // they raise the same errors.
    if (!CheckReplace(result, font, sprite)) return;
    Builtin_SetNumber(result, Font_ReplaceSpriteExt(font, sprite, map, proportional, separation) ? 1.0 : 0.0);
}

void F_FontDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const int font = ZVGI32(args, 0);
    // The existence test stands before the vertex flush, so a bad index raises its error without
    // touching the queue.
    if (!Font_Exists(font)) {
        Builtin_SetNumber(result, 0.0);
        Error_RaiseText("Trying to delete non-existing font.");
        return;
    }
    // Text still queued may draw with the font's glyph texture.
    VertexBuilder_Flush();
    Builtin_SetNumber(result, Font_Delete(font) ? 1.0 : 0.0);
}

// ---------------------------------------------------------------------------
// Tilesets

void F_TilesetGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    SetText(result, Background_GetName(ZVGI32(args, 0)));
}

// Prefers the texture of the page entry and falls back on the tileset's own index when it has no
// page, the same preference FrameTexture has for sprites.
int TilesetTexture(const CBackground* b) {
    return b->page != nullptr ? b->page->texture : b->textureId;
}

void F_TilesetGetInfo(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const CBackground* b = Background_Get(ZVGI32(args, 0));
    // An unknown tileset leaves the result unwritten; no struct is built.
    if (b == nullptr) return;
    ZVObjectBase* info = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitGenericObject(info);
    // Until it is stored in the result at the end, nothing the collector can see refers to this
    // struct, and the members added below allocate memory. The scope object keeps it alive until
    // the handler returns; the frames struct is held the same way.
    GCProtectScope keepInfo(info);
    info->AddReal("width", b->width);
    info->AddReal("height", b->height);
    info->AddReal("texture", TilesetTexture(b));
    info->AddReal("tile_width", b->tileWidth);
    info->AddReal("tile_height", b->tileHeight);
    info->AddReal("tile_horizontal_separator", b->tileHorizontalSeparator);
    info->AddReal("tile_vertical_separator", b->tileVerticalSeparator);
    info->AddReal("tile_columns", b->tileColumns);
    info->AddReal("tile_count", b->tileCount);
    info->AddReal("frame_count", b->frameCount);
    // The stored length is divided by 1000 to give milliseconds: 100000 becomes 100. The cast
    // keeps the fraction, which an integer division would drop.
    info->AddReal("frame_length_ms", static_cast<double>(b->frameLength) / 1000.0);

    ZVObjectBase* frames = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitGenericObject(frames);
    GCProtectScope keepFrames(frames);
    std::vector<double> row;
    // Collects, for each tile, the tiles it shows frame by frame. The list ends at the first id
    // that is 0 or less. With four frames, a tile 5 that yields 5, 6, 7, 0 is stored as the three
    // values 5, 6, 7.
    for (int t = 0; t < b->tileCount; ++t) {
        row.clear();
        bool onlyItself = true;
        for (int f = 0; f < b->frameCount; ++f) {
            const int64_t id = b->GetTileFrame(t, f);
            if (id <= 0) break;
            row.push_back(static_cast<double>(id));
            onlyItself = onlyItself && id == t;
        }
        // Tiles that do not animate are left out: those with no frames and those whose frames all
        // show the tile itself, such as 8, 8, 8, 8 for tile 8. A script must expect the member for
        // a tile to be absent.
        if (row.empty() || onlyItself) continue;
        RValue list;
        RValue_SetRealArray(&list, static_cast<int>(row.size()), row.data());
        // The member name is the tile number written in decimal, so tile 5 is found under "5".
        frames->AddRValue(std::to_string(t).c_str(), &list);
    }
    info->AddObject("frames", frames);

    // The previous value of the result is released only now, when the struct is complete, and the
    // kind is written last, after the pointer it describes.
    RValue_Destroy(&result);
    result.obj = info;
    result.flags = 0;
    result.kind = VALUE_STRUCT;
}

// Shortens the registrations below by fixing the last argument of Function_Add at 0. An argc of -1
// is used for handlers that take a varying number of arguments.
void Add(const char* name, Handler* handler, int argc) { Function_Add(name, handler, argc, 0); }

}  // namespace

void InitResourceFunctions() {
    // Read once at registration: a builtin left out because of the mode is simply unknown to the
    // game's scripts, and its handler makes no test of its own.
    const bool layerFormat = GameData_IsLayerMode();
    // ---- sprites ----
    Add("sprite_exists", F_SpriteExists, 1);
    Add("sprite_get_name", F_SpriteGetName, 1);
    Add("sprite_get_number", F_SpriteGetInt<FrameCount>, 1);
    Add("sprite_get_width", F_SpriteGetInt<Width>, 1);
    Add("sprite_get_height", F_SpriteGetInt<Height>, 1);
    Add("sprite_get_xoffset", F_SpriteGetInt<XOffset>, 1);
    Add("sprite_get_yoffset", F_SpriteGetInt<YOffset>, 1);
    Add("sprite_get_bbox_mode", F_SpriteGetInt<BoxMode>, 1);
    Add("sprite_get_bbox_left", F_SpriteGetBox<&CSprite::bbox_left>, 1);
    Add("sprite_get_bbox_top", F_SpriteGetBox<&CSprite::bbox_top>, 1);
    Add("sprite_get_bbox_right", F_SpriteGetBox<&CSprite::bbox_right>, 1);
    Add("sprite_get_bbox_bottom", F_SpriteGetBox<&CSprite::bbox_bottom>, 1);
    if (layerFormat) {
        Add("sprite_set_speed", F_SpriteSetSpeed, 3);
        Add("sprite_get_speed_type", F_SpriteGetSpeedType, 1);
        Add("sprite_get_speed", F_SpriteGetSpeed, 1);
    }
    Add("sprite_get_nineslice", F_SpriteGetNineSlice, 1);
    Add("sprite_set_nineslice", F_SpriteSetNineSlice, 2);
    Add("sprite_nineslice_create", F_SpriteNineSliceCreate, 0);
    Add("sprite_add", F_SpriteAdd, 6);
    Add("sprite_add_ext", F_SpriteAddExt, 5);
    Add("sprite_replace", F_SpriteReplace, 7);
    Add("sprite_create_from_surface", F_SpriteCreateFromSurface, 9);
    Add("sprite_add_from_surface", F_SpriteAddFromSurface, 8);
    Add("sprite_duplicate", F_SpriteDuplicate, 1);
    Add("sprite_assign", F_SpriteAssign, 2);
    Add("sprite_merge", F_SpriteMerge, 2);
    Add("sprite_delete", F_SpriteDelete, 1);
    Add("sprite_set_offset", F_SpriteSetOffset, 3);
    Add("sprite_set_bbox_mode", F_SpriteSetBboxMode, 2);
    Add("sprite_set_bbox", F_SpriteSetBbox, 5);
    Add("sprite_collision_mask", F_SpriteCollisionMask, 9);
    Add("sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2);
    Add("sprite_save", F_SpriteSave, 3);
    Add("sprite_save_strip", F_SpriteSaveStrip, 2);
    Add("sprite_prefetch", F_SpritePrefetch, 1);
    Add("sprite_prefetch_multi", F_SpritePrefetchMulti, 1);
    Add("sprite_flush", F_SpriteFlush, 1);
    Add("sprite_flush_multi", F_SpriteFlushMulti, 1);
    Add("sprite_set_cache_size", F_ZeroResult, 2);
    Add("sprite_set_cache_size_ext", F_ZeroResult, 3);
    Add("sprite_get_tpe", F_ZeroResult, 2);
    // ---- textures and texture groups ----
    if (layerFormat) {
        Add("texture_is_ready", F_TextureIsReady, 1);
        Add("texture_prefetch", F_TexturePrefetch, 1);
        Add("texture_flush", F_TextureFlush, 1);
        Add("texturegroup_get_textures", F_TextureGroupGetTextures, 1);
        Add("texturegroup_get_sprites", F_TextureGroupGetSprites, 1);
        Add("texturegroup_get_fonts", F_TextureGroupGetFonts, 1);
        Add("texturegroup_get_tilesets", F_TextureGroupGetTilesets, 1);
        // The count is open because the prefetch flag may be omitted; the handler inspects argc.
        // texturegroup_set_mode is open for the same reason and changes only the settings it is
        // given.
        Add("texturegroup_load", F_TextureGroupLoad, -1);
        Add("texturegroup_unload", F_TextureGroupUnload, 1);
        Add("texturegroup_get_status", F_TextureGroupGetStatus, 1);
        Add("texturegroup_set_mode", F_TextureGroupSetMode, -1);
        Add("texture_debug_messages", F_TextureDebugMessages, 1);
    }
    // ---- fonts ----
    Add("font_exists", F_FontExists, 1);
    Add("font_get_name", F_FontGetName, 1);
    Add("font_get_fontname", F_FontGetFontName, 1);
    Add("font_get_size", F_FontGetSize, 1);
    Add("font_get_bold", F_FontGetBold, 1);
    Add("font_get_italic", F_FontGetItalic, 1);
    Add("font_get_first", F_FontGetFirst, 1);
    Add("font_get_last", F_FontGetLast, 1);
    Add("font_add_enable_aa", F_FontAddEnableAA, 1);
    Add("font_add_get_enable_aa", F_FontAddGetEnableAA, 0);
    Add("font_add", F_FontAdd, 6);
    Add("font_add_sprite", F_FontAddSprite, 4);
    Add("font_add_sprite_ext", F_FontAddSpriteExt, 4);
    Add("font_replace_sprite", F_FontReplaceSprite, 5);
    Add("font_replace_sprite_ext", F_FontReplaceSpriteExt, 5);
    Add("font_delete", F_FontDelete, 1);
    Add("font_set_cache_size", F_ZeroResult, 2);
}

// Kept apart from InitResourceFunctions because the tileset queries are registered together with
// the layer builtins, through the hook that calls this function.
void InitTilesetFunctions() {
    Add("tileset_get_info", F_TilesetGetInfo, 1);
    Add("tileset_get_name", F_TilesetGetName, 1);
}
