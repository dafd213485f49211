/*
 * Builds a sprite record from bytes of the loaded data file, takes it back to empty, and answers
 * what texture and bounds a frame has. LoadFromChunk first frees the old contents, then reads a
 * fixed header, an optional extended header and a body chosen by sprite type, and last the
 * sequence and nine-slice blocks. Reads go through ImageReader, whose bounds checks turn a short
 * or damaged file into a failed load. Page entries and file masks are kept as pointers into the
 * image, so that memory must outlive the sprite. Sequences and nine-slice objects are collector
 * roots while the collector is on and are deleted directly when it is off.
 */
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/VectorSprite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ScriptRef.h"
#include "graphics/textures/Bitmap.h"
#include "graphics/textures/TextureTable.h"
#include "data/io/GameDataReads.h"
#include "data/io/GameHeader.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "sequence/Sequence_Load.h"
#include "sequence/TimeLine_Main.h"

namespace {

// Page casts file bytes straight to this struct, so its layout must match the record in the file
// exactly; an added field would break both the check and the data.
constexpr size_t kPageRecordSize = sizeof(TexturePageEntry);
// Ten 32-bit words: four slice widths, the enabled switch and five tile modes.
constexpr size_t kNineSliceSize = 40;
constexpr size_t kSkeletonPageRecordSize = 12;

// Bounds-checked little-endian reads over the loaded data file.
struct ImageReader {
    // Borrowed: Page and Text hand out pointers into this memory, not copies.
    const uint8_t* image;
    size_t size;

    // Written as a subtraction because at + length could wrap around. With size 20 and at 10, at
    // most 10 bytes fit, however large length is.
    bool Fits(uint64_t at, uint64_t length) const { return at <= size && length <= size - at; }
    // A failed read leaves *out untouched, so callers give their variables a harmless start value.
    // Building the word from bytes also makes unaligned offsets and the host's byte order
    // irrelevant.
    bool U32(uint64_t at, uint32_t* out) const {
        if (!Fits(at, 4)) return false;
        const uint8_t* p = image + at;
        *out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return true;
    }
    bool I32(uint64_t at, int32_t* out) const {
        uint32_t v;
        if (!U32(at, &v)) return false;
        *out = static_cast<int32_t>(v);
        return true;
    }
    bool F32(uint64_t at, float* out) const {
        uint32_t v;
        if (!U32(at, &v)) return false;
        // Copies the bit pattern; a cast would convert the integer's value instead.
        std::memcpy(out, &v, 4);
        return true;
    }
    // A texture-page record offset: 0 is no entry; otherwise the 22 bytes must lie inside.
    bool Page(uint32_t offset, TexturePageEntry** out) const {
        // A missing entry is a success with a null pointer, so users of the list must test each
        // entry for null.
        if (offset == 0) {
            *out = nullptr;
            return true;
        }
        if (!Fits(offset, kPageRecordSize)) return false;
        *out = reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(image) + offset);
        return true;
    }
    // count page offsets starting at at; the list is a new MemAlloc array (null for 0).
    bool PageList(uint64_t at, uint32_t count, TexturePageEntry*** out) const {
        *out = nullptr;
        // Checking before the allocation also limits count to a quarter of the image size, so a
        // damaged count cannot ask for a huge array.
        if (!Fits(at, uint64_t(count) * 4)) return false;
        if (count == 0) return true;
        auto** list = static_cast<TexturePageEntry**>(MemAlloc(sizeof(TexturePageEntry*) * count));
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t offset = 0;
            // The result can be ignored, as the whole offset table was checked above.
            U32(at + 4ull * i, &offset);
            if (!Page(offset, &list[i])) {
                // Frees the array alone; its entries point into the image. *out is still null
                // here, so the caller has nothing to release.
                MemFree(list);
                return false;
            }
        }
        *out = list;
        return true;
    }
    // A NUL-terminated text inside the image, else null.
    const char* Text(uint32_t offset) const {
        if (offset == 0 || offset >= size) return nullptr;
        // The terminator must lie inside the image, or a later %s would read past its end.
        if (std::memchr(image + offset, 0, size - offset) == nullptr) return nullptr;
        return reinterpret_cast<const char*>(image + offset);
    }
};

