/*
 * Turns a binary vector-sprite block into a tree of items, subshapes, meshes and frames, and draws
 * one frame of it as triangles through the vertex builder. ParseBlock walks the block once, front
 * to back, through a bounded BlockReader; Sprite_LoadVectorData then decodes bitmaps and gradient
 * ramps into textures, sets the sprite's size, masks and bounds, and leaves the tree in
 * sprite->vectorData, which Sprite_FreeVectorData releases. Sprite_DrawVector builds the frame
 * matrix and walks the frame's objects in order, each passing through DrawObject and DrawShape to
 * Emit and EmitFringes. Clip masks are counted in the stencil buffer, so the object order and the
 * pairing of every mask with its undo matter. Block coordinates are twentieths of a pixel, and the
 * render states changed while drawing are put back at the end.
 */
#include "graphics/sprites/VectorSprite.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/DrawState.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/shader/Shader.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/Matrix.h"

namespace {

// ---- reading ----

// A bounded reader over the block: every read fails past the end, and every
// count is checked against the bytes left before anything is allocated.
struct BlockReader {
    // The block is borrowed, not copied, and must outlive the reader. Every method keeps pos at or
    // below size, which lets the others compute size - pos without wrapping.
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    // May be null. When set, it receives the reason of the first failure.
    std::string* why;

    // Returns false so that a read can fail and report in one statement. A reason already stored
    // is kept, because the first failure is the one that explains the rest.
    bool Fail(const char* reason) {
        if (why && why->empty()) *why = reason;
        return false;
    }
    bool Word(uint32_t* out) {
        // If pos were past size, the unsigned subtraction would wrap to a huge number and pass the
        // first test; the second test catches that case.
        if (size - pos < 4 || pos > size) return Fail("the block ends inside a word");
        // Copied bytewise because the address need not be aligned for a 32-bit read. The word is
        // taken in the byte order of the host.
        std::memcpy(out, data + pos, 4);
        pos += 4;
        return true;
    }
    bool I32(int32_t* out) {
        uint32_t u;
        if (!Word(&u)) return false;
        *out = static_cast<int32_t>(u);
        return true;
    }
    bool F32(float* out) {
        uint32_t u;
        if (!Word(&u)) return false;
        std::memcpy(out, &u, 4);
        return true;
    }
    bool Skip(size_t bytes) {
        if (bytes > size - pos) return Fail("the block ends inside skipped data");
        pos += bytes;
        return true;
    }
    // A count of elements of `words` words each that the block can hold.
    bool Count(int32_t* out, size_t words) {
        // `words` is the smallest size of one element, so this is a lower bound checked before a
        // resize: a count of 10 with 2 words each needs 80 bytes left. With 0 words only negative
        // counts are refused, and the caller has to check the size itself. The product is made in
        // 64 bits so that it cannot wrap.
        if (!I32(out)) return false;
        if (*out < 0) return Fail("a negative count");
        if (words > 0 && static_cast<uint64_t>(*out) * words * 4 > size - pos) return Fail("a count beyond the block");
        return true;
    }
};

// A 2 x 3 matrix (a, c, tx, b, d, ty) as a 4 x 4 row-vector matrix.
bool ReadMatrix(BlockReader& r, float m[16]) {
    // The block stores the matrix row by row, while the 4 x 4 form is used as x' = x * m[0] + y *
    // m[4] + m[12] and y' = x * m[1] + y * m[5] + m[13]. So c goes to m[4] and b to m[1]; swapping
    // them would reverse rotations.
    float a, c, tx, b, d, ty;
    if (!(r.F32(&a) && r.F32(&c) && r.F32(&tx) && r.F32(&b) && r.F32(&d) && r.F32(&ty))) return false;
    Matrix_Identity(m);
    m[0] = a;
    m[1] = b;
    m[4] = c;
    m[5] = d;
    m[12] = tx;
    m[13] = ty;
    return true;
}

// Reads count * components values, each taking a whole word in the block even when T is 16 bits
// wide. For example, 5 triangles of 3 indices take 60 bytes and give 15 values.
template <typename T>
bool ReadArray(BlockReader& r, int32_t count, int components, std::vector<T>& out) {
    if (count < 0) return r.Fail("a negative array count");
    if (static_cast<uint64_t>(count) * components * 4 > r.size - r.pos) return r.Fail("an array beyond the block");
    out.resize(static_cast<size_t>(count) * components);
    for (auto& v : out) {
        uint32_t word = 0;
        // The result can be ignored because the size check above has already covered every word of
        // the array.
        r.Word(&word);
        if constexpr (std::is_same_v<T, float>) {
            std::memcpy(&v, &word, 4);
        } else {
            v = static_cast<T>(word & 0xFFFFu);  // 16-bit elements sit in the low half of their word
        }
    }
    return true;
}

// The header is 8 words below format 5, 10 in format 5 and 12 from format 6 on. Words 3 to 11 are
// the lengths of the arrays that follow, so edge data for fills arrives with format 5 and edge
// data for lines with format 6. Header words that a format lacks are not written here.
bool ReadMesh(BlockReader& r, int format, VectorMesh& m) {
    const int words = format >= 6 ? 12 : format >= 5 ? 10 : 8;
    for (int i = 0; i < words; ++i)
        if (!r.I32(&m.w[i])) return false;
    // The arrays are read in block order, and the first failure stops the chain. Reordering the
    // calls would shift every later array.
    return ReadArray(r, m.w[3], 2, m.vertices) && ReadArray(r, m.w[4], 2, m.pairs) &&
           ReadArray(r, m.w[5], 3, m.triangles) && ReadArray(r, m.w[6], 2, m.lineVertices) &&
           ReadArray(r, m.w[7], 3, m.lineTriangles) && ReadArray(r, m.w[8], 2, m.aaEdges) &&
           ReadArray(r, m.w[9], 2, m.aaOffsets) && ReadArray(r, m.w[10], 2, m.lineAAEdges) &&
           ReadArray(r, m.w[11], 2, m.lineAAOffsets);
}

// Reads a fill by kind: 1 is a plain colour, 2 a gradient, 3 a bitmap. Other kinds have no further
// data read, so the reader simply continues with the next fill.
bool ReadFill(BlockReader& r, int format, const std::vector<std::unique_ptr<VectorItem>>& items, VectorFillStyle& f) {
    if (!r.I32(&f.kind)) return false;
    if (f.kind == 1) return r.Word(&f.colour);
    if (f.kind == 2) {
        if (!r.I32(&f.gradientKind)) return false;
        if (format >= 8 && !r.I32(&f.rampPage)) return false;
        // Three words follow the six matrix values and are not used, but they must be skipped to
        // reach the stop count.
        if (!ReadMatrix(r, f.matrix) || !r.Skip(12)) return false;
        int32_t stops = 0;
        if (!r.Count(&stops, 2)) return false;
        f.stops.resize(static_cast<size_t>(stops));
        for (VectorStop& s : f.stops)
            if (!r.I32(&s.ratio) || !r.Word(&s.colour)) return false;
        return true;
    }
    if (f.kind == 3) {
        if (!r.I32(&f.fillKind) || !r.I32(&f.bitmapId) || !ReadMatrix(r, f.matrix) || !r.Skip(12)) return false;
        // Resolves the bitmap id to an index in the item list once, so that drawing needs no
        // search. Only items read earlier can match, since the current item is appended after its
        // fills are read. If several bitmaps share the id, the last one wins.
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i]->kind == 2 && items[i]->id == f.bitmapId) f.bitmapItem = static_cast<int32_t>(i);
        return true;
    }
    return true;
}

