/*
 * Answers script queries about textures, sprites, tilesets and fonts, and measures text in the
 * current font. Builtins check the argument count, resolve the asset or handle, and write the
 * answer to result as a number, pointer, array or struct. A texture handle is either a texture
 * table index or the address of a page entry, and addresses are looked up among the known entries
 * before use. The info builtins build nested structs and keep the root protected from the garbage
 * collector until it is handed to result. Nothing is callable from scripts until the two Init
 * functions at the end have registered the names.
 */
#include "functions/Function/Function_TextureQuery.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "core/ObjectBase.h"
#include "functions/Function/Function_Window.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/text/Font.h"
#include "graphics/text/FontFreeType.h"
#include "graphics/text/Text.h"
#include "graphics/textures/Background.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureTable.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "sequence/TimeLine_Main.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "skeleton/SkeletonKit.h"
#include "world/Instance.h"

namespace {

// ---- texture handles ----

// Whether p is the address of one of the page entries the runtime knows:
// the data file's table, sprite frames, tileset and font pages. A handle is
// only ever read through an entry found here, so a number a script makes up
// is never taken for an address.
const TexturePageEntry* KnownPageEntry(intptr_t p) {
    // The cast pointer is compared but not dereferenced, so an arbitrary number costs a full scan
    // and nothing more. A new owner of page entries has to be added to the loops below, or handles
    // to its entries will resolve to null.
    const auto* e = reinterpret_cast<const TexturePageEntry*>(p);
    for (int i = 0, n = TexturePage_Count(); i < n; ++i)
        if (TexturePage_Get(i) == e) return e;
    for (int s = 0, n = Sprite_Count(); s < n; ++s) {
        const CSprite* sprite = Sprite_Get(s);
        // Sprites can be absent from their slot or have no frame array, so both are tested before
        // the frames are walked.
        if (sprite == nullptr || sprite->frames == nullptr) continue;
        for (int f = 0; f < sprite->num_subimages; ++f)
            if (sprite->frames[f] == e) return e;
    }
    for (int b = 0, n = Background_Count(); b < n; ++b) {
        const CBackground* background = Background_Get(b);
        if (background != nullptr && background->page == e) return e;
    }
    for (int f = 0, n = Font_Count(); f < n; ++f) {
        const CFontTW* font = Font_Get(f);
        if (font != nullptr && font->page == e) return e;
    }
    return nullptr;
}

// A handle is a page entry when it is no index of the texture table (and not -1).
const TexturePageEntry* PageOfHandle(int64_t handle) {
    // Rejects small and negative numbers before the scan: with 10 textures, any handle up to 10
    // returns null here without searching the sprites, tilesets and fonts.
    if (handle == -1 || handle <= static_cast<int64_t>(Texture_Count())) return nullptr;
    return KnownPageEntry(static_cast<intptr_t>(handle));
}

// The stored size of the entry's texture; false when the texture has no entry.
bool TextureSize(const TexturePageEntry* e, float* sw, float* sh) {
    const TextureEntry* t = Texture_GetEntry(e->texture);
    // SetUVs divides by both sizes, so zero or negative ones count as no size. On false the
    // outputs are left unwritten.
    if (t == nullptr || t->width <= 0 || t->height <= 0) return false;
    *sw = static_cast<float>(t->width);
    *sh = static_cast<float>(t->height);
    return true;
}

// Writes eight numbers: left, top, right, bottom, the x and y offsets, then the share of the
// original width and height that the entry covers. A null entry, or one whose texture has no size,
// gives the defaults 0, 0, 1, 1, 0, 0, 1, 1, so the array always has eight elements.
void SetUVs(RValue& result, const TexturePageEntry* e) {
    double uv[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    float sw = 0, sh = 0;
    if (e != nullptr && TextureSize(e, &sw, &sh)) {
        const float rw = 1.0f / sw, rh = 1.0f / sh;
        // For an entry at x 64 with crop_width 32 on a texture 256 wide, the left edge is 64 / 256
        // = 0.25 and the right edge is 96 / 256 = 0.375.
        uv[0] = static_cast<float>(e->x) * rw;
        uv[1] = static_cast<float>(e->y) * rh;
        uv[2] = static_cast<float>(e->x + e->crop_width) * rw;
        uv[3] = static_cast<float>(e->y + e->crop_height) * rh;
        uv[4] = e->x_offset;
        uv[5] = e->y_offset;
        // The trim offsets stay in pixels, unlike the four edges before them.
        uv[6] = e->original_width != 0 ? double(e->w) / double(e->original_width) : 1.0;
        // A w of 32 from an original width of 64 gives 0.5. An original size of 0 gives 1.0
        // instead of a division by zero.
        uv[7] = e->original_height != 0 ? double(e->h) / double(e->original_height) : 1.0;
    }
    RValue_SetRealArray(&result, 8, uv);
}

// Releases what result held before overwriting it, since the new payload shares storage with the
// old one. The value comes back as a handle through ZVGNumOrPtr when a script passes it to a
// texture builtin.
void SetPointer(RValue& result, intptr_t value) {
    RValue_Destroy(&result);
    result.ptr = reinterpret_cast<void*>(value);
    result.flags = 0;
    result.kind = VALUE_PTR;
}

// Stores the object without protecting it, so builders that hold a GCProtectScope call this while
// the scope is still open.
void SetStruct(RValue& result, ZVObjectBase* object) {
    RValue_Destroy(&result);
    result.obj = object;
    result.flags = 0;
    result.kind = VALUE_STRUCT;
}

// The new struct is not protected here. The info builders either put it in a GCProtectScope or
// link it into an already protected object before they add fields, because adding fields can
// allocate.
ZVObjectBase* NewStruct() {
    ZVObjectBase* s = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitGenericObject(s);
    return s;
}

// ---- textures ----

// The handle as a texture index; -1 (no entry) for anything outside the
// table, so a wide handle is never cut down to some other texture's index.
int IndexOfHandle(int64_t handle) {
    // The range test is made on the full 64-bit value. Narrowing first would turn 4294967299 into
    // index 3, while here it gives -1.
    return handle >= 0 && handle < static_cast<int64_t>(Texture_Count()) ? static_cast<int>(handle) : -1;
}
void F_texture_get_width(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetNumber(result, Texture_GetUVWidth(IndexOfHandle(ZVGNumOrPtr(args, 0))));
}
void F_texture_get_height(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetNumber(result, Texture_GetUVHeight(IndexOfHandle(ZVGNumOrPtr(args, 0))));
}
void F_texture_get_uvs(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    SetUVs(result, PageOfHandle(ZVGNumOrPtr(args, 0)));
}
// A texture index of the table, or the texture of a known page entry; -1 for none.
int TextureOfHandle(int64_t handle) {
    // The order of the two lookups does not matter for table indices, as PageOfHandle returns null
    // for them. A number that is neither an index nor a known entry ends as -1, which the callers
    // skip.
    if (const TexturePageEntry* e = PageOfHandle(handle)) return e->texture;
    return IndexOfHandle(handle);
}
void F_texture_preload(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const int texture = TextureOfHandle(ZVGNumOrPtr(args, 0));
    if (texture >= 0) Texture_Preload(texture);
}
void F_texture_set_priority(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    // The priority is not used: the texture is fetched, loading it when needed.
    const int texture = TextureOfHandle(ZVGNumOrPtr(args, 0));
    if (texture >= 0) Texture_Get(texture);
}
void F_texture_global_scale(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const int32_t scale = ZVGI32(args, 0);
    // A power of two has a single bit set, so 8 & 7 is 0 and passes, while 6 & 5 is 4 and is
    // refused. Zero needs the separate test, because 0 & -1 is also 0.
    if (scale <= 0 || (scale & (scale - 1)) != 0) {
        Error_Raise("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
        return;
    }
    Image_SetTextureScale(scale);
}

// ---- sprites ----

// The frame a sub-image argument names: negative means self's image index.
int FrameOf(const CSprite* s, int32_t subimg, CInstance* self) {
    // The image index is rounded down, so 2.9 means frame 2. Without an instance the first frame
    // is used.
    if (subimg < 0) subimg = self != nullptr ? static_cast<int32_t>(std::floor(self->GetImageIndex())) : 0;
    const int n = s->num_subimages;
    // Avoids a remainder by zero. The returned 0 is then not a valid frame, so a caller that
    // indexes the frames itself must still compare it with num_subimages.
    if (n <= 0) return 0;
    // Wraps out-of-range frames: with 4 sub-images, 6 becomes 2. An image index can itself be
    // negative, and -1 % 4 is -1 in C++, so 4 is added to give 3.
    int frame = subimg % n;
    if (frame < 0) frame += n;
    return frame;
}

// An unknown sprite raises an error and leaves result as it was, while vector and skeleton sprites
// raise one and also set -1. Other types return a pointer value, not a plain number.
void F_sprite_get_texture(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const CSprite* s = Sprite_Get(ZVGI32(args, 0));
    if (s == nullptr) {
        Error_Raise("Trying to get texture from non-existing sprite.");
        return;
    }
    if (s->type == SPRITE_VECTOR) {
        Error_Raise("sprite_get_texture: not supported for vector sprites");
        Builtin_SetNumber(result, -1.0);
        return;
    }
    if (s->type == SPRITE_SKELETON) {
        Error_Raise("sprite_get_texture: not supported for skeleton based sprites");
        Builtin_SetNumber(result, -1.0);
        return;
    }
    SetPointer(result, s->GetTexture(FrameOf(s, ZVGI32(args, 1), self)));
}

void F_sprite_get_uvs(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const CSprite* s = Sprite_Get(ZVGI32(args, 0));
    if (s == nullptr) {
        Error_Raise("Trying to get texture from non-existing sprite.");
        return;
    }
    if (s->type != SPRITE_BITMAP) {
        Error_Raise("sprite_get_uvs: not supported for vector sprites");
        return;
    }
    const int frame = FrameOf(s, ZVGI32(args, 1), self);
    // Covers a sprite without a frame array and one with no sub-images, where FrameOf returns 0.
    // SetUVs then receives null and answers with its default rectangle.
    const bool hasFrame = s->frames != nullptr && frame < s->num_subimages;
    SetUVs(result, hasFrame ? s->frames[frame] : nullptr);
}

// An array value of new structs, one per item, each filled by fill(struct, i).
template <class Fill>
void StructArray(RValue* out, int count, Fill fill) {
    // The old content of out is not released, so callers pass a fresh RValue. A count of 0 gives
    // an empty array.
    RefDynamicArrayOfRValue* array = Array_Create(count);
    out->flags = 0;
    out->arr = array;
    out->kind = VALUE_ARRAY;
    // Keeps the array alive across the loop, since every NewStruct allocates and could start a
    // collection. The protection ends on return, so the caller should attach the array to a
    // protected object at once.
    GCProtectScope keep(array);
    for (int i = 0; i < count; ++i) {
        ZVObjectBase* item = NewStruct();
        array->items[i].flags = 0;
        array->items[i].obj = item;
        array->items[i].kind = VALUE_STRUCT;
        // The item is stored and reported to the collector before fill runs, so it is reachable
        // through the protected array while fill allocates its fields.
        GC_WriteBarrier(array, item);
        fill(item, i);
    }
}

// Takes over the caller's local value: it is destroyed once the field is added and must not be
// used afterwards.
void AddArray(ZVObjectBase* s, const char* name, RValue* array) {
    s->AddRValue(name, array);
    RValue_Destroy(array);
}

// The mixed array builder takes numbers and texts as parallel lists, so zeros of the same length
// stand beside the texts. The text pointers are borrowed and have to stay valid during the call.
void AddStringArray(ZVObjectBase* s, const char* name, const std::vector<const char*>& texts) {
    std::vector<double> zeros(texts.size(), 0.0);
    RValue array;
    RValue_SetMixedArray(&array, static_cast<int>(texts.size()), zeros.data(), texts.data());
    AddArray(s, name, &array);
}

// Creates the field with the value undefined, so that scripts find the name even when there is no
// data. An undefined value owns nothing, so the local needs no release.
void AddUndefined(ZVObjectBase* s, const char* name) {
    RValue undefined;
    undefined.flags = 0;
    undefined.kind = VALUE_UNDEFINED;
    s->AddRValue(name, &undefined);
}

// Adds one struct per sub-image, in order, so the array index is the frame number. A sprite
// without a frame array gets an empty list.
void AddFrames(ZVObjectBase* info, const CSprite* s) {
    const int count = s->frames != nullptr ? s->num_subimages : 0;
    RValue frames;
    StructArray(&frames, count, [&](ZVObjectBase* f, int i) {
        static const TexturePageEntry kNone{};
        // A null frame is described by a default entry instead of being skipped, which keeps the
        // later frames at their own indices.
        const TexturePageEntry* e = s->frames[i] != nullptr ? s->frames[i] : &kNone;
        f->AddInt("x", e->x);
        f->AddInt("y", e->y);
        f->AddInt("w", e->w);
        f->AddInt("h", e->h);
        f->AddInt("x_offset", e->x_offset);
        f->AddInt("y_offset", e->y_offset);
        f->AddInt("crop_width", e->crop_width);
        f->AddInt("crop_height", e->crop_height);
        f->AddInt("original_width", e->original_width);
        f->AddInt("original_height", e->original_height);
        f->AddInt("texture", e->texture);
    });
    AddArray(info, "frames", &frames);
}

// The skeleton fields, read from the sprite's skeleton data.
void AddSkeleton(ZVObjectBase* info, const CSkeletonSprite* k) {
    // The data pointer is used unchecked from here on; F_sprite_get_info calls this only after
    // testing it.
    const spSkeletonData* data = k->skeletonData;
    const int pages = k->GetAtlasPageCount();
    info->AddInt("num_atlas", pages);
    std::vector<double> textures;
    for (int i = 0; i < pages; ++i) textures.push_back(k->GetAtlasPageTexture(i));
    RValue atlas;
    RValue_SetRealArray(&atlas, pages, textures.data());
    AddArray(info, "atlas_textures", &atlas);
    info->AddBool("premultiplied", k->IsPremultiplied() ? 1 : 0);
    std::vector<const char*> names;
    // These pointers refer to strings owned by the skeleton data, not by the vector, so the same
    // vector can be cleared and reused for the skins.
    for (const spAnimation* a : data->animations) names.push_back(a->name.c_str());
    AddStringArray(info, "animation_names", names);
    names.clear();
    for (const spSkin* skin : data->skins) names.push_back(skin->name.c_str());
    AddStringArray(info, "skin_names", names);

    RValue bones;
    StructArray(&bones, static_cast<int>(data->bones.size()), [&](ZVObjectBase* b, int i) {
        const spBoneData* bone = data->bones[size_t(i)];
        // A root bone has no parent, and gets undefined so that it can't be confused with a bone
        // whose parent has an empty name.
        if (bone->parent != nullptr)
            b->AddString("parent", bone->parent->name.c_str());
        else
            AddUndefined(b, "parent");
        b->AddString("name", bone->name.c_str());
        b->AddInt("index", bone->index);
        b->AddReal("length", bone->length);
        b->AddReal("x", bone->x);
        b->AddReal("y", bone->y);
        b->AddReal("rotation", bone->rotation);
        b->AddReal("scale_x", bone->scaleX);
        b->AddReal("scale_y", bone->scaleY);
        b->AddReal("shear_x", bone->shearX);
        b->AddReal("shear_y", bone->shearY);
        b->AddInt("transform_mode", static_cast<int>(bone->transformMode));
    });
    AddArray(info, "bones", &bones);

    RValue slots;
    StructArray(&slots, static_cast<int>(data->slots.size()), [&](ZVObjectBase* s, int i) {
        const spSlotData* slot = data->slots[size_t(i)];
        s->AddString("name", slot->name.c_str());
        s->AddInt("index", slot->index);
        s->AddString("bone", slot->boneData != nullptr ? slot->boneData->name.c_str() : "(none)");
        s->AddString("attachment", slot->attachmentName.c_str());
        s->AddReal("red", slot->color.r);
        s->AddReal("green", slot->color.g);
        s->AddReal("blue", slot->color.b);
        s->AddReal("alpha", slot->color.a);
        s->AddInt("blend_mode", static_cast<int>(slot->blendMode));
        // The dark colour fields exist only on slots that have such a colour, so a script has to
        // test for them before reading.
        if (slot->hasDarkColor) {
            s->AddReal("dark_red", slot->darkColor.r);
            s->AddReal("dark_green", slot->darkColor.g);
            s->AddReal("dark_blue", slot->darkColor.b);
            s->AddReal("dark_alpha", slot->darkColor.a);
        }
    });
    AddArray(info, "slots", &slots);
}

// The keys of the sequence's first track when it is the sprite's frames track.
const IKeyframeStore* FrameKeys(const CSequence* q) {
    // Only the first track is examined. A sequence without tracks, or whose first track is of
    // another type, gives null, which the caller turns into an empty frame_info array.
    CSequenceBaseTrack* first = q->firstTrack;
    if (first == nullptr || first->type != eSTT_SpriteFrames) return nullptr;
    return first->GetLinkedKeyframeStore();
}

// Without a sequence both fields are undefined. With a sequence, messages is undefined when there
// are no message keys, but frame_info is still an array, possibly empty.
void AddSequenceFields(ZVObjectBase* info, const CSequence* q) {
    const IKeyframeStore* messages = q != nullptr ? q->messageEventKeyframes : nullptr;
    if (messages == nullptr || messages->GetKeyframeCount() == 0) {
        AddUndefined(info, "messages");
    } else {
        struct Message {
            float frame;
            const char* text;
        };
        // Events are collected first because the array needs its final length and one key can hold
        // several. A key at frame 0 with two events and a key at frame 5 with one give three
        // entries, at frames 0, 0 and 5.
        std::vector<Message> list;
        for (int32_t k = 0; k < messages->GetKeyframeCount(); ++k) {
            const CKeyframe* key = messages->Key(k);
            const auto* m = key != nullptr ? static_cast<const CMessageEventKey*>(key->GetFirstChannel()) : nullptr;
            // Keys without a channel carry no events and add nothing to the list, so the result
            // can be an empty array even though keys exist.
            if (m == nullptr) continue;
            for (int32_t e = 0; e < m->eventCount; ++e) list.push_back({key->frame, m->events[e]});
        }
        RValue array;
        StructArray(&array, static_cast<int>(list.size()), [&](ZVObjectBase* s, int i) {
            s->AddReal("frame", list[size_t(i)].frame);
            s->AddString("message", list[size_t(i)].text != nullptr ? list[size_t(i)].text : "");
        });
        AddArray(info, "messages", &array);
    }
    if (q == nullptr) {
        AddUndefined(info, "frame_info");
        return;
    }
    const IKeyframeStore* keys = FrameKeys(q);
    const int count = keys != nullptr ? keys->GetKeyframeCount() : 0;
    RValue frames;
    StructArray(&frames, count, [&](ZVObjectBase* s, int i) {
        const CKeyframe* key = keys->Key(i);
        const auto* payload = static_cast<const CSpriteFramesTrackKey*>(key->GetFirstChannel());
        s->AddReal("frame", key->frame);
        s->AddReal("duration", key->length);
        // A key without a payload still gets an entry, with image 0, so the list keeps one element
        // per key.
        s->AddInt("image_index", payload != nullptr ? payload->imageIndex : 0);
    });
    AddArray(info, "frame_info", &frames);
}

// Builds one struct with the general fields, then adds frames for bitmap sprites or the skeleton
// fields for skeleton sprites. An unknown sprite raises no error and leaves result untouched.
void F_sprite_get_info(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const CSprite* s = Sprite_Get(ZVGI32(args, 0));
    if (s == nullptr) return;
    ZVObjectBase* info = NewStruct();
    // The struct is reachable from nowhere else until SetStruct at the end, while the helpers in
    // between allocate many arrays and structs. This scope must therefore cover the whole build.
    GCProtectScope keep(info);
    info->AddInt("width", s->width);
    info->AddInt("height", s->height);
    info->AddInt("xoffset", s->xoffset);
    info->AddInt("yoffset", s->yoffset);
    info->AddBool("transparent", s->transparent);
    info->AddBool("smooth", s->smooth);
    info->AddBool("preload", s->preload);
    info->AddInt("type", s->type);
    info->AddReal("bbox_left", s->bbox_left);
    info->AddReal("bbox_top", s->bbox_top);
    info->AddReal("bbox_right", s->bbox_right);
    info->AddReal("bbox_bottom", s->bbox_bottom);
    info->AddString("name", s->name != nullptr ? s->name : "");
    info->AddInt("num_subimages", s->num_subimages);
    // A sprite may have no sequence. The speed is then reported as 1.0 and the speed type as -1,
    // and AddSequenceFields receives the null pointer.
    const auto* q = static_cast<const CSequence*>(s->sequence);
    info->AddReal("frame_speed", q != nullptr ? q->playbackSpeed : 1.0);
    info->AddInt("frame_type", q != nullptr ? q->playbackSpeedType : -1);
    info->AddBool("use_mask", s->use_mask);
    info->AddBool("rotated_bounds", s->rotated_bounds);
    // Masks made at run time take precedence over the count from the data file.
    info->AddInt("num_masks", s->runtimeMasks != nullptr ? s->runtimeMaskCount : s->fileMaskCount);
    if (s->type == SPRITE_BITMAP) AddFrames(info, s);
    // Both pointers are tested because AddSkeleton reads the skeleton data without a check of its
    // own.
    if (s->type == SPRITE_SKELETON && s->skeleton != nullptr && s->skeleton->skeletonData != nullptr)
        AddSkeleton(info, s->skeleton);
    RValue nineSlice;
    NineSlice_ToValue(s->nineSlice, &nineSlice);
    info->AddRValue("nineslice", &nineSlice);
    RValue_Destroy(&nineSlice);
    AddSequenceFields(info, q);
    SetStruct(result, info);
}

// ---- tilesets ----

void F_tileset_get_texture(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const CBackground* b = Background_Get(ZVGI32(args, 0));
    if (b == nullptr) {
        Error_Raise("Trying to get texture from non-existing background.");
        return;
    }
    SetPointer(result, b->GetTexture());
}
void F_tileset_get_uvs(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const CBackground* b = Background_Get(ZVGI32(args, 0));
    if (b == nullptr) {
        Error_Raise("Trying to get texture from non-existing background.");
        return;
    }
    // The page may be null, in which case SetUVs answers with the default rectangle and no error.
    SetUVs(result, b->page);
}

// ---- fonts ----

CFontTW* FontOr(const RValue* args, const char* missing) {
    // Callers must still test for null after the error has been raised. The message goes through
    // "%s" so that a percent sign in it is not read as a format.
    CFontTW* f = Font_Get(ZVGI32(args, 0));
    if (f == nullptr) Error_Raise("%s", missing);
    return f;
}
constexpr const char* kNoFontTexture = "trying to get texture from non-existing font";

void F_font_get_texture(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    if (const CFontTW* f = FontOr(args, kNoFontTexture)) SetPointer(result, f->GetTexture());
}

void F_font_get_uvs(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const CFontTW* f = FontOr(args, kNoFontTexture);
    if (f == nullptr) return;
    // Builds the eight numbers in a temporary and keeps the first four, the edges. The elements
    // are copied out before the temporary is destroyed, as they live in its array. A font without
    // a page entry gives 0, 0, 1, 1.
    RValue uvs;
    SetUVs(uvs, f->page);
    double four[4];
    for (int i = 0; i < 4; ++i) four[i] = uvs.arr->items[i].real;
    RValue_Destroy(&uvs);
    RValue_SetRealArray(&result, 4, four);
}

// Where a glyph's image lies on its texture: its own position plus the
// position of the font's page entry.
void GlyphPosition(const CFontTW* f, const FontGlyph* g, double* x, double* y) {
    *x = g->x + (f->page != nullptr ? f->page->x : 0);
    *y = g->y + (f->page != nullptr ? f->page->y : 0);
}

// The glyph of the character, rasterised into the cache of a run-time font.
const FontGlyph* CachedGlyph(const CFontTW* f, uint32_t c) {
    // Only glyphs of run-time fonts go through the cache; other fonts return the glyph as found,
    // and null is passed on.
    const FontGlyph* g = f->GetGlyph(c);
    if (g == nullptr || !f->IsFreeType()) return g;
    // Font_CachedGlyph takes a position in the glyph list, so the pointer is searched for to
    // recover its index. If it is not in the list, the glyph is returned without caching.
    for (size_t i = 0; i < f->glyphs.size(); ++i)
        if (f->glyphs[i] == g) return Font_CachedGlyph(f, i);
    return g;
}

void F_font_cache_glyph(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const CFontTW* f = FontOr(args, kNoFontTexture);
    if (f == nullptr) return;
    // The second argument is a character code, not a string. When there is no glyph for it, result
    // stays as it was and no error is raised.
    const FontGlyph* g = CachedGlyph(f, static_cast<uint32_t>(ZVGI32(args, 1)));
    if (g == nullptr) return;
    double x = 0, y = 0;
    // A glyph at x 10 in a font whose page entry starts at x 200 is reported at 210, in pixels of
    // the texture and not as a 0 to 1 fraction.
    GlyphPosition(f, g, &x, &y);
    ZVObjectBase* s = NewStruct();
    s->AddReal("x", x);
    s->AddReal("y", y);
    SetStruct(result, s);
}

void F_font_enable_sdf(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    CFontTW* f = FontOr(args, "font_enable_sdf() - font not found");
    if (f == nullptr) return;
    // Setting the SDF state is refused for fonts that are not FreeType, whereas the matching
    // getters accept any existing font.
    if (!f->IsFreeType()) {
        Error_Raise("font_enable_sdf() - SDF rendering can only be enabled for freetype fonts");
        return;
    }
    f->EnableSDF(ZVGB(args, 1));
}
void F_font_get_sdf_enabled(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    if (const CFontTW* f = FontOr(args, "font_get_sdf_enabled() - font not found"))
        Builtin_SetNumber(result, f->GetSdfEnabled() ? 1.0 : 0.0);
}
void F_font_sdf_spread(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    CFontTW* f = FontOr(args, "font_sdf_spread() - font not found");
    if (f == nullptr) return;
    if (!f->IsFreeType()) {
        Error_Raise("font_sdf_spread() - SDF spread value can only be changed for freetype fonts");
        return;
    }
    Font_SetSDFSpreadChecked(f, ZVGI32(args, 1));
}
void F_font_get_sdf_spread(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    if (const CFontTW* f = FontOr(args, "font_get_sdf_spread() - font not found"))
        Builtin_SetNumber(result, f->sdfSpread);
}

// The UTF-8 text of one character.
std::string Utf8(uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        // Two bytes carry 5 and 6 bits of the code: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
        // 0xA9.
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// Unlike the other font builtins, an unknown font raises no error here and leaves result
// untouched.
void F_font_get_info(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const CFontTW* f = Font_Get(ZVGI32(args, 0));
    if (f == nullptr) return;
    ZVObjectBase* info = NewStruct();
    GCProtectScope keep(info);
    info->AddInt("ascenderOffset", f->ascenderOffset);
    info->AddInt("ascender", f->ascender);
    info->AddReal("size", f->size);
    info->AddInt("spriteIndex", f->spriteIndex);
    // Fonts without a page entry report their own texture number instead.
    info->AddInt("texture", f->page != nullptr ? f->page->texture : f->textureId);
    info->AddString("name", f->name.c_str());
    info->AddBool("bold", f->bold);
    info->AddBool("italic", f->italic);
    ZVObjectBase* glyphs = NewStruct();
    // Linked into the protected root before it is filled, and each glyph entry below is linked in
    // the same way, so a collection during the loop finds them all reachable.
    info->AddObject("glyphs", glyphs);
    const bool spriteFont = f->spriteIndex >= 0;
    for (const FontGlyph* g : f->glyphs) {
        if (g == nullptr) continue;
        ZVObjectBase* entry = NewStruct();
        // The field name is the character itself, so the glyph for code 65 is found under "A".
        glyphs->AddObject(Utf8(g->ch).c_str(), entry);
        if (spriteFont) {
            // A sprite font's glyph names its frame.
            entry->AddReal("char", g->w);
            // Entries of a sprite font end here and hold only "char", so scripts can't expect
            // position or size fields in them.
            continue;
        }
        entry->AddReal("char", static_cast<double>(g->ch));
        double x = 0, y = 0;
        GlyphPosition(f, g, &x, &y);
        entry->AddReal("x", x);
        entry->AddReal("y", y);
        entry->AddInt("w", g->w);
        entry->AddInt("h", g->h);
        entry->AddInt("shift", g->shift);
        entry->AddInt("offset", g->offset);
        if (g->kerning > 0) {
            // The pairs lie in memory directly behind the glyph record, and g->kerning is their
            // count. A glyph must therefore be read in place: a copy of the FontGlyph alone would
            // not have the pairs after it.
            const auto* pairs = reinterpret_cast<const FontKerningPair*>(g + 1);
            std::vector<double> numbers;
            for (int k = 0; k < g->kerning; ++k) {
                // Flattens each pair into two neighbouring numbers, the other character and then
                // the amount, so 3 pairs make an array of 6. Glyphs without pairs have no
                // "kerning" field.
                numbers.push_back(pairs[k].other);
                numbers.push_back(pairs[k].amount);
            }
            RValue kerning;
            RValue_SetRealArray(&kerning, static_cast<int>(numbers.size()), numbers.data());
            AddArray(entry, "kerning", &kerning);
        }
    }
    SetStruct(result, info);
}

// ---- text measuring (the current font) ----

template <bool Width>
void Measure(RValue& result, const RValue* args, int separation, int wrap) {
    // Holds its own copy of the text while it is measured. Width is a template argument, so each
    // instance calls just one of the two measuring functions.
    const std::string text = ZVGS(args, 0);
    Builtin_SetNumber(result, Width ? GR_Text_Width(text.c_str(), separation, wrap)
                                    : GR_Text_Height(text.c_str(), separation, wrap));
}
void F_string_width(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (Builtin_HasArgs(argc, 1)) Measure<true>(result, args, -1, -1);
}
void F_string_height(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (Builtin_HasArgs(argc, 1)) Measure<false>(result, args, -1, -1);
}
void F_string_width_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Argument 1 is the line separation and argument 2 the wrap width. They are read only after
    // the count check, and the plain versions pass -1 for both.
    if (Builtin_HasArgs(argc, 3)) Measure<true>(result, args, ZVGI32(args, 1), ZVGI32(args, 2));
}
void F_string_height_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (Builtin_HasArgs(argc, 3)) Measure<false>(result, args, ZVGI32(args, 1), ZVGI32(args, 2));
}

}  // namespace

// The strings are the names scripts call, so changing one breaks existing scripts. The tileset
// builtins are not among them and need the separate call below.
void InitTextureQueryFunctions() {
    Function_Add("texture_get_width", F_texture_get_width, 1, 0);
    Function_Add("texture_get_height", F_texture_get_height, 1, 0);
    Function_Add("texture_get_uvs", F_texture_get_uvs, 1, 0);
    Function_Add("texture_preload", F_texture_preload, 1, 0);
    Function_Add("texture_set_priority", F_texture_set_priority, 2, 0);
    Function_Add("texture_global_scale", F_texture_global_scale, 1, 0);
    Function_Add("sprite_get_texture", F_sprite_get_texture, 2, 0);
    Function_Add("sprite_get_uvs", F_sprite_get_uvs, 2, 0);
    Function_Add("sprite_get_info", F_sprite_get_info, 1, 0);
    Function_Add("font_get_texture", F_font_get_texture, 1, 0);
    Function_Add("font_get_uvs", F_font_get_uvs, 2, 0);
    Function_Add("font_get_info", F_font_get_info, 1, 0);
    Function_Add("font_cache_glyph", F_font_cache_glyph, 2, 0);
    Function_Add("font_enable_sdf", F_font_enable_sdf, 2, 0);
    Function_Add("font_get_sdf_enabled", F_font_get_sdf_enabled, 1, 0);
    Function_Add("font_sdf_spread", F_font_sdf_spread, 2, 0);
    Function_Add("font_get_sdf_spread", F_font_get_sdf_spread, 1, 0);
    Function_Add("string_width", F_string_width, 1, 0);
    Function_Add("string_height", F_string_height, 1, 0);
    Function_Add("string_width_ext", F_string_width_ext, 3, 0);
    Function_Add("string_height_ext", F_string_height_ext, 3, 0);
}

// Kept apart from the function above so that the caller can register these two at a different
// point in the order.
void InitTilesetTextureFunctions() {
    Function_Add("tileset_get_texture", F_tileset_get_texture, 1, 0);
    Function_Add("tileset_get_uvs", F_tileset_get_uvs, 1, 0);
}