void PrintSkeletonError(const char* spriteName, const char* why) {
    char message[512];
    // A long name or reason is cut to fit the 512 bytes, terminator included.
    std::snprintf(message, sizeof message, "Spine Error Detected: %s - %s\n", spriteName, why);
    static const char kBar[] = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";
    static_assert(sizeof kBar == 78);
    NormalConsole->Output("%s\n%s\n", kBar, kBar);
    // The text goes through "%s" because a sprite name may itself contain percent signs.
    NormalConsole->Output("%s", message);
    NormalConsole->Output("%s\n%s\n", kBar, kBar);
}

}  // namespace

CSprite::CSprite() = default;

CSprite::~CSprite() { Free(); }

// Safe to repeat: pointers are cleared once released. The destructor and each load begin here, and
// a failed load ends here. It leaves some settings alone, such as separateMasks, rotated_bounds,
// cullRadius and the playback speed.
void CSprite::Free() {
    Sprite_FreeVectorData(this);
    // Goes before the frames array, which the skeleton's constructor may have been given.
    delete skeleton;
    skeleton = nullptr;
    skeletonFrameCount = 0;
    // Without ownsFrames the entries are not the sprite's own, for example when they lie inside
    // the data file, and must not be passed to MemFree.
    if (ownsFrames && frames != nullptr) {
        for (int i = 0; i < ownedFrameCount; ++i) MemFree(frames[i]);
    }
    ownsFrames = 0;
    if (frames != nullptr) MemFree(frames);
    frames = nullptr;
    if (bitmaps != nullptr) {
        for (int i = 0; i < bitmapCount; ++i) delete bitmaps[i];
        MemFree(bitmaps);
        bitmaps = nullptr;
    }
    // The sprite's own sequence: a collector root while the collector is on.
    if (sequence != nullptr) {
        auto* q = static_cast<CSequence*>(sequence);
        sequence = nullptr;
        // With the collector on, only the root is dropped and the collector decides when the
        // object goes, since others may still refer to it.
        if (GC_IsActive())
            GC_RemoveRoot(q);
        else
            SequenceObject_Destroy(q);
    }
    SetNineSlice(nullptr);
    if (textureIds != nullptr) {
        for (int i = 0; i < textureIdCount; ++i) {
            // A negative id marks a slot without a texture.
            if (textureIds[i] >= 0) Texture_Free(textureIds[i]);
            textureIds[i] = -1;
        }
        MemFree(textureIds);
        textureIds = nullptr;
    }
    // The counts are cleared only now because the loops above still needed them.
    bitmapCount = 0;
    num_subimages = 0;
    textureIdCount = 0;
    bbox_left = bbox_top = bbox_right = bbox_bottom = 0.0f;
    width = height = 1;
    xoffset = yoffset = 0;
    transparent = 1;
    smooth = 0;
    preload = 1;
    bboxMode = 0;
    use_mask = 1;
    FreeMasks();
    // The data file's masks have the old frame size: a reloaded sprite must not read them.
    fileMasks = nullptr;
    fileMaskCount = 0;
    // LoadFromChunk does not set name or index, so a caller has to assign both after loading.
    name = nullptr;
    index = 0;
    type = SPRITE_BITMAP;
}