// The bitmap item's image data (below format 8), kept for decoding.
struct BitmapSource {
    // Index in the item list, later used to put the decoded texture on the right item. The
    // pointers below refer into the block, so decoding has to happen while the block is still
    // alive.
    size_t item;
    int32_t imageKind, width, height;
    const uint8_t* data;
    size_t dataSize;
    const uint8_t* alpha;
    size_t alphaSize;
    const uint8_t* palette;
    size_t paletteSize;
};

// Reads one item: kind 1 is a shape, kind 2 a bitmap. An item of another kind is still appended
// with its kind and id, because frame objects refer to items by position and a gap would shift all
// later indices.
bool ReadItem(BlockReader& r, int format, std::vector<std::unique_ptr<VectorItem>>& items,
              std::vector<BitmapSource>* bitmaps) {
    auto item = std::make_unique<VectorItem>();
    if (!r.I32(&item->kind) || !r.I32(&item->id)) return false;
    if (item->kind == 1) {
        for (float& b : item->bounds)
            if (!r.F32(&b)) return false;
        int32_t subshapes = 0;
        // A subshape holds at least its three counts, hence 3 words as the minimum size.
        if (!r.Count(&subshapes, 3)) return false;
        item->subshapes.resize(static_cast<size_t>(subshapes));
        for (VectorSubshape& s : item->subshapes) {
            int32_t fills = 0, lines = 0, meshes = 0;
            // All three counts come first, then the fills, line colours and meshes in that order.
            // A mesh has at least the 8 header words of the oldest layout.
            if (!r.Count(&fills, 1) || !r.Count(&lines, 1) || !r.Count(&meshes, 8)) return false;
            s.fills.resize(static_cast<size_t>(fills));
            for (VectorFillStyle& f : s.fills)
                if (!ReadFill(r, format, items, f)) return false;
            s.lineColours.resize(static_cast<size_t>(lines));
            for (uint32_t& c : s.lineColours)
                if (!r.Word(&c)) return false;
            s.meshes.resize(static_cast<size_t>(meshes));
            for (VectorMesh& m : s.meshes)
                if (!ReadMesh(r, format, m)) return false;
        }
    } else if (item->kind == 2) {
        int32_t kind = 0;
        if (!r.I32(&kind) || !r.I32(&item->width) || !r.I32(&item->height)) return false;
        if (format >= 8) {
            if (!r.I32(&item->page)) return false;
        } else {
            // Byte lengths of the image data, alpha data and palette. They are bytes and not
            // words, so Count only refuses negative values, and the total is checked below.
            int32_t z = 0, a = 0, p = 0;
            if (!r.Count(&z, 0) || !r.Count(&a, 0) || !r.Count(&p, 0)) return false;
            const uint64_t total = uint64_t(z) + uint64_t(a) + uint64_t(p);
            // The three parts lie back to back and only their sum is padded to a word: 10 + 3 + 0
            // bytes take 16.
            const uint64_t padded = (total + 3) & ~uint64_t(3);
            if (padded > r.size - r.pos) return r.Fail("bitmap data beyond the block");
            const uint8_t* base = r.data + r.pos;
            // items.size() is the index this item is about to get, since it is appended only at
            // the end of the function.
            if (bitmaps)
                bitmaps->push_back({items.size(), kind, item->width, item->height, base, size_t(z), base + z, size_t(a),
                                    base + z + a, size_t(p)});
            r.pos += static_cast<size_t>(padded);
        }
    }
    items.push_back(std::move(item));
    return true;
}

bool ReadFrame(BlockReader& r, VectorFrame& f) {
    int32_t objects = 0;
    // 25 words is the exact size of an object: 12 fields, 4 bounds, 6 matrix values and 3 skipped
    // words.
    if (!r.Count(&objects, 25)) return false;
    for (float& b : f.bounds) {
        if (!r.F32(&b)) return false;
        // Twentieths of a pixel become pixels, so 400 becomes 20.
        b *= 0.05f;
    }
    f.objects.resize(static_cast<size_t>(objects));
    for (VectorObject& o : f.objects) {
        int32_t field[12];
        for (int32_t& v : field)
            if (!r.I32(&v)) return false;
        o.present = field[0];
        o.item = field[1];
        o.depth = field[2];
        o.clipDepth = field[3];
        // Fields 4 to 7 hold the multipliers and 8 to 11 the added amounts, both stored as blue,
        // green, red, alpha. These tables reorder them to red, green, blue, alpha, the order
        // Transformed uses.
        const int mul[4] = {6, 5, 4, 7}, add[4] = {10, 9, 8, 11};
        for (int i = 0; i < 4; ++i) {
            o.multiply[i] = field[mul[i]];
            o.add[i] = field[add[i]];
        }
        o.outerAdd[0] = 0;
        o.outerAdd[1] = field[9];
        o.outerAdd[2] = field[8];
        o.outerAdd[3] = field[11];
        for (float& b : o.bounds) {
            if (!r.F32(&b)) return false;
            b *= 0.05f;
        }
        // Unlike the bounds, the matrix keeps its translation in twentieths of a pixel; the frame
        // matrix in Sprite_DrawVector does the scaling. Scaling here too would shrink the offsets
        // twice.
        if (!ReadMatrix(r, o.matrix) || !r.Skip(12)) return false;
    }
    return true;
}

// Run-length mask data: runs of (h & 127) + 1 pixels, solid when h >= 128,
// continuing across rows; only columns below the width take values.
void DecodeMask(const uint8_t* runs, size_t length, int32_t width, int32_t height, std::vector<uint8_t>& mask) {
    // One bit a pixel, with each row starting on a new byte: a width of 10 gives 2 bytes a row,
    // and the 6 spare bits stay 0.
    const size_t stride = (static_cast<size_t>(width) + 7) / 8;
    mask.assign(stride * static_cast<size_t>(height), 0);
    size_t at = 0;
    int left = 0;
    bool solid = false;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (left == 0) {
                // Data that ends early leaves the remaining pixels empty.
                if (at >= length) return;
                const uint8_t h = runs[at++];
                // A header byte of 0x83 gives (3 + 1) = 4 solid pixels, and 0x03 gives 4 empty
                // ones. `left` carries over the end of a row, so it must not be reset for each y.
                left = (h & 127) + 1;
                solid = h >= 128;
            }
            --left;
            // The leftmost pixel is the highest bit: x = 10 sets 0x20 in the row's second byte.
            if (solid) mask[static_cast<size_t>(y) * stride + static_cast<size_t>(x) / 8] |= uint8_t(0x80u >> (x & 7));
        }
    }
}

// Reads the whole block in its fixed order: tables, items, frame count and bounds, mask count and
// size, frames, masks. The masks, bitmaps, tables and why arguments may be null, in which case the
// data is still checked and stepped over. After a failure `out` may be partly filled and has to be
// thrown away.
bool ParseBlock(const uint8_t* block, size_t size, VectorSpriteData* out, int32_t* width, int32_t* height,
                std::vector<std::vector<uint8_t>>* masks, std::string* why, std::vector<BitmapSource>* bitmaps,
                const uint8_t** tables, size_t* tablesSize) {
    if (block == nullptr) {
        if (why) *why = "no block";
        return false;
    }
    BlockReader r{block, size, 0, why};
    int32_t t = 0;
    if (!r.I32(&t)) return false;
    // A first word with the top bit clear is just the table length and means format 4. With the
    // bit set, the other 31 bits are the length and the format follows as its own word: 0x80000010
    // means 16 bytes of tables and a format word.
    out->format = 4;
    if (t < 0) {
        t &= 0x7fffffff;
        if (!r.I32(&out->format)) return false;
    }
    const size_t padded = (static_cast<size_t>(t) + 3) & ~size_t(3);
    if (padded > r.size - r.pos) return r.Fail("the JPEG tables run past the block");
    // Points into the block; the unpadded length is handed out, so the padding never reaches the
    // JPEG decoder.
    if (tables) *tables = block + r.pos;
    if (tablesSize) *tablesSize = static_cast<size_t>(t);
    r.pos += padded;
    int32_t items = 0;
    if (!r.Count(&items, 2)) return false;
    for (int32_t i = 0; i < items; ++i)
        if (!ReadItem(r, out->format, out->items, bitmaps)) return false;
    int32_t frames = 0, maskCount = 0;
    // A frame holds at least its object count and 4 bounds, hence 5 words.
    if (!r.I32(&out->word) || !r.Count(&frames, 5)) return false;
    for (float& b : out->bounds) {
        if (!r.F32(&b)) return false;
        b *= 0.05f;
    }
    // The mask count and size come before the frames, but the mask data comes after them, so the
    // values are kept until the frames have been read.
    if (!r.Count(&maskCount, 1) || !r.I32(width) || !r.I32(height)) return false;
    out->frames.resize(static_cast<size_t>(frames));
    for (VectorFrame& f : out->frames)
        if (!ReadFrame(r, f)) return false;
    // A few bytes of run data can describe a huge mask, so the block's length does not limit the
    // memory needed. Both sides are held to 16384 and all masks together to 2^28 bytes; 2048 masks
    // of 1024 x 1024 take 131072 bytes each and just reach that limit.
    if (maskCount > 0) {
        if (*width <= 0 || *height <= 0 || *width > 16384 || *height > 16384)
            return r.Fail("masks of an impossible size");
        if (uint64_t(maskCount) * ((uint64_t(*width) + 7) / 8) * uint64_t(*height) > (uint64_t(1) << 28))
            return r.Fail("masks too large");
    }
    if (masks) masks->resize(static_cast<size_t>(maskCount));
    for (int32_t i = 0; i < maskCount; ++i) {
        uint32_t length = 0;
        if (!r.Word(&length)) return false;
        const size_t bytes = (static_cast<size_t>(length) + 3) & ~size_t(3);
        // Both tests are needed: where size_t has 32 bits, rounding up a length near the maximum
        // wraps to 0, and only the second test then refuses it.
        if (bytes > r.size - r.pos || length > r.size - r.pos) return r.Fail("mask data runs past the block");
        if (masks) DecodeMask(block + r.pos, length, *width, *height, (*masks)[size_t(i)]);
        r.pos += bytes;
    }
    return true;
}

// ---- bitmap items ----

// Pixel words (0xAARRGGBB) as RGBA bytes.
std::vector<uint8_t> WordsToRgba(const std::vector<uint32_t>& words) {
    // Built with shifts, so the result does not depend on the host's byte order: 0x80FF0000
    // becomes FF 00 00 80.
    std::vector<uint8_t> out(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) {
        out[i * 4 + 0] = uint8_t(words[i] >> 16);
        out[i * 4 + 1] = uint8_t(words[i] >> 8);
        out[i * 4 + 2] = uint8_t(words[i]);
        out[i * 4 + 3] = uint8_t(words[i] >> 24);
    }
    return out;
}

// The decoded RGBA pixels of a bitmap item, or empty.
std::vector<uint8_t> DecodeBitmap(const BitmapSource& b, const uint8_t* tables, size_t tablesSize, int* w, int* h) {
    // An empty result stands for every failure: an unknown kind, data that is too short or a
    // decoder that gives nothing. w and h are written only when there are pixels.
    std::vector<uint8_t> rgba;
    // Takes over the decoder's buffer: copies the pixels out and frees it whether or not they were
    // usable, so the cases below must not free it again.
    auto fromDecoder = [&](void* pixels, int pw, int ph) {
        if (pixels != nullptr && pw > 0 && ph > 0) {
            rgba.assign(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + size_t(pw) * size_t(ph) * 4);
            *w = pw;
            *h = ph;
        }
        MemFree(pixels);
    };
    // The decoders take an int length; data too long for one is passed as length 0.
    const int size = b.dataSize > 0x7fffffff ? 0 : static_cast<int>(b.dataSize);
    switch (b.imageKind) {
        case 0: {
            // Kind 0 keeps its JPEG tables once for the whole block, so they are put in front of
            // the image data to form a complete stream. Kinds 1 and 2 are decoded without them.
            std::vector<uint8_t> joined(tables, tables + tablesSize);
            joined.insert(joined.end(), b.data, b.data + b.dataSize);
            int pw = 0, ph = 0;
            fromDecoder(ReadJPEG(joined.data(), static_cast<int>(joined.size()), &pw, &ph), pw, ph);
            break;
        }
        case 1:
        case 2: {
            int pw = 0, ph = 0;
            fromDecoder(ReadJPEG(b.data, size, &pw, &ph), pw, ph);
            if (b.imageKind == 2 && !rgba.empty()) {
                // The alpha plane is zlib data with one byte a pixel, sized by the decoded picture
                // and not by the size the item declares. uncompress sets `length` to the bytes it
                // produced, so a short plane changes only the first pixels, and on an error the
                // decoder's own alpha stays.
                std::vector<uint8_t> alpha(size_t(*w) * size_t(*h));
                uLongf length = static_cast<uLongf>(alpha.size());
                if (uncompress(alpha.data(), &length, b.alpha, static_cast<uLong>(b.alphaSize)) == Z_OK)
                    for (size_t i = 0; i < length; ++i) rgba[i * 4 + 3] = alpha[i];
            }
            break;
        }
        case 3: {
            int pw = 0, ph = 0;
            void* pixels = nullptr;
            if (ReadPNG(b.data, size, &pw, &ph, &pixels)) fromDecoder(pixels, pw, ph);
            else MemFree(pixels);
            break;
        }
        case 4: {
            int pw = 0, ph = 0;
            fromDecoder(ReadGIF(b.data, size, &pw, &ph, false), pw, ph);
            break;
        }
        case 5:
        case 8: {
            // One palette index a pixel, rows padded to 4 bytes.
            if (b.width <= 0 || b.height <= 0 || b.width > 16384 || b.height > 16384) break;
            // A width of 5 gives rows of 8 bytes.
            const size_t stride = (size_t(b.width) + 3) & ~size_t(3);
            if (stride * size_t(b.height) > b.dataSize) break;
            std::vector<uint32_t> words(size_t(b.width) * size_t(b.height));
            for (int y = 0; y < b.height; ++y)
                for (int x = 0; x < b.width; ++x) {
                    const size_t index = b.data[size_t(y) * stride + size_t(x)];
                    // An index beyond the palette leaves the word at 0, a fully transparent pixel.
                    if (index * 4 + 4 > b.paletteSize) continue;
                    const uint8_t* e = b.palette + index * 4;
                    // Palette entries are four bytes in the order red, green, blue, alpha.
                    words[size_t(y) * size_t(b.width) + size_t(x)] =
                        uint32_t(e[3]) << 24 | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
                }
            rgba = WordsToRgba(words);
            *w = b.width;
            *h = b.height;
            break;
        }
        case 6:
        case 7:
        case 9: {
            if (b.width <= 0 || b.height <= 0 || b.width > 16384 || b.height > 16384) break;
            // Four bytes a pixel in the order red, green, blue, alpha, with no row padding. The
            // side limits above keep n * 4 at 2^30 at most, so it cannot wrap.
            const size_t n = size_t(b.width) * size_t(b.height);
            if (n * 4 > b.dataSize) break;
            std::vector<uint32_t> words(n);
            for (size_t i = 0; i < n; ++i) {
                const uint8_t* p = b.data + i * 4;
                words[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
            rgba = WordsToRgba(words);
            *w = b.width;
            *h = b.height;
            break;
        }
        default: break;
    }
    return rgba;
}

// ---- drawing ----

VectorObjectObserver g_observer = nullptr;

// Channels are ints and not bytes so that sums above 255 or below 0 survive until Pack clamps
// them.
struct Rgba8 {
    int r, g, b, a;
};

// Red is in the lowest byte and alpha in the highest, the reverse order of red and blue compared
// with the pixel words of WordsToRgba.
Rgba8 Channels(uint32_t c) { return {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF), int(c >> 24)}; }
uint32_t Pack(const Rgba8& c) {
    auto clamp = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    return clamp(c.r) | clamp(c.g) << 8 | clamp(c.b) << 16 | clamp(c.a) << 24;
}

// A style colour through the draw colour and the object's colour transform.
uint32_t Transformed(uint32_t style, const Rgba8& draw, const VectorObject& o, const int32_t* add) {
    // Every product is shifted by 8, so 256 is the neutral multiplier and 255 loses a little. A
    // red of 200 with a draw colour of 255 gives 199, a multiplier of 128 makes it 99, and adding
    // 20 gives 119. Clamping waits until Pack.
    const Rgba8 s = Channels(style);
    Rgba8 c{(s.r * draw.r) >> 8, (s.g * draw.g) >> 8, (s.b * draw.b) >> 8, (s.a * draw.a) >> 8};
    c.r = ((c.r * o.multiply[0]) >> 8) + add[0];
    c.g = ((c.g * o.multiply[1]) >> 8) + add[1];
    c.b = ((c.b * o.multiply[2]) >> 8) + add[2];
    c.a = ((c.a * o.multiply[3]) >> 8) + add[3];
    return Pack(c);
}

// The vertex layout for untextured triangles. Its size must equal the stride of 16 passed to
// VertexBuilder_AllocVerts.
struct ColourVertex {
    float x, y, z;
    uint32_t colour;
};
static_assert(sizeof(ColourVertex) == 16);
// The layout for textured triangles and for drawing under a user shader, matching the stride of 24
// in Emit.
struct TexVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(TexVertex) == 24);