// Each stage runs only while ok holds, and the block at the end turns a failure into an empty
// sprite. The origin, size and flags are written to the members as they are read, so they are not
// valid until this returns true.
bool CSprite::LoadFromChunk(const uint8_t* image, size_t imageSize, size_t recordOffset, bool layerFormat) {
    Free();
    vectorFromChunk = 0;
    // A null image gets size 0, so the first Fits fails instead of reading.
    const ImageReader r{image, image != nullptr ? imageSize : 0};
    const uint64_t at = recordOffset;
    const char* reason = nullptr;
    // Keeps the first reason only and returns false, which lets a check be written as "read ||
    // bad(why)".
    auto bad = [&reason](const char* why) {
        if (reason == nullptr) reason = why;
        return false;
    };
    // The fixed part: words 0-56.
    if (!r.Fits(at, 60)) {
        GameData_Fail("SPRT", "sprite record at %zu: runs past the end of the file", recordOffset);
        return false;
    }
    uint32_t nameOffset = 0, word = 0;
    int32_t bbox[4] = {}, collisionKind = 0, count56 = 0;
    r.U32(at + 0, &nameOffset);
    r.I32(at + 4, &width);
    r.I32(at + 8, &height);
    // The file order is left, right, bottom, top, unlike the order of the members.
    for (int i = 0; i < 4; ++i) r.I32(at + 12 + 4 * i, &bbox[i]);
    bbox_left = float(bbox[0]);
    bbox_right = float(bbox[1]);
    bbox_bottom = float(bbox[2]);
    bbox_top = float(bbox[3]);
    r.U32(at + 28, &word);
    transparent = word != 0;
    r.U32(at + 32, &word);
    smooth = word != 0;
    r.U32(at + 36, &word);
    preload = word != 0;
    r.I32(at + 40, &bboxMode);
    r.I32(at + 44, &collisionKind);
    // Kind 1 turns on masks and kind 2 rotated bounds; any other value leaves both off.
    use_mask = collisionKind == 1;
    rotated_bounds = collisionKind == 2;
    r.I32(at + 48, &xoffset);
    r.I32(at + 52, &yoffset);
    r.I32(at + 56, &count56);

    bool ok = true;
    uint64_t body = at + 60;
    int32_t version = 0;
    uint32_t sequenceOffset = 0, nineSliceOffset = 0;
    // The word at 56 is either the frame count itself or -1, which announces an extended header
    // with version and type. In the layer format at version 3 that header holds speed at 68, speed
    // type at 72, the sequence offset at 76 and the nine-slice offset at 80, so the body starts at
    // 84. Without the marker, type keeps the bitmap value Free gave it.
    if (count56 == -1) {
        ok = (r.I32(at + 60, &version) && r.I32(at + 64, &type)) || bad("its header runs past the end of the file");
        body = at + 68;
        if (ok && layerFormat) {
            ok = (r.F32(at + 68, &playbackSpeed) && r.I32(at + 72, &playbackSpeedType)) ||
                 bad("its header runs past the end of the file");
            body = at + 76;
            if (ok && version >= 2) {
                ok = r.U32(at + 76, &sequenceOffset) || bad("its header runs past the end of the file");
                body = at + 80;
            }
            if (ok && version >= 3) {
                ok = r.U32(at + 80, &nineSliceOffset) || bad("its header runs past the end of the file");
                body = at + 84;
            }
        }
    } else if (count56 < 0) {
        ok = bad("a negative frame count");  // other than the -1 marker
    }

    if (ok && type == SPRITE_BITMAP) {
        int32_t count = 0;
        if (count56 != -1) {
            count = count56;
            // In the layer format a zero here means the real count is in the next word, so body
            // moves on by 4.
            if (layerFormat && count56 == 0) {
                ok = r.I32(body, &count) || bad("the frame count lies past the end of the file");
                body += 4;
            }
        } else if (layerFormat) {
            ok = r.I32(body, &count) || bad("the frame count lies past the end of the file");
            body += 4;
        }
        if (ok && count < 0) ok = bad("a negative frame count");
        if (ok)
            ok = r.PageList(body, uint32_t(count), &frames) ||
                 bad("a frame or its texture page lies outside the file");
        if (ok) {
            num_subimages = count;
            body += 4ull * uint32_t(count);
            int32_t maskCount = 0;
            ok = r.I32(body, &maskCount) || bad("the mask count lies past the end of the file");
            body += 4;
            if (ok) fileMaskCount = maskCount;
            if (ok && maskCount > 0) {
                // A mask needs a real frame size; its bytes must all lie in the image.
                ok = (width > 0 && height > 0) || bad("masks for a frame without pixels");
                // Rows are padded to whole bytes: a 10 x 4 frame takes 2 bytes a row, 8 bytes a
                // mask.
                const uint64_t maskSize = (uint64_t(width) + 7) / 8 * uint64_t(height);
                // Dividing first keeps the product of count and size from overflowing 64 bits.
                // maskSize cannot be 0, as width and height were just found positive.
                ok = ok && ((maskSize <= r.size && uint64_t(maskCount) <= r.size / maskSize &&
                             r.Fits(body, uint64_t(maskCount) * maskSize)) ||
                            bad("the masks run past the end of the file"));
                if (ok) {
                    fileMasks = image + body;
                    // True only when there is one mask for each frame.
                    separateMasks = maskCount == count;
                }
            }
        }
        if (ok) ComputeCullRadius();
    } else if (ok && type == SPRITE_VECTOR) {
        uint32_t format = 0;
        ok = r.U32(body, &format) || bad("the vector format lies past the end of the file");
        body += 4;
        std::vector<const TexturePageEntry*> pageList;
        // Only formats from 8 on carry a page list before the vector data; for older ones the list
        // passed on is empty.
        if (ok && format >= 8) {
            int32_t pages = 0;
            TexturePageEntry** list = nullptr;
            ok = (r.I32(body, &pages) && pages >= 0 && r.PageList(body + 4, uint32_t(pages), &list)) ||
                 bad("the vector page list is negative or lies outside the file");
            if (ok) pageList.assign(list, list + pages);
            // The pointers were copied to pageList, so the temporary array can go, whether or not
            // the checks passed.
            MemFree(list);
            body += 4 + 4ull * uint32_t(pages > 0 ? pages : 0);
        }
        vectorFromChunk = 1;
        if (ok) {
            const int xo = xoffset, yo = yoffset;
            ok = (body <= imageSize && Sprite_LoadVectorData(this, image + body, imageSize - body, xo, yo,
                                                             std::move(pageList))) ||
                 bad("the vector data block is broken");
        }
    } else if (ok && type == SPRITE_SKELETON) {
        int32_t pages = 0;
        ok = (r.I32(body, &pages) && pages >= 0 && r.PageList(body + 4, uint32_t(pages), &frames)) ||
             bad("the skeleton page list is negative or lies outside the file");
        // Skips the page count and its offsets. The 16-byte header that follows has version, a
        // word that is not read, JSON length and atlas length.
        uint64_t p = body + 4 + 4ull * uint32_t(pages > 0 ? pages : 0);
        uint32_t skeletonVersion = 0, jsonLength = 0, atlasLength = 0;
        if (ok)
            ok = (r.U32(p, &skeletonVersion) && r.U32(p + 8, &jsonLength) && r.U32(p + 12, &atlasLength)) ||
                 bad("the skeleton header runs past the end of the file");
        p += 16;
        // The frame number of a skeleton is not an index into frames; skeletonFrameCount holds the
        // length of that array.
        num_subimages = SPRITE_SKELETON_FRAMES;
        if (ok && skeletonVersion <= 3) {
            skeletonFrameCount = pages;
            uint32_t single[3] = {0, 0, 0};
            int32_t pageCount = 1;
            // Versions 0 and 1 describe a single page with three words before the texts. Versions
            // 2 and 3 give a page count here and put one 12-byte record per page after the texts.
            if (skeletonVersion <= 1) {
                ok = (r.U32(p, &single[0]) && r.U32(p + 4, &single[1]) && r.U32(p + 8, &single[2])) ||
                     bad("the skeleton header runs past the end of the file");
                p += 12;
            } else {
                ok = (r.I32(p, &pageCount) && pageCount >= 0) ||
                     bad("the skeleton page count is negative or lies past the end of the file");
                p += 4;
            }
            // The constructors take int lengths, hence the cap; the sum is made in 64 bits so that
            // two large lengths cannot wrap. In the file the JSON comes first, directly followed
            // by the atlas.
            if (ok)
                ok = (jsonLength <= 0x7fffffffu && atlasLength <= 0x7fffffffu &&
                      r.Fits(p, uint64_t(jsonLength) + atlasLength)) ||
                     bad("the skeleton texts run past the end of the file");
            if (ok && skeletonVersion >= 2)
                ok = r.Fits(p + uint64_t(jsonLength) + atlasLength, uint64_t(uint32_t(pageCount)) * kSkeletonPageRecordSize) ||
                     bad("the skeleton page records run past the end of the file");
            if (ok) {
                const uint8_t* text = image + p;
                CSkeletonSprite* s =
                    skeletonVersion <= 1
                        ? new CSkeletonSprite(text, int(jsonLength), int(atlasLength), int(single[0]), int(single[1]),
                                              int(single[2]))
                        : new CSkeletonSprite(text, int(jsonLength), int(atlasLength), pageCount,
                                              text + jsonLength + atlasLength,
                                              reinterpret_cast<void* const*>(frames), pages);
                // A skeleton that cannot be built is reported but does not fail the load: ok stays
                // true and skeleton stays null, so users must test it. An unsupported version ends
                // the same way.
                if (s->IsLoaded()) {
                    skeleton = s;
                } else {
                    delete s;
                    const char* spriteName = r.Text(nameOffset);
                    PrintSkeletonError(spriteName != nullptr ? spriteName : "<unnamed>", Skeleton_LastError().c_str());
                }
            }
        } else if (ok) {
            const char* spriteName = r.Text(nameOffset);
            char why[64];
            std::snprintf(why, sizeof why, "unsupported skeleton data version %u", skeletonVersion);
            PrintSkeletonError(spriteName != nullptr ? spriteName : "<unnamed>", why);
        }
    } else if (ok) {
        // Unknown types read no body: no frames, no masks.
        num_subimages = 0;
    }

    if (ok && layerFormat && sequenceOffset != 0) {
        // A word the reader skips, then the sequence record; its origin becomes the sprite's.
        ok = r.Fits(sequenceOffset, 4) || bad("the sequence block lies outside the file");
        if (ok) {
            auto* q = new CSequence();
            if (!Sequence_ReadRecord(q, image, imageSize, uint64_t(sequenceOffset) + 4)) {
                SequenceObject_Destroy(q);
                ok = bad(Sequence_LoadError());
            } else {
                // Converting a NaN or an out-of-range float to an integer is undefined, so
                // non-finite origins become 0 and the rest are held within two thousand million
                // either way, which fits 32 bits.
                xoffset = static_cast<int32_t>(std::isfinite(q->xorigin) ? std::clamp(q->xorigin, -2.0e9f, 2.0e9f) : 0.0f);
                yoffset = static_cast<int32_t>(std::isfinite(q->yorigin) ? std::clamp(q->yorigin, -2.0e9f, 2.0e9f) : 0.0f);
                sequence = q;
                // Free removes this root again when the sprite lets the sequence go.
                if (GC_IsActive()) GC_AddRoot(q);
            }
        }
    }
    if (ok && layerFormat && nineSliceOffset != 0) {
        ok = r.Fits(nineSliceOffset, kNineSliceSize) || bad("the nine-slice block lies outside the file");
        if (ok) {
            auto* n = new CNineSliceData;
            uint32_t enabled = 0;
            r.I32(nineSliceOffset + 0, &n->left);
            r.I32(nineSliceOffset + 4, &n->top);
            r.I32(nineSliceOffset + 8, &n->right);
            r.I32(nineSliceOffset + 12, &n->bottom);
            r.U32(nineSliceOffset + 16, &enabled);
            n->enabled = enabled != 0;
            for (int i = 0; i < 5; ++i) r.I32(nineSliceOffset + 20 + 4ull * i, &n->tileMode[i]);
            n->dirty = true;
            // Counts this sprite as a holder, which makes Free release the object.
            SetNineSlice(n);
        }
    }
    if (!ok) {
        GameData_Fail("SPRT", "sprite record at %zu: %s", recordOffset, reason != nullptr ? reason : "broken");
        // Releases whatever was attached before the failure, a sequence included. The assignments
        // after it restore the defaults of fields that Free does not touch.
        Free();
        separateMasks = 1;
        vectorFromChunk = 0;
        rotated_bounds = 0;
        playbackSpeed = 30.0f;
        playbackSpeedType = 0;
        cullRadius = 0;
        return false;
    }
    return true;
}