// Whole triangles or whole fringe quads per allocation: 5461 triangles make 16383 vertices and
// 2730 quads make 16380, so neither passes 16384 or splits a primitive.
constexpr int kBatchTriangles = 16384 / 3;
constexpr int kBatchFringes = 16384 / 6;

// Values that stay the same for one call of Sprite_DrawVector. All pointers are borrowed and valid
// only for that call.
struct DrawContext {
    CSprite* sprite;
    const VectorSpriteData* data;
    Rgba8 drawColour;
    // The draw colour with alpha 0, for the far side of the antialiasing fringes.
    Rgba8 outerColour;
    float depth;
    bool userShader;
    GRTexture* pageTexture;  // the sprite's first page texture (user shaders), or null
    // One fixed texture coordinate given to every vertex of an untextured mesh, the corner of the
    // sprite's first page entry. It stays 0 when there is no such page.
    float pageU, pageV;
};

// Points through the object matrix.
void Transform(const std::vector<float>& in, const float m[16], std::vector<float>& out) {
    // The output has as many values as the input, so the mesh's indices are valid for the
    // transformed and the untransformed points alike.
    out.resize(in.size());
    for (size_t i = 0; i + 1 < in.size(); i += 2) {
        const float x = in[i], y = in[i + 1];
        out[i] = x * m[0] + y * m[4] + m[12];
        out[i + 1] = x * m[1] + y * m[5] + m[13];
    }
}

// Displaced points: base vertex + offset x factor, the offset through the matrix's linear part.
void Displace(const std::vector<float>& base, const std::vector<float>& offsets, const float m[16], float factor,
              std::vector<float>& out) {
    // `base` is already transformed but the offsets are not. An offset is a direction, so the
    // matrix's translation is left out; adding it would move the point twice. The result has the
    // length of the shorter input, which is why EmitFringes checks its indices against both lists.
    const size_t n = std::min(base.size(), offsets.size());
    out.resize(n);
    for (size_t i = 0; i + 1 < n; i += 2) {
        const float ox = offsets[i] * factor, oy = offsets[i + 1] * factor;
        out[i] = base[i] + ox * m[0] + oy * m[4];
        out[i + 1] = base[i + 1] + ox * m[1] + oy * m[5];
    }
}

// Texture coordinates of a point (untransformed) for a textured fill.
struct TexMap {
    GRTexture* texture = nullptr;
    const float* matrix = nullptr;
    float su = 1, sv = 1, ou = 0, ov = 0;  // after the matrix: u * su + ou
    // The coordinate is ((matrix result) * pre + preOffset) * su + ou. For a gradient, -16384
    // becomes 0 and 16384 becomes 1. For a bitmap the matrix gives pixels and su is 1 / width, so
    // pixel 64 of a 128 pixel wide texture becomes 0.5.
    float pre = 1, preOffset = 0;          // before the page scale (gradients: / 32768 + 0.5)
    bool active = false;
};

// Positions come from `points` and texture coordinates from the untransformed `source`, so both
// must hold the same vertices in the same order. An index beyond the points takes vertex 0
// instead.
void Emit(const DrawContext& ctx, const std::vector<float>& points, const std::vector<float>& source,
          const std::vector<uint16_t>& triangles, uint32_t colour, const TexMap& tex) {
    const size_t count = triangles.size() / 3;
    const size_t vertices = points.size() / 2;
    // Large meshes are split: 6000 triangles become batches of 5461 and 539.
    for (size_t start = 0; start < count; start += kBatchTriangles) {
        const size_t n = std::min<size_t>(kBatchTriangles, count - start);
        // Under a user shader even plain colours use the textured layout, so that the shader
        // receives texture coordinates.
        if (tex.active || ctx.userShader) {
            GRTexture* t = tex.active ? tex.texture : ctx.pageTexture;
            auto* v = static_cast<TexVertex*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, t, 24, int(n * 3)));
            // Without vertex memory the rest of the mesh is dropped, not retried.
            if (!v) return;
            for (size_t i = 0; i < n * 3; ++i) {
                const size_t k = triangles[start * 3 + i];
                const size_t idx = k < vertices ? k : 0;
                float u = ctx.pageU, w = ctx.pageV;
                if (tex.active) {
                    const float sx = source[idx * 2], sy = source[idx * 2 + 1];
                    const float* m = tex.matrix;
                    u = ((sx * m[0] + sy * m[4] + m[12]) * tex.pre + tex.preOffset) * tex.su + tex.ou;
                    w = ((sx * m[1] + sy * m[5] + m[13]) * tex.pre + tex.preOffset) * tex.sv + tex.ov;
                }
                v[i] = {u, w, colour, points[idx * 2], points[idx * 2 + 1], ctx.depth};
            }
        } else {
            auto* v = static_cast<ColourVertex*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, nullptr, 16, int(n * 3)));
            if (!v) return;
            for (size_t i = 0; i < n * 3; ++i) {
                const size_t k = triangles[start * 3 + i];
                const size_t idx = k < vertices ? k : 0;
                v[i] = {points[idx * 2], points[idx * 2 + 1], ctx.depth, colour};
            }
        }
    }
}

// An edge entry names the edge's two vertices; each vertex's displaced point
// is that vertex plus its own offset. Two triangles join the edge to its
// displaced copy: inner colour inside, outer colour at the displaced points.
void EmitFringes(const DrawContext& ctx, const std::vector<float>& inner, const std::vector<float>& outer,
                 const std::vector<uint16_t>& edges, uint32_t innerColour, uint32_t outerColour) {
    const size_t count = edges.size() / 2;
    const size_t ni = inner.size() / 2, no = outer.size() / 2;
    for (size_t start = 0; start < count; start += kBatchFringes) {
        const size_t n = std::min<size_t>(kBatchFringes, count - start);
        auto* v = static_cast<ColourVertex*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, nullptr, 16, int(n * 6)));
        if (!v) return;
        for (size_t e = 0; e < n; ++e) {
            const size_t a = edges[(start + e) * 2], b = edges[(start + e) * 2 + 1];
            // Both ends must exist among the inner and the outer points, as the two lists can
            // differ in length.
            const bool ok = a < ni && b < ni && a < no && b < no;
            const size_t ia = ok ? a : 0, ib = ok ? b : 0;
            const ColourVertex pa{inner[ia * 2], inner[ia * 2 + 1], ctx.depth, innerColour};
            const ColourVertex pb{inner[ib * 2], inner[ib * 2 + 1], ctx.depth, innerColour};
            const ColourVertex qa{outer[ia * 2], outer[ia * 2 + 1], ctx.depth, ok ? outerColour : innerColour};
            const ColourVertex qb{outer[ib * 2], outer[ib * 2 + 1], ctx.depth, ok ? outerColour : innerColour};
            ColourVertex* q = v + e * 6;
            if (!ok) {
                // An entry naming no points draws nothing: a degenerate pair.
                for (int i = 0; i < 6; ++i) q[i] = pa;
                // The six vertices are already allocated, so a bad entry still has to fill them
                // before the loop moves on.
                continue;
            }
            q[0] = pa;
            q[1] = pb;
            q[2] = qb;
            q[3] = qb;
            q[4] = qa;
            q[5] = pa;
        }
    }
}

// Changes sampler 0 without remembering the old modes; Sprite_DrawVector saves and restores them
// around the whole draw.
void SetAddress(uint32_t mode) {
    RenderStateManager::SetSamplerState(0, eSamplerState_AddressU, mode);
    RenderStateManager::SetSamplerState(0, eSamplerState_AddressV, mode);
}
constexpr uint32_t kRepeat = 0, kClamp = 1;

// Draws meshes in block order, each one as fill fringe, fill, line fringe, line, so that later
// parts cover earlier ones. `m` is the complete object-to-world matrix and `factor` scales the
// fringe offsets; it matters only when `aa` is set.
void DrawShape(const DrawContext& ctx, const VectorItem& item, const VectorObject& o, const float m[16], bool aa,
               float factor) {
    if (item.kind != 1) return;
    std::vector<float> points, aaPoints;
    for (const VectorSubshape& sub : item.subshapes) {
        for (const VectorMesh& mesh : sub.meshes) {
            // A negative style means that this mesh has no fill, and the line style below works
            // the same way.
            const int32_t fill = mesh.FillStyle();
            if (fill >= 0 && !mesh.triangles.empty()) {
                bool skip = false;
                // A fill with too many vertices is left out whole, with a console message. The
                // mesh's line is still drawn.
                if (mesh.vertices.size() / 2 > size_t(VECTOR_MESH_VERTEX_LIMIT)) {
                    DebugConsole->Output("SWF subshape has too many verts!!\n");
                    skip = true;
                } else if (aa && mesh.aaOffsets.size() / 2 > size_t(VECTOR_MESH_VERTEX_LIMIT)) {
                    DebugConsole->Output("SWF subshape has too many aa verts!!\n");
                    skip = true;
                }
                if (!skip && size_t(fill) < sub.fills.size()) {
                    Transform(mesh.vertices, m, points);
                    const VectorFillStyle& style = sub.fills[size_t(fill)];
                    TexMap tex;
                    uint32_t inner = 0, outer = 0;
                    if (style.kind == 1) {
                        // The inner and outer colours differ in the draw alpha (0 outside) and in
                        // the added amounts, which gives the fringe its fade.
                        inner = Transformed(style.colour, ctx.drawColour, o, o.add);
                        outer = Transformed(style.colour, ctx.outerColour, o, o.outerAdd);
                    } else {
                        // Textured fills take the draw colour alone through the colour transform.
                        inner = Transformed(0xFFFFFFFFu, ctx.drawColour, o, o.add);
                        outer = Transformed(0xFFFFFFFFu, ctx.outerColour, o, o.outerAdd);
                    }
                    bool draw = true;
                    if (style.kind == 2) {
                        tex.active = true;
                        tex.matrix = style.matrix;
                        tex.pre = 1.0f / 32768.0f;
                        tex.preOffset = 0.5f;
                        if (style.rampPage >= 0) {
                            // A ramp kept on a texture page; not ready yet: the mesh waits.
                            const TexturePageEntry* e = size_t(style.rampPage) < ctx.data->pages.size()
                                                            ? ctx.data->pages[size_t(style.rampPage)]
                                                            : nullptr;
                            TextureEntry* t = e ? Texture_Get(e->texture) : nullptr;
                            if (t == nullptr || t->texture == nullptr || t->textureWidth <= 0) {
                                draw = false;
                            } else {
                                tex.texture = t->texture;
                                const float tw = t->textureWidth, th = t->textureHeight;
                                // One is taken off the size so that 0 to 1 runs from the first to
                                // the last texel of the ramp's rectangle and not into its
                                // neighbour. With x = 10, w = 256 and a 1024 wide page, u = 1
                                // lands on (10 + 255) / 1024.
                                tex.su = (e->w - 1) / tw;
                                tex.sv = (e->h - 1) / th;
                                tex.ou = e->x / tw;
                                tex.ov = e->y / th;
                            }
                        } else {
                            // The ramp made by Sprite_LoadVectorData, used when the fill names no
                            // page.
                            tex.texture = style.rampTexture >= 0 ? Texture_GetNative(style.rampTexture) : nullptr;
                        }
                        // Clamping lets points beyond the end of a ramp texture keep its border
                        // colour instead of starting the gradient again.
                        SetAddress(kClamp);
                    } else if (style.kind == 3 && style.bitmapItem >= 0 &&
                               size_t(style.bitmapItem) < ctx.data->items.size()) {
                        const VectorItem& bitmap = *ctx.data->items[size_t(style.bitmapItem)];
                        tex.active = true;
                        tex.matrix = style.matrix;
                        if (bitmap.texture >= 0) {
                            // The matrix yields bitmap pixels, so the coordinates are divided by
                            // the texture's size. The fallback of 1 avoids a division by 0 when
                            // the texture or its size is not available.
                            TextureEntry* t = Texture_Get(bitmap.texture);
                            tex.texture = t ? t->texture : nullptr;
                            const float tw = t && t->textureWidth > 0 ? t->textureWidth : 1.0f;
                            const float th = t && t->textureHeight > 0 ? t->textureHeight : 1.0f;
                            tex.su = 1.0f / tw;
                            tex.sv = 1.0f / th;
                        }
                        // Fill kinds 0 and 2 tile the bitmap; the others stretch its edge pixels.
                        SetAddress(style.fillKind == 0 || style.fillKind == 2 ? kRepeat : kClamp);
                    }
                    if (draw) {
                        // Only plain fills get fringes, because EmitFringes writes vertices
                        // without texture coordinates.
                        if (aa && style.kind == 1) {
                            Displace(points, mesh.aaOffsets, m, factor, aaPoints);
                            EmitFringes(ctx, points, aaPoints, mesh.aaEdges, inner, outer);
                        }
                        Emit(ctx, points, mesh.vertices, mesh.triangles, inner, tex);
                    }
                }
            }
            const int32_t line = mesh.LineStyle();
            if (line >= 0 && !mesh.lineTriangles.empty() && size_t(line) < sub.lineColours.size()) {
                // Lines beyond the vertex limit are cut, not skipped as fills are. The limit is
                // doubled because each vertex has two floats, and indices past the cut fall back
                // to vertex 0 in Emit.
                std::vector<float> lines(mesh.lineVertices.begin(),
                                         mesh.lineVertices.begin() +
                                             std::min<size_t>(mesh.lineVertices.size(), VECTOR_MESH_VERTEX_LIMIT * 2));
                Transform(lines, m, points);
                const uint32_t inner = Transformed(sub.lineColours[size_t(line)], ctx.drawColour, o, o.add);
                const uint32_t outer = Transformed(sub.lineColours[size_t(line)], ctx.outerColour, o, o.outerAdd);
                if (aa) {
                    std::vector<float> offsets(mesh.lineAAOffsets.begin(),
                                               mesh.lineAAOffsets.begin() +
                                                   std::min<size_t>(mesh.lineAAOffsets.size(), VECTOR_MESH_VERTEX_LIMIT * 2));
                    Displace(points, offsets, m, factor, aaPoints);
                    EmitFringes(ctx, points, aaPoints, mesh.lineAAEdges, inner, outer);
                }
                // A default TexMap is inactive, so lines are drawn in plain colour whatever the
                // fill was.
                Emit(ctx, points, lines, mesh.lineTriangles, inner, TexMap{});
            }
        }
    }
}