// The radius is the distance from the origin to the farthest frame corner, rounded up so that the
// circle covers the whole frame. A 32 x 32 frame with origin 16, 16 gives the root of 512, about
// 22.6, so 23.
void CSprite::ComputeCullRadius() {
    // Squares in double: the frame size and origin come from the data file as they stand, and
    // a product of two 32-bit differences can leave the integer range.
    const double xo = xoffset, yo = yoffset, w = width, h = height;
    const float ax = float(xo * xo), bx = float((w - xo) * (w - xo));
    const float ay = float(yo * yo), by = float((h - yo) * (h - yo));
    const float d[4] = {ax + ay, bx + ay, ax + by, bx + by};
    float best = 0.0f;
    for (float v : d) best = std::fmax(best, std::ceil(std::sqrt(v)));
    // As a float the limit rounds up to 2 to the power 31, which no int32_t can hold, so values
    // from there on are set to the maximum instead of being cast.
    cullRadius = best >= 2147483647.0f ? 2147483647 : int32_t(best);
}

// The result is a pointer when frames is set and a texture id otherwise, so the caller must know
// which case applies. A null page entry comes back as 0, not -1.
intptr_t CSprite::GetTexture(int frame) const {
    if (type == SPRITE_VECTOR || num_subimages <= 0) return -1;
    int f = frame % num_subimages;
    // The remainder keeps the sign of frame: with 4 frames, -1 gives -1 and becomes 3, the last
    // frame.
    if (f < 0) f += num_subimages;
    if (frames != nullptr) {
        // A skeleton sprite's frames are its atlas pages, not num_subimages entries.
        if (type == SPRITE_SKELETON && f >= skeletonFrameCount) return -1;
        return reinterpret_cast<intptr_t>(frames[f]);
    }
    if (textureIds != nullptr && f < textureIdCount) return textureIds[f];
    return -1;
}