// Half the larger on-screen length, in viewport pixels, of the object's unit vectors.
float ScreenHalfLength(const float m[16]) {
    // Projects the origin and the ends of both unit vectors and measures the distances on screen.
    // Clip space is 2 units wide, hence the viewport size times 0.5.
    const float* wvp = GR_GetMatrixSlots() + 16 * eMatrix_WorldViewProjection;
    // The viewport drawing goes through; the engine's own when the device has none yet.
    const ViewportRect device = GR_GetDeviceViewport();
    int vx = device.x, vy = device.y, vw = device.width, vh = device.height;
    if (vw <= 0 || vh <= 0) GR_GetViewport(&vx, &vy, &vw, &vh);
    auto project = [&](float x, float y, float* sx, float* sy) {
        const float px = x * m[0] + y * m[4] + m[12], py = x * m[1] + y * m[5] + m[13];
        const float cx = px * wvp[0] + py * wvp[4] + wvp[12];
        const float cy = px * wvp[1] + py * wvp[5] + wvp[13];
        float cw = px * wvp[3] + py * wvp[7] + wvp[15];
        // Avoids dividing by 0 for a point with no perspective weight.
        if (cw == 0.0f) cw = 1.0f;
        *sx = cx / cw * static_cast<float>(vw) * 0.5f;
        *sy = cy / cw * static_cast<float>(vh) * 0.5f;
    };
    float ox, oy, ax, ay, bx, by;
    project(0, 0, &ox, &oy);
    project(1, 0, &ax, &ay);
    project(0, 1, &bx, &by);
    const float lx = std::hypot(ax - ox, ay - oy), ly = std::hypot(bx - ox, by - oy);
    // The larger axis counts, so a sprite stretched in one direction gets its fringe width from
    // that direction.
    return std::max(lx, ly) * 0.5f;
}

// Objects that are not present or name no valid item draw nothing. This also holds for clip masks,
// which then clip everything away because no pixel is counted.
void DrawObject(const DrawContext& ctx, const VectorObject& o, const float frameMatrix[16], bool aa) {
    if (o.present == 0 || o.item < 0 || size_t(o.item) >= ctx.data->items.size()) return;
    float m[16];
    // The object's own matrix applies first and the frame's second; the order cannot be exchanged.
    Matrix_Multiply(m, o.matrix, frameMatrix);
    float factor = 1.0f;
    if (aa) {
        const float q = ScreenHalfLength(m);
        // Dividing by the half length undoes the zoom, so fringes keep their width on screen. If a
        // unit covers 0.05 pixels, q is 0.025 and the factor 40 times the antialiasing level, so
        // an offset of 1 moves the edge 2 pixels times that level. A collapsed matrix gives q = 0
        // and uses 1.
        factor = (q == 0.0f ? 1.0f : 1.0f / q) * Draw_GetVectorAALevel();
    }
    DrawShape(ctx, *ctx.data->items[size_t(o.item)], o, m, aa, factor);
}

void SetState(int id, uint32_t v) { RenderStateManager::SetRenderState(id, v); }

constexpr uint32_t kCmpEqual = 3, kCmpAlways = 8, kOpKeep = 1, kOpIncr = 7, kOpDecr = 8;

}  // namespace

// ---- public ----

bool VectorData_Parse(const uint8_t* block, size_t size, VectorSpriteData* out, int32_t* width, int32_t* height,
                      std::vector<std::vector<uint8_t>>* masks, std::string* why) {
    // Parses without collecting bitmap sources, so no image is decoded and no texture is made.
    return ParseBlock(block, size, out, width, height, masks, why, nullptr, nullptr, nullptr);
}

// Gives the colour at position p, from 0 to 255, and 0 when there are no stops. Positions outside
// the stops take the colour of the nearest end. The stops are expected in rising order of ratio.
uint32_t VectorGradient_Sample(const VectorFillStyle& g, int p) {
    if (g.stops.empty()) return 0;
    p = std::clamp(p, 0, 255);
    if (p < g.stops.front().ratio) return g.stops.front().colour;
    if (p > g.stops.back().ratio) return g.stops.back().colour;
    // Finds the first stop at or after p. Starting at 1 ensures that there is a stop before it.
    size_t i = 1;
    while (i < g.stops.size() && g.stops[i].ratio < p) ++i;
    // Reached only with a single stop whose ratio is exactly p.
    if (i >= g.stops.size()) return g.stops.back().colour;
    const VectorStop& a = g.stops[i - 1];
    const VectorStop& b = g.stops[i];
    const int span = b.ratio - a.ratio;
    // The weight runs from 0 to 256. Two stops at the same ratio would divide by 0, so the first
    // one's colour is used.
    const int e = span == 0 ? 0 : ((p - a.ratio) * 256) / span;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int ca = int((a.colour >> shift) & 0xFF), cb = int((b.colour >> shift) & 0xFF);
        // Both parts are rounded down on their own: for stops at 0 and 255, p = 128 gives e = 128,
        // and a channel that is 255 in both stops comes out as 127 + 127 = 254.
        const int c = ((e * cb) >> 8) + (((256 - e) * ca) >> 8);
        out |= uint32_t(std::clamp(c, 0, 255)) << shift;
    }
    return out;
}

std::vector<uint32_t> VectorGradient_Ramp(const VectorFillStyle& g, int* width, int* height) {
    std::vector<uint32_t> out;
    *width = *height = 0;
    // Kind 0 becomes a strip of 256 x 1 and kind 1 a 64 x 64 disc. Any other kind returns an empty
    // ramp of size 0, and Sprite_LoadVectorData then makes no texture.
    if (g.gradientKind == 0) {
        out.resize(256);
        for (int i = 0; i < 256; ++i) out[size_t(i)] = VectorGradient_Sample(g, i);
        *width = 256;
        *height = 1;
    } else if (g.gradientKind == 1) {
        out.resize(64 * 64);
        for (int r = -31; r <= 32; ++r)
            for (int c = -31; c <= 32; ++c) {
                // The centre is texel 31, and a distance of 31 texels is position 255. The far
                // corner at (32, 32) gives 372, which VectorGradient_Sample clamps to 255.
                const int p = static_cast<int>(std::sqrt(float(r * r + c * c)) / 31.0f * 255.0f);
                out[size_t(r + 31) * 64 + size_t(c + 31)] = VectorGradient_Sample(g, p);
            }
        *width = *height = 64;
    }
    return out;
}

// One global observer; null switches it off. Sprite_DrawVector calls it after each object and once
// more, with index -1, when all masks are closed.
void VectorSprite_SetObserver(VectorObjectObserver observer) { g_observer = observer; }

// Frees the bitmap and ramp textures made at load time, then the tree. Page entries are only
// borrowed and are left alone. The pointer is cleared, so a second call frees nothing.
void Sprite_FreeVectorData(CSprite* sprite) {
    auto* data = static_cast<VectorSpriteData*>(sprite->vectorData);
    if (data != nullptr) {
        for (const auto& item : data->items) {
            if (item->texture >= 0) Texture_Free(item->texture);
            for (const VectorSubshape& s : item->subshapes)
                for (const VectorFillStyle& f : s.fills)
                    if (f.rampTexture >= 0) Texture_Free(f.rampTexture);
        }
        delete data;
    }
    sprite->vectorData = nullptr;
    sprite->vectorItems = nullptr;
    sprite->vectorItemCount = 0;
}