SpriteRect CSprite::GetFrameBounds(int frame) const {
    SpriteRect r;
    // Unlike GetTexture, the number does not wrap: a frame outside the range gets the all-zero
    // rectangle, as do skeletons.
    if (frame < 0 || frame >= num_subimages || type == SPRITE_SKELETON) return r;
    if (type == SPRITE_VECTOR) {
        // The frame's bounds as its vector data gives them (left, right, top, bottom).
        const auto* data = static_cast<const VectorSpriteData*>(vectorData);
        if (data == nullptr || static_cast<size_t>(frame) >= data->frames.size()) return r;
        const float* b = data->frames[static_cast<size_t>(frame)].bounds;
        r.left = b[0];
        r.right = b[1];
        r.top = b[2];
        r.bottom = b[3];
        return r;
    }
    if (frames != nullptr) {
        const TexturePageEntry* e = frames[frame];
        if (e == nullptr) return r;
        r.left = e->x_offset;
        r.top = e->y_offset;
        // The entry stores a size, not an edge: offset 3 and width 10 give left 3 and right 13.
        r.right = float(e->x_offset + e->w);
        r.bottom = float(e->y_offset + e->h);
        return r;
    }
    if (bitmaps != nullptr && frame < bitmapCount && bitmaps[frame] != nullptr) {
        // The returned array belongs to the caller and has to go back through MemFree.
        float* b = bitmaps[frame]->GetOpaqueBounds();
        if (b != nullptr) {
            r.left = b[0];
            r.top = b[1];
            r.right = b[2];
            r.bottom = b[3];
            MemFree(b);
        }
    }
    return r;
}

void CSprite::SetNineSlice(CNineSliceData* data) {
    // While the collector is on, a nine-slice object held by sprites is a
    // root (a script may hold it too, so the collector frees it once all let
    // go); with the collector off the last sprite to drop it deletes it.
    if (nineSlice == data) return;
    if (CNineSliceData* old = nineSlice) {
        nineSlice = nullptr;
        // Only the last holder releases the object; with two sprites sharing it, the first to let
        // go just lowers the count to 1.
        if (--old->holders <= 0) {
            if (GC_IsActive())
                GC_RemoveRoot(old);
            else
                delete old;
        }
    }
    nineSlice = data;
    // Only the change from 0 to 1 holders adds the root, matching the single removal above.
    if (data != nullptr && data->holders++ == 0 && GC_IsActive()) GC_AddRoot(data);
}

bool Sprite_IntegerBoundingBoxes() { return Option_IsSet(OPTION_INTEGER_BBOX); }