// A bound from the block as a pixel count: NaN gives 0, values beyond int32 are clamped.
static int32_t BoundToInt(float v) {
    // NaN is the only value not equal to itself. Converting a float outside the int32 range is
    // undefined in C++, so the limits are tested first; 2147483520 is the largest float below
    // 2^31.
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Replaces the sprite's vector data and returns false, leaving the sprite untouched, when the
// block cannot be parsed. The block is needed only during the call. Sprites with vectorFromChunk
// set keep more of their own settings than those loaded at run time.
bool Sprite_LoadVectorData(CSprite* sprite, const uint8_t* block, size_t size, int xoffset, int yoffset,
                           std::vector<const TexturePageEntry*> pages) {
    if (block == nullptr) return false;
    auto data = std::make_unique<VectorSpriteData>();
    int32_t width = 0, height = 0;
    std::vector<std::vector<uint8_t>> masks;
    std::vector<BitmapSource> bitmaps;
    const uint8_t* tables = nullptr;
    size_t tablesSize = 0;
    std::string why;
    if (!ParseBlock(block, size, data.get(), &width, &height, &masks, &why, &bitmaps, &tables, &tablesSize)) {
        DebugConsole->Output("vector sprite: %s\n", why.c_str());
        return false;
    }
    // The old data goes only after the new block has parsed, so a broken block does not cost the
    // sprite its picture.
    Sprite_FreeVectorData(sprite);
    data->pages = std::move(pages);
    // Bitmap items and gradient ramps become textures.
    for (const BitmapSource& b : bitmaps) {
        int w = 0, h = 0;
        const std::vector<uint8_t> rgba = DecodeBitmap(b, tables, tablesSize, &w, &h);
        VectorItem& item = *data->items[b.item];
        // A bitmap that cannot be decoded keeps its declared size and gets no texture; the load as
        // a whole still succeeds. Otherwise the decoded size replaces the declared one.
        if (!rgba.empty()) {
            item.texture = Texture_CreateFromMemory(w, h, rgba.data(), static_cast<int>(rgba.size()));
            item.width = w;
            item.height = h;
        }
    }
    for (const auto& item : data->items)
        for (VectorSubshape& s : item->subshapes)
            for (VectorFillStyle& f : s.fills) {
                // A ramp is made for each gradient, even one with a ramp page, which DrawShape
                // prefers.
                if (f.kind != 2) continue;
                int w = 0, h = 0;
                const std::vector<uint32_t> ramp = VectorGradient_Ramp(f, &w, &h);
                if (!ramp.empty()) f.rampTexture = Texture_CreateFromMemory(w, h, ramp.data(), w * h * 4);
            }

    const int32_t frameCount = static_cast<int32_t>(data->frames.size());
    // The bounds are stored as left, right, top, bottom, not as two corner points.
    const float left = data->bounds[0], right = data->bounds[1], top = data->bounds[2], bottom = data->bounds[3];
    if (!masks.empty()) {
        sprite->width = width;
        sprite->height = height;
        // A run-time sprite takes its use of masks from the block, while a chunk sprite keeps its
        // own flag and may ignore the masks.
        if (!sprite->vectorFromChunk) sprite->use_mask = 1;
        if (sprite->use_mask) {
            // The old masks must go before runtimeMasks is overwritten, or their memory would be
            // lost.
            sprite->FreeMasks();
            sprite->runtimeMasks = static_cast<SpriteMask*>(MemAlloc(sizeof(SpriteMask) * masks.size()));
            for (size_t i = 0; i < masks.size(); ++i) {
                SpriteMask& m = sprite->runtimeMasks[i];
                m.size = static_cast<int32_t>(masks[i].size());
                // At least one byte is requested, so an empty mask still has a buffer.
                m.bits = static_cast<uint8_t*>(MemAlloc(masks[i].size() > 0 ? masks[i].size() : 1));
                if (!masks[i].empty()) std::memcpy(m.bits, masks[i].data(), masks[i].size());
            }
            sprite->runtimeMaskCount = static_cast<int32_t>(masks.size());
            sprite->runtimeMasksValid = 1;
        }
    } else {
        // The size is the right and bottom bound, not the distance between bounds: a shape from 10
        // to 50 is 50 wide.
        sprite->width = BoundToInt(right);
        sprite->height = BoundToInt(bottom);
        if (!sprite->vectorFromChunk) sprite->use_mask = 0;
    }
    // A chunk sprite without masks keeps the bounding box and origin it already has.
    if (!sprite->vectorFromChunk || sprite->use_mask) {
        if (!sprite->vectorFromChunk) {
            sprite->preload = 1;
            sprite->bboxMode = 0;
        }
        sprite->bbox_left = left;
        sprite->bbox_right = right;
        sprite->bbox_top = top;
        sprite->bbox_bottom = bottom;
        sprite->xoffset = xoffset;
        sprite->yoffset = yoffset;
    }
    sprite->num_subimages = frameCount;
    sprite->transparent = 1;
    float best = 0.0f;
    const float corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    // The farthest corner from the origin is the radius: bounds of 30 x 40 with the origin at (0,
    // 0) give 50. std::max keeps `best` when the distance is NaN.
    for (const auto& c : corners)
        best = std::max(best, std::hypot(c[0] - float(xoffset), c[1] - float(yoffset)));
    sprite->cullRadius = best >= 2147483647.0f ? 2147483647 : static_cast<int32_t>(best);
    sprite->vectorItemCount = static_cast<int32_t>(data->items.size());
    // Ownership passes to the sprite here; from now on Sprite_FreeVectorData has to delete the
    // tree.
    sprite->vectorData = data.release();
    return true;
}

void Sprite_DrawVector(CSprite* sprite, int frame, int xoffset, int yoffset, float x, float y, float xscale,
                       float yscale, float angle, uint32_t colour, float alpha) {
    const auto* data = static_cast<const VectorSpriteData*>(sprite->vectorData);
    if (data == nullptr || data->items.empty() || data->frames.empty()) return;
    // The states are read before anything is changed, so the draw can restore exactly what it
    // found.
    const uint32_t savedU = RenderStateManager::GetSamplerState(0, eSamplerState_AddressU);
    const uint32_t savedV = RenderStateManager::GetSamplerState(0, eSamplerState_AddressV);
    const int savedIds[6] = {eRenderState_StencilRef,  eRenderState_StencilEnable,    eRenderState_StencilFunc,
                             eRenderState_StencilPass, eRenderState_ColorWriteEnable, eRenderState_ZWriteEnable};
    uint32_t saved[6];
    for (int i = 0; i < 6; ++i) saved[i] = RenderStateManager::GetRenderState(savedIds[i]);
    const uint32_t colourWrite = saved[4], depthWrite = saved[5];

    DrawContext ctx{};
    ctx.sprite = sprite;
    ctx.data = data;
    // An alpha of 0.5 becomes 127. The alpha comes from the parameter alone, and the top byte of
    // `colour` is ignored.
    const int a = std::clamp(static_cast<int>(alpha * 255.0f), 0, 255);
    ctx.drawColour = {int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF), a};
    ctx.outerColour = ctx.drawColour;
    // Keeping red, green and blue while dropping alpha lets the fringe fade out without darkening.
    ctx.outerColour.a = 0;
    ctx.depth = GR_GetDrawDepth();
    ctx.userShader = Shader_Current() != nullptr;
    if (ctx.userShader && !data->pages.empty() && data->pages[0] != nullptr) {
        const TexturePageEntry* e = data->pages[0];
        if (TextureEntry* t = Texture_Get(e->texture); t && t->texture && t->textureWidth > 0) {
            ctx.pageTexture = t->texture;
            ctx.pageU = e->x / float(t->textureWidth);
            ctx.pageV = e->y / float(t->textureHeight);
        }
    }

    // Origin to 0, scale (twentieths of a pixel), rotate, move to (x, y).
    float frameMatrix[16], step[16], tmp[16];
    Matrix_Identity(frameMatrix);
    frameMatrix[0] = xscale * 0.05f;
    frameMatrix[5] = yscale * 0.05f;
    // The origin goes from pixels to twentieths (times 20) and is scaled back with the frame: an
    // origin of 16 at a scale of 2 moves the shape by -32. It comes before the rotation, so the
    // sprite turns around its origin.
    frameMatrix[12] = -float(xoffset) * 20.0f * xscale * 0.05f;
    frameMatrix[13] = -float(yoffset) * 20.0f * yscale * 0.05f;
    Matrix_RotationZ(step, angle);
    Matrix_Multiply(tmp, frameMatrix, step);
    Matrix_Identity(step);
    step[12] = x;
    step[13] = y;
    Matrix_Multiply(frameMatrix, tmp, step);

    const int count = static_cast<int>(data->frames.size());
    // Frames wrap both ways. In C++ the remainder of -1 by 5 is -1, so adding the count gives
    // frame 4.
    int index = frame % count;
    if (index < 0) index += count;
    const VectorFrame& f = data->frames[size_t(index)];
    const bool aa = Draw_GetVectorAA();

    // The stack of open clip masks, innermost last. A pixel lying in all of them has a stencil
    // value equal to the stack's size, provided the stencil was 0 there when the draw began.
    std::vector<const VectorObject*> masks;
    // Takes a mask out of the stencil by drawing the same triangles again with a decrement and no
    // colour or depth writes. It must run before pop_back, because the new reference value is
    // computed as the current size less one.
    auto undo = [&](const VectorObject* mask) {
        SetState(eRenderState_StencilFunc, kCmpAlways);
        SetState(eRenderState_StencilPass, kOpDecr);
        SetState(eRenderState_ColorWriteEnable, 0);
        SetState(eRenderState_ZWriteEnable, 0);
        DrawObject(ctx, *mask, frameMatrix, false);
        const uint32_t n = static_cast<uint32_t>(masks.size());
        SetState(eRenderState_StencilRef, n - 1);
        SetState(eRenderState_StencilFunc, kCmpEqual);
        SetState(eRenderState_StencilPass, kOpKeep);
        SetState(eRenderState_ColorWriteEnable, colourWrite);
        SetState(eRenderState_ZWriteEnable, depthWrite);
    };
    SetState(eRenderState_StencilEnable, 0);
    for (size_t i = 0; i < f.objects.size(); ++i) {
        const VectorObject& o = f.objects[i];
        // A mask covers objects up to and including its clipDepth: with 5, an object at depth 5 is
        // clipped and one at depth 6 closes the mask. This relies on objects being listed in
        // rising depth.
        while (!masks.empty() && masks.back()->clipDepth < o.depth) {
            undo(masks.back());
            masks.pop_back();
        }
        // With no mask open, the equality test is switched off and objects draw everywhere.
        if (masks.empty()) SetState(eRenderState_StencilEnable, 0);
        const bool isMask = o.clipDepth > 0;
        // A mask is drawn into the stencil only. It adds 1 wherever it covers, without testing the
        // outer masks; a pixel reaches 2 only if it lies in both of two nested masks.
        if (isMask) {
            SetState(eRenderState_StencilEnable, 1);
            SetState(eRenderState_StencilFunc, kCmpAlways);
            SetState(eRenderState_StencilPass, kOpIncr);
            SetState(eRenderState_ColorWriteEnable, 0);
            SetState(eRenderState_ZWriteEnable, 0);
            masks.push_back(&o);
        }
        // Masks are drawn without antialiasing, so the fringe does not widen the clip area and
        // undo redraws exactly the same triangles.
        DrawObject(ctx, o, frameMatrix, aa && !isMask);
        // From here on objects pass only where the stencil equals the number of open masks. Colour
        // and depth writes return to the values found at the start, not simply to on.
        if (isMask) {
            SetState(eRenderState_StencilRef, static_cast<uint32_t>(masks.size()));
            SetState(eRenderState_StencilFunc, kCmpEqual);
            SetState(eRenderState_StencilPass, kOpKeep);
            SetState(eRenderState_ColorWriteEnable, colourWrite);
            SetState(eRenderState_ZWriteEnable, depthWrite);
        }
        if (g_observer)
            g_observer(static_cast<int>(i), RenderStateManager::GetRenderState(eRenderState_StencilRef),
                       static_cast<int>(masks.size()));
    }
    // Masks still open after the last object are undone from the inside out, so their counts do
    // not stay in the stencil and clip the next sprite.
    while (!masks.empty()) {
        undo(masks.back());
        masks.pop_back();
    }
    if (g_observer)
        g_observer(-1, RenderStateManager::GetRenderState(eRenderState_StencilRef), 0);
    // Restored last, because undo itself changes five of these six states.
    for (int i = 0; i < 6; ++i) SetState(savedIds[i], saved[i]);
    RenderStateManager::SetSamplerState(0, eSamplerState_AddressU, savedU);
    RenderStateManager::SetSamplerState(0, eSamplerState_AddressV, savedV);
}
