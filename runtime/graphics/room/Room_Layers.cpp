// A room's layers as a whole: built from the layer records of the room data
// (every offset, count and size checked against the file), copied from one
// room into another, written to and read from saved rooms, instantiated at
// room start, released at room end and torn down with the room.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Code_Main.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "data/Buffer.h"
#include "graphics/device/LayerEffectParams.h"
#include "graphics/effects/EffectInstance.h"
#include "graphics/room/Layer.h"
#include "sequence/TimeLine_Main.h"
#include "shell/GameData.h"
#include "world/Instance.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

// Layers count as in use when the game speed mode is non-zero. The instantiating pass at room
// start is what asks; building, copying and saving a room's layers go ahead without it.
bool LayerSystemEnabled() { return Run_GetGameSpeedMode(); }

// ---------------------------------------------------------------------------
// Bounds-checked little-endian reads of the data image.

struct LayerImage {
    // Borrowed bytes: the reader neither copies nor frees them. The plain reads below do no
    // checking of their own, so a caller must have passed Has for the range first.
    const uint8_t* image;
    uint64_t size;
    // A string literal naming the first failure, or null while all is well. It can be handed to
    // the caller without anyone having to free it.
    const char* error = nullptr;

    // Keeps the first reason, so a later failure on the way out does not hide the cause. It
    // returns false so that a check can fail and return in one statement.
    bool Fail(const char* why) {
        if (error == nullptr) error = why;
        return false;
    }
    // Written as a subtraction because pos + n could wrap round in 64 bits. With size 100 and pos
    // 96, n = 4 passes (4 <= 4) and n = 5 fails; the pos <= size test first keeps size - pos from
    // going below zero.
    bool Has(uint64_t pos, uint64_t n) const { return pos <= size && n <= size - pos; }
    // Copied with memcpy because record offsets need not be aligned for a 32-bit load.
    uint32_t U32(uint64_t pos) const {
        uint32_t v;
        std::memcpy(&v, image + pos, 4);
        return v;
    }
    int32_t I32(uint64_t pos) const { return static_cast<int32_t>(U32(pos)); }
    float F32(uint64_t pos) const {
        float f;
        std::memcpy(&f, image + pos, 4);
        return f;
    }
    // The text a string offset names: null for 0; false when it does not end
    // inside the file.
    bool Text(uint32_t at, const char** out) {
        *out = nullptr;
        // Offset 0 means "no text" and is a success, so callers must be ready for a null result.
        if (at == 0) return true;
        // The range test comes first so that size - at cannot wrap. The search for the closing
        // zero then stops at the end of the file, and the pointer handed out can be used as an
        // ordinary C string.
        if (at >= size || std::memchr(image + at, 0, size - at) == nullptr)
            return Fail("a layer text lies outside the file");
        *out = reinterpret_cast<const char*>(image + at);
        return true;
    }
    // A list {i32 count, count u32 offsets}, each record recordSize bytes
    // inside the file. Offset 0 is an empty list.
    bool List(uint32_t at, uint64_t recordSize, uint32_t* count) {
        *count = 0;
        if (at == 0) return true;
        if (!Has(at, 4)) return Fail("a layer element list lies outside the file");
        const int32_t n = I32(at);
        // The sign has to be tested before the cast: -1 as uint64_t would be a huge number, and
        // multiplying it by 4 could wrap.
        if (n < 0 || !Has(uint64_t(at) + 4, uint64_t(n) * 4))
            return Fail("a layer element list is too long for the file");
        // Checks the records up front, so that after a true result callers can fetch an Item and
        // read its recordSize bytes without further tests. The count stays 0 until the whole list
        // has passed.
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t rec = U32(uint64_t(at) + 4 + 4ull * uint64_t(i));
            // Offset 0 is allowed for a whole list but not for a record inside one.
            if (rec == 0 || !Has(rec, recordSize)) return Fail("a layer element record lies outside the file");
        }
        *count = uint32_t(n);
        return true;
    }
    // Needs i below a count that was checked beforehand. For a list at 100, item 2 is read from
    // 100 + 4 + 8 = 112.
    uint32_t Item(uint32_t listAt, uint32_t i) const { return U32(uint64_t(listAt) + 4 + 4ull * i); }
};

// Names the layer with a text read from the room data: borrowed when it lies
// in the game's data, else copied (room data read from other bytes).
void NameFromData(CLayer* layer, const char* text) {
    // A null name takes the borrowing path too, since there is nothing to copy.
    if (text == nullptr || Wad_Contains(text))
        layer->BorrowName(text);
    else
        layer->TakeName(MemStrDup(text));
}

// The top byte is the alpha and the low 24 bits are the blend colour. 0x80FF4020 gives blend
// 0xFF4020 and alpha 128 / 255, about 0.502.
void SplitColour(uint32_t colour, uint32_t* blend, float* alpha) {
    *blend = colour & 0xFFFFFF;
    *alpha = static_cast<float>(colour >> 24) / 255.0f;
}

// ---------------------------------------------------------------------------
// Effect descriptions

bool UsedEffectEntry(const char* value) {
    // Leaves out entries without a value and those whose text contains an image file name ending.
    // The match is case-sensitive and may be anywhere in the text.
    return value != nullptr && std::strstr(value, ".png") == nullptr && std::strstr(value, ".jpg") == nullptr;
}

// Type 2 is a sampler; the other types end up as floats. That is why a colour (type 1) and a plain
// number can share one parameter.
int32_t EntryKind(int32_t type) { return type == 2 ? EffectParam_Sampler : EffectParam_Float; }
// A colour fills four floats, and other entries fill one value. BuildEffectInfo sizes its arrays
// from this, so it must agree with what the filling loop writes.
int32_t EntryValueCount(int32_t type) { return type == 1 ? 4 : 1; }

// A number written as text in the data file; text that is not a number reads
// as 0 (the process locale is "C").
float TextToFloat(const char* text) { return text != nullptr ? std::strtof(text, nullptr) : 0.0f; }

// Turns "#" and hex digits into four values from 0 to 1, lowest byte first. If the number read is
// 0x80FF4020, out becomes 32/255, 64/255, 1.0 and 128/255.
void ColourValues(const char* text, float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    // Text without a leading "#" leaves the four zeros set above.
    if (text == nullptr || text[0] != '#') return;
    // Eight digits need 11 bytes with the "0x" and the closing zero; snprintf cuts longer text to
    // fit.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%s", text + 1);
    RValue v;
    RValue_InitString(&v, hex);
    const uint32_t c = ZVGU32(&v, 0);
    out[0] = static_cast<float>(c & 0xFF) / 255.0f;
    out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    out[3] = static_cast<float>(c >> 24) / 255.0f;
}

// One effect property as read from a layer record. Both texts point into the room data, so the
// entries serve during building only and BuildEffectInfo copies what it keeps. The name offset is
// stored as well because grouping compares offsets, not the text.
struct EffectEntry {
    int32_t type;
    uint32_t nameOffset;
    const char* name;
    const char* value;
};

// Used entries with the same name offset next to each other (and of one
// value kind) form one parameter whose values follow in entry order.
LayerEffectParams* BuildEffectInfo(const char* typeName, const std::vector<EffectEntry>& entries) {
    // Filtering comes before grouping, so a dropped entry between two of the same name does not
    // split their parameter in two.
    std::vector<EffectEntry> used;
    for (const EffectEntry& e : entries)
        if (UsedEffectEntry(e.value)) used.push_back(e);
    // A stretch of entries in `used` that becomes one parameter: where it starts, how many entries
    // it has, and how many values those entries add up to.
    struct Run {
        size_t first, count;
        int32_t values;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < used.size(); ++i) {
        // Compares with the entry just before. Name offsets 500, 500, 700 with types 1, 0, 2 give
        // two runs: the first has 2 entries and 4 + 1 = 5 floats, the second has 1 entry and 1
        // text. The same name coming back later, after another one, starts a new run.
        const bool joins = !runs.empty() && used[i - 1].nameOffset == used[i].nameOffset &&
                           EntryKind(used[i - 1].type) == EntryKind(used[i].type);
        if (!joins) runs.push_back(Run{i, 0, 0});
        runs.back().count++;
        runs.back().values += EntryValueCount(used[i].type);
    }
    auto* info = new LayerEffectParams();
    info->typeName = MemStrDup(typeName);
    // The default for a layer that carries an effect; BuildLayer clears it again for layer kind 6.
    info->affectsSingleLayerOnly = true;
    // The runs have to be complete by now, because their number fixes the size of the parameter
    // array filled below.
    info->AllocateParams(static_cast<int32_t>(runs.size()));
    for (size_t r = 0; r < runs.size(); ++r) {
        LayerEffectParam& param = info->params[r];
        const EffectEntry& head = used[runs[r].first];
        param.name = head.name != nullptr ? MemStrDup(head.name) : nullptr;
        param.kind = EntryKind(head.type);
        param.valueCount = runs[r].values;
        // A sampler entry counts as one value, so the number of entries equals the size of the
        // pointer array. Each text is copied, leaving nothing that points into the room data.
        if (param.kind == EffectParam_Sampler) {
            auto** texts = static_cast<char**>(MemCalloc(size_t(runs[r].values), sizeof(char*)));
            for (size_t k = 0; k < runs[r].count; ++k) texts[k] = MemStrDup(used[runs[r].first + k].value);
            param.values = texts;
        } else {
            auto* values = static_cast<float*>(MemCalloc(size_t(runs[r].values), sizeof(float)));
            // The write position runs apart from k because a colour moves it on by four and a
            // number by one. It ends at the run's value count.
            int32_t at = 0;
            for (size_t k = 0; k < runs[r].count; ++k) {
                const EffectEntry& e = used[runs[r].first + k];
                if (e.type == 1) {
                    ColourValues(e.value, values + at);
                    at += 4;
                } else {
                    values[at++] = TextToFloat(e.value);
                }
            }
            param.values = values;
        }
    }
    return info;
}

// ---------------------------------------------------------------------------
// Building from the room data

template <class T>
T* TakeElement(int32_t kind) {
    // The cast is not checked: the kind passed in must be the one that belongs to T.
    auto* e = static_cast<T*>(LayerPool_TakeElement(kind));
    return e;
}

void AddBuilt(CRoom* room, CLayer* layer, CLayerElement* element) {
    // The id is set before linking, so the insert already sees the element's final id. Room data
    // and saved records carry no element ids, which is why one is drawn here.
    element->id = Layer_NextElementId();
    Layer_InsertElement(room, layer, element, false);
}

// Gives back a layer that never made it into a room list, with its elements.
void DiscardLayer(CRoom* room, CLayer* layer) {
    while (layer->elements.head != nullptr) Layer_RemoveElement(room, layer, layer->elements.head, false);
    // The elements must be gone by now. Removing the head again and again empties the list without
    // holding on to a link of a removed element.
    LayerPool_GiveLayer(layer);
}

// Reads one layer record at `at` and builds its layer. False (and nothing
// left in the room) when the record does not fit the file.
bool BuildLayer(CRoom* room, LayerImage& in, uint32_t at) {
    // The fixed part of a record is 48 bytes: twelve 4-byte fields, from the name offset at 0 to
    // the number of effect properties at 44.
    if (!in.Has(at, 48)) return in.Fail("a layer record lies outside the file");
    const char* name;
    const char* effectType;
    // Both texts are checked before a layer is taken from the pool, so the early returns up to
    // that point have nothing to give back.
    if (!in.Text(in.U32(at), &name) || !in.Text(in.U32(uint64_t(at) + 40), &effectType)) return false;
    const int32_t entryCount = in.I32(uint64_t(at) + 44);
    // An effect property takes 12 bytes: type, name offset and value offset.
    if (entryCount < 0 || !in.Has(uint64_t(at) + 48, uint64_t(entryCount) * 12))
        return in.Fail("a layer's effect properties run past the end of the file");
    std::vector<EffectEntry> entries;
    for (int32_t i = 0; i < entryCount; ++i) {
        const uint64_t e = uint64_t(at) + 48 + 12ull * uint64_t(i);
        EffectEntry entry{in.I32(e), in.U32(e + 4), nullptr, nullptr};
        if (!in.Text(entry.nameOffset, &entry.name) || !in.Text(in.U32(e + 8), &entry.value)) return false;
        entries.push_back(entry);
    }
    // What follows the properties depends on the layer kind. A record at 1000 with two properties
    // has its own data at 1000 + 48 + 24 = 1072.
    const uint64_t data = uint64_t(at) + 48 + 12ull * uint64_t(entryCount);
    const int32_t kind = in.I32(uint64_t(at) + 8);

    CLayer* layer = LayerPool_TakeLayer();
    if (layer == nullptr) return in.Fail("no layer record could be made");
    NameFromData(layer, name);
    layer->id = in.I32(uint64_t(at) + 4);
    layer->depth = in.I32(uint64_t(at) + 12);
    layer->x = in.F32(uint64_t(at) + 16);
    layer->y = in.F32(uint64_t(at) + 20);
    layer->hspeed = in.F32(uint64_t(at) + 24);
    layer->vspeed = in.F32(uint64_t(at) + 28);
    layer->visible = in.U32(uint64_t(at) + 32) != 0;
    // The effect's current state and its requested state start out equal.
    layer->effectEnabled = layer->effectEnabledRequested = in.U32(uint64_t(at) + 36) != 0;
    // Without an effect type no description is built, and the properties read above are dropped.
    if (effectType != nullptr) layer->effectInfo = BuildEffectInfo(effectType, entries);

    // From here on a failure sets ok to false and leaves the switch, so that the half-built layer
    // is discarded in one place below.
    bool ok = true;
    // 1 is a background, 2 instances, 3 the four asset lists, 4 a tilemap and 6 an effect layer.
    // Another kind still gives a layer, just without elements.
    switch (kind) {
        case 1: {
            if (!in.Has(data, 40)) {
                ok = in.Fail("a background layer runs past the end of the file");
                break;
            }
            auto* e = TakeElement<CLayerBackgroundElement>(LayerElement_Background);
            // The background's properties live in a record of their own beside the pooled element;
            // CopyElement likewise makes a new one for a copy.
            auto* bg = new LayerBackground();
            bg->visible = in.U32(data) != 0;
            bg->foreground = in.U32(data + 4) != 0;
            bg->sprite = in.I32(data + 8);
            bg->htiled = in.U32(data + 12) != 0;
            bg->vtiled = in.U32(data + 16) != 0;
            bg->stretch = in.U32(data + 20) != 0;
            SplitColour(in.U32(data + 24), &bg->blend, &bg->alpha);
            bg->imageIndex = in.F32(data + 28);
            bg->imageSpeed = in.F32(data + 32);
            bg->speedType = in.I32(data + 36);
            e->background = bg;
            // The element shares the layer's name pointer and makes no copy, so the layer's name
            // must outlive the element's use of it.
            e->name = layer->name;
            AddBuilt(room, layer, e);
            break;
        }
        case 2: {
            if (!in.Has(data, 4)) {
                ok = in.Fail("an instance layer runs past the end of the file");
                break;
            }
            const int32_t n = in.I32(data);
            if (n < 0 || !in.Has(data + 4, uint64_t(n) * 4)) {
                ok = in.Fail("an instance layer's count is too big for the file");
                break;
            }
            for (int32_t i = 0; i < n; ++i) {
                auto* e = TakeElement<CLayerInstanceElement>(LayerElement_Instance);
                // The room data holds just the id. Which instance it stands for is not settled
                // while building.
                e->instanceId = in.I32(data + 4 + 4ull * uint64_t(i));
                AddBuilt(room, layer, e);
            }
            break;
        }
        case 3: {
            if (!in.Has(data, 16)) {
                ok = in.Fail("an assets layer runs past the end of the file");
                break;
            }
            // The lists come in the order tiles, sprites, sequences, particle systems. An offset
            // of 0 is an empty list.
            const uint32_t lists[4] = {in.U32(data), in.U32(data + 4), in.U32(data + 8), in.U32(data + 12)};
            uint32_t counts[4];
            // The record sizes cover the last field read in the matching loop: a tile's colour at
            // 44 ends at 48, and a particle system's angle at 28 ends at 32. Reading another field
            // at the end of a record means raising its size here.
            if (!in.List(lists[0], 48, &counts[0]) || !in.List(lists[1], 44, &counts[1]) ||
                !in.List(lists[2], 44, &counts[2]) || !in.List(lists[3], 32, &counts[3])) {
                ok = false;
                break;
            }
            for (uint32_t i = 0; i < counts[0]; ++i) {
                const uint64_t r = in.Item(lists[0], i);
                auto* e = TakeElement<CLayerTileElement>(LayerElement_Tile);
                e->visible = true;
                // Positions are whole numbers in the file and floats in the element. The same goes
                // for the sprites, sequences and particle systems below.
                e->x = static_cast<float>(in.I32(r));
                e->y = static_cast<float>(in.I32(r + 4));
                e->sprite = in.I32(r + 8);
                e->left = in.I32(r + 12);
                e->top = in.I32(r + 16);
                e->width = in.I32(r + 20);
                e->height = in.I32(r + 24);
                // The two words at r + 28 and r + 32 are skipped; the scales start at r + 36.
                e->xscale = in.F32(r + 36);
                e->yscale = in.F32(r + 40);
                SplitColour(in.U32(r + 44), &e->blend, &e->alpha);
                e->rotation = 0.0f;
                AddBuilt(room, layer, e);
            }
            // The list check covers the records but not the texts they point to, so a bad name can
            // still turn up here. Once it does, ok keeps the remaining loops from running.
            for (uint32_t i = 0; i < counts[1] && ok; ++i) {
                const uint64_t r = in.Item(lists[1], i);
                const char* elementName;
                // Checked before an element is taken, so that a failure leaves no loose element
                // behind. Those already added go with the layer.
                if (!in.Text(in.U32(r), &elementName)) {
                    ok = false;
                    break;
                }
                auto* e = TakeElement<CLayerSpriteElement>(LayerElement_Sprite);
                e->name = elementName;
                e->sprite = in.I32(r + 4);
                e->x = static_cast<float>(in.I32(r + 8));
                e->y = static_cast<float>(in.I32(r + 12));
                e->xscale = in.F32(r + 16);
                e->yscale = in.F32(r + 20);
                SplitColour(in.U32(r + 24), &e->blend, &e->alpha);
                e->imageSpeed = in.F32(r + 28);
                e->speedType = in.I32(r + 32);
                // The record has one start frame, which sets both the shown image and the position
                // of the animation.
                e->imageIndex = e->sequencePosition = in.F32(r + 36);
                e->angle = in.F32(r + 40);
                // Sprite records have no speed scale, unlike those of sequences, so it starts at
                // 1.
                e->speedScale = 1.0f;
                AddBuilt(room, layer, e);
            }
            for (uint32_t i = 0; i < counts[2] && ok; ++i) {
                const uint64_t r = in.Item(lists[2], i);
                const char* elementName;
                if (!in.Text(in.U32(r), &elementName)) {
                    ok = false;
                    break;
                }
                auto* e = TakeElement<CLayerSequenceElement>(LayerElement_Sequence);
                e->name = elementName;
                e->sequence = in.I32(r + 4);
                e->x = static_cast<float>(in.I32(r + 8));
                e->y = static_cast<float>(in.I32(r + 12));
                e->xscale = in.F32(r + 16);
                e->yscale = in.F32(r + 20);
                SplitColour(in.U32(r + 24), &e->blend, &e->alpha);
                e->speedScale = in.F32(r + 28);
                e->speedType = in.I32(r + 32);
                e->headPosition = in.F32(r + 36);
                e->angle = in.F32(r + 40);
                // -1 says that no running sequence belongs to the element yet; the record supplies
                // the asset index only.
                e->instance = -1;
                AddBuilt(room, layer, e);
            }
            for (uint32_t i = 0; i < counts[3] && ok; ++i) {
                const uint64_t r = in.Item(lists[3], i);
                const char* elementName;
                if (!in.Text(in.U32(r), &elementName)) {
                    ok = false;
                    break;
                }
                auto* e = TakeElement<CLayerParticleElement>(LayerElement_ParticleSystem);
                e->name = elementName;
                e->systemAsset = in.I32(r + 4);
                e->x = static_cast<float>(in.I32(r + 8));
                e->y = static_cast<float>(in.I32(r + 12));
                e->xscale = in.F32(r + 16);
                e->yscale = in.F32(r + 20);
                SplitColour(in.U32(r + 24), &e->blend, &e->alpha);
                e->angle = in.F32(r + 28);
                // As with sequences, -1 stands for a particle system that has not been created
                // yet.
                e->system = -1;
                AddBuilt(room, layer, e);
            }
            break;
        }
        case 4: {
            if (!in.Has(data, 12)) {
                ok = in.Fail("a tilemap layer runs past the end of the file");
                break;
            }
            const int32_t tileset = in.I32(data);
            // A tilemap without a tileset is not an error: the layer is kept, with no element on
            // it.
            if (tileset < 0) break;
            const int32_t width = in.I32(data + 4), height = in.I32(data + 8);
            // Negative sizes must go before the casts below, which would turn them into huge
            // positive ones.
            if (width < 0 || height < 0) {
                ok = in.Fail("a tilemap has a negative size");
                break;
            }
            // The product cannot wrap: even (2^31 - 1) squared times 4 stays just below 2^64. A
            // map of 20 by 10 cells needs 800 bytes.
            const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
            if (!in.Has(data + 12, bytes)) {
                ok = in.Fail("a tilemap's cells run past the end of the file");
                break;
            }
            auto* e = TakeElement<CLayerTilemap>(LayerElement_Tilemap);
            e->tileset = tileset;
            e->width = width;
            e->height = height;
            e->x = e->y = 0.0f;
            e->name = layer->name;
            const uint8_t* cells = in.image + data + 12;
            // Cells are used in place inside the game's data; anywhere else
            // (or not on a 4-byte boundary) the tilemap takes its own copy.
            if (bytes == 0) {
                Tilemap_TakeCells(e, nullptr);
            } else if (Wad_Contains(cells) && reinterpret_cast<uintptr_t>(cells) % alignof(uint32_t) == 0) {
                // The const is cast away because the tilemap keeps a writable pointer. Borrowed
                // cells stay part of the game's data and are not the tilemap's to free.
                Tilemap_BorrowCells(e, reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(cells)));
            } else {
                // The copy goes over to the tilemap with Tilemap_TakeCells, so nothing is freed
                // here.
                auto* copy = static_cast<uint32_t*>(MemAlloc(size_t(bytes)));
                std::memcpy(copy, cells, size_t(bytes));
                Tilemap_TakeCells(e, copy);
            }
            AddBuilt(room, layer, e);
            break;
        }
        case 6:
            // Such a layer has no elements. Its flag matters only when an effect type was given
            // and a description exists.
            if (layer->effectInfo != nullptr) layer->effectInfo->affectsSingleLayerOnly = false;
            break;
        default: break;
    }
    if (!ok) {
        // The layer is not yet in the room's list, but elements may already have been inserted for
        // it. DiscardLayer takes them out one by one before the layer goes back.
        DiscardLayer(room, layer);
        return false;
    }
    // Linked last, when nothing in the record can fail any more, so the room's list never holds a
    // half-read layer.
    Layer_InsertLayer(room, layer);
    // The id came from the file and not from the running id base, so the base has to be told about
    // it.
    Layer_RaiseIdBase(layer->id);
    return true;
}

// ---------------------------------------------------------------------------
// Copying

// Takes a pooled record of the source's kind and copies the source's own
// fields (everything after the element head) into it.
template <class T>
T* TakeCopy(const CLayerElement* source) {
    T* e = TakeElement<T>(source->kind);
    // The whole-record assignment also overwrites the pooled record's head with the source's,
    // including its list links. Saving the head and putting it back keeps the copy out of the
    // source's list. Pointers in the other fields are copied as they are, so a caller must replace
    // those the copy should own.
    const CLayerElement head = *e;
    *e = *static_cast<const T*>(source);
    static_cast<CLayerElement&>(*e) = head;
    return e;
}

// Returns a copy that is not yet linked to a layer, or null when there is nothing to copy: an
// unknown kind, or a background without its record. The caller skips a null and goes on.
CLayerElement* CopyElement(const CLayerElement* source) {
    CLayerElement* copy = nullptr;
    switch (source->kind) {
        case LayerElement_Background: {
            auto* from = static_cast<const CLayerBackgroundElement*>(source);
            if (from->background == nullptr) return nullptr;
            auto* e = TakeElement<CLayerBackgroundElement>(LayerElement_Background);
            e->background = new LayerBackground(*from->background);
            copy = e;
            break;
        }
        case LayerElement_Instance: {
            // The instance id only: the copy starts unbound.
            auto* e = TakeElement<CLayerInstanceElement>(LayerElement_Instance);
            e->instanceId = static_cast<const CLayerInstanceElement*>(source)->instanceId;
            copy = e;
            break;
        }
        case LayerElement_Sprite: {
            auto* e = TakeCopy<CLayerSpriteElement>(source);
            // The copy's animation starts from the image the source shows now, at normal speed.
            e->sequencePosition = e->imageIndex;
            e->speedScale = 1.0f;
            copy = e;
            break;
        }
        case LayerElement_Tilemap: {
            // A copy owns its cells; the mask starts afresh.
            auto* from = static_cast<const CLayerTilemap*>(source);
            auto* e = TakeCopy<CLayerTilemap>(source);
            // After the record copy, e still points at the source's cells. Both fields are cleared
            // before new cells are taken, so that the source's cells are never treated as the
            // copy's own.
            e->cells = nullptr;
            e->ownsCells = false;
            e->mask = TileData_DefaultMask;
            // A map with a zero or negative side counts as having no cells, and the copy is left
            // without any.
            const uint64_t cells =
                from->width > 0 && from->height > 0 ? uint64_t(from->width) * uint64_t(from->height) : 0;
            if (cells != 0 && from->cells != nullptr) {
                auto* copy = static_cast<uint32_t*>(MemAlloc(size_t(cells) * 4));
                std::memcpy(copy, from->cells, size_t(cells) * 4);
                Tilemap_TakeCells(e, copy);
            }
            copy = e;
            break;
        }
        case LayerElement_ParticleSystem: copy = TakeCopy<CLayerParticleElement>(source); break;
        case LayerElement_Tile: copy = TakeCopy<CLayerTileElement>(source); break;
        case LayerElement_Sequence: {
            auto* e = TakeCopy<CLayerSequenceElement>(source);
            // Changes pending on the source are not carried over to the copy.
            e->changeFlags = 0;
            copy = e;
            break;
        }
        default: return nullptr;
    }
    if (copy != nullptr) {
        // A copy keeps the source's element id, unlike a built or restored element, which gets a
        // new one. Each room has its own element map, so the same id can stand in both.
        copy->id = source->id;
        copy->name = source->name;
        copy->runtimeCreated = false;
    }
    return copy;
}

// ---------------------------------------------------------------------------
// Saved layer records

void PutS32(IBuffer* b, int32_t v) {
    // The value travels as a double, which holds every 32-bit integer exactly, and the buffer
    // turns it back into the type asked for.
    RValue r;
    r.InitReal(v);
    b->WriteChecked(eBuffer_S32, &r);
}
void PutU32(IBuffer* b, uint32_t v) {
    RValue r;
    r.InitReal(v);
    b->WriteChecked(eBuffer_U32, &r);
}
void PutF32(IBuffer* b, float v) {
    RValue r;
    r.InitReal(v);
    b->WriteChecked(eBuffer_F32, &r);
}
// Takes four bytes, not one. SaveReader::Bool reads the same width, and the minimum record sizes
// in Layer_ReadFromBuffer count on it.
void PutBool(IBuffer* b, bool v) { PutS32(b, v ? 1 : 0); }

// Only a script given as a number can be saved. Other kinds of value become -1.
int32_t ScriptForSave(const RValue& v) {
    const uint32_t k = v.Kind();
    if (k == VALUE_NUMBER || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL) return v.AsInt32();
    return -1;
}

// An effect held as a struct has no number to save and is written as -1, as is an unset one.
int32_t EffectForSave(const RValue& v) {
    const uint32_t k = v.Kind();
    if (k == VALUE_UNDEFINED || k == VALUE_STRUCT) return -1;
    return v.AsInt32();
}

// Typed reads that stop at the first one past the end.
struct SaveReader {
    IBuffer* b;
    // Once false it stays false, and later reads give 0 without touching the buffer. A caller can
    // therefore read a whole group of fields and test once at the end.
    bool ok = true;
    double Number(int type) {
        RValue r;
        if (!ok || !b->ReadChecked(type, &r)) {
            ok = false;
            return 0.0;
        }
        return r.AsReal();
    }
    int32_t S32() { return static_cast<int32_t>(Number(eBuffer_S32)); }
    uint32_t U32() { return static_cast<uint32_t>(Number(eBuffer_U32)); }
    float F32() { return static_cast<float>(Number(eBuffer_F32)); }
    // Greater than zero is true, so 0, a negative number and a failed read all give false.
    bool Bool() { return S32() > 0; }
    // A count whose records (at least minBytes each) fit in what is left.
    int32_t Count(uint64_t minBytes) {
        // With 100 bytes left and 52 per record, a count of 1 passes and 2 fails (104 > 100). A
        // failed count comes back as 0, so the loop it controls does not run.
        const int32_t n = S32();
        if (!ok || n < 0 || uint64_t(n) * minBytes > uint64_t(b->BytesLeft())) ok = false;
        return ok ? n : 0;
    }
};

// Restored tilemap names are never freed with their element; they are kept
// here, reachable, for the life of the process (the list is never destroyed).
std::vector<char*>& RestoredNames() {
    static auto* names = new std::vector<char*>();
    return *names;
}

}  // namespace

// ---------------------------------------------------------------------------

bool Layer_BuildRoomLayers(CRoom* room, const uint8_t* image, uint64_t imageSize, uint32_t layerListOffset,
                           const char** error) {
    // A room without a layer list is a success with nothing built, and error is left as it was.
    if (room == nullptr || image == nullptr || layerListOffset == 0) return true;
    // Building takes layers and elements from the pools, so they are set up on first use.
    if (!Layer_PoolsInitialised()) Layer_InitPools();
    LayerImage in{image, imageSize};
    uint32_t count = 0;
    bool ok = in.Has(layerListOffset, 4);
    if (!ok) {
        in.Fail("the layer list lies outside the file");
    } else {
        const int32_t n = in.I32(layerListOffset);
        // Makes sure that the whole offset table lies inside the file, which lets the loop below
        // use Item for each index. The records themselves are checked in BuildLayer.
        ok = n >= 0 && in.Has(uint64_t(layerListOffset) + 4, uint64_t(n) * 4);
        if (!ok) in.Fail("the layer list's count is too big for the file");
        count = ok ? uint32_t(n) : 0;
    }
    // Stops at the first record that fails; the records after it are not looked at.
    for (uint32_t i = 0; ok && i < count; ++i) ok = BuildLayer(room, in, in.Item(layerListOffset, i));
    if (!ok) {
        // All or nothing: the layers built before the bad record go as well. Freeing them also
        // empties the room's maps, so these are made again and the room is left empty but usable.
        Layer_FreeRoomLayers(room);
        Layer_MakeRoomMaps(room);
        if (error != nullptr) *error = in.error;
    }
    return ok;
}

// Replaces what dest had. Copying a room onto itself has to be turned away, since the first step
// would free the very layers to be copied.
void Layer_CopyRoomLayers(CRoom* dest, CRoom* source) {
    if (dest == nullptr || source == nullptr || dest == source) return;
    Layer_FreeRoomLayers(dest);
    // Layer_FreeRoomLayers has released the map entries, so the maps must be set up again before
    // the inserts below use them.
    dest->layerMap.Init();
    dest->elementMap.Init();
    dest->instanceElementMap.Init();
    dest->lastFoundElement = nullptr;
    // This list holds layer ids of the old layers and is not cleared by freeing them. It is filled
    // again below as effects are copied.
    dest->ClearEffectLayers();
    // The source list is already in order, so appending layer by layer gives dest the same order
    // without sorting.
    for (CLayer* from = source->layerHead; from != nullptr; from = from->next) {
        CLayer* layer = LayerPool_TakeLayer();
        // Layers copied up to this point stay in dest.
        if (layer == nullptr) return;
        layer->id = from->id;
        layer->depth = from->depth;
        layer->x = from->x;
        layer->y = from->y;
        layer->hspeed = from->hspeed;
        layer->vspeed = from->vspeed;
        layer->visible = from->visible;
        layer->shader = from->shader;
        layer->effectEnabled = from->effectEnabled;
        layer->effectEnabledRequested = from->effectEnabledRequested;
        // A borrowed name stays borrowed; an owned one is copied.
        if (from->ownsName)
            layer->TakeName(MemStrDup(from->name));
        else
            layer->BorrowName(from->name);
        // Linked before the values that can raise a script error go in, so
        // that an error leaves no record outside the room.
        Layer_AppendLayer(dest, layer);
        layer->SetBeginScript(from->beginScript);
        layer->SetEndScript(from->endScript);
        if (from->effect.Kind() != VALUE_UNDEFINED) layer->SetEffect(from->effect);
        // Asked of the copy's effect after it is set, so only a layer that really holds an effect
        // instance is listed.
        if (FX_IsEffectInstance(&layer->effect)) dest->AddEffectLayer(layer->id);
        // The copy gets a description of its own, so the two layers do not share one.
        if (from->effectInfo != nullptr) layer->effectInfo = new LayerEffectParams(*from->effectInfo);
        // One script instance serves all layers, and it is made only when a layer first needs it.
        if ((layer->HasBeginScript() || layer->HasEndScript()) && Layer_GetScriptInstance() == nullptr)
            Layer_EnsureScriptInstance();
        for (const CLayerElement* e = from->elements.head; e != nullptr; e = e->next)
            if (CLayerElement* copy = CopyElement(e)) Layer_InsertElement(dest, layer, copy, false);
    }
}

// Writes the number of layers, then one record per layer. Layer_ReadFromBuffer takes a single
// record per call and does not read the number, so its caller must do that. Fields have no tags: a
// change in order, width or number here has to be made there too. Instance, sequence and particle
// elements are not written.
bool Layer_WriteToBuffer(CRoom* room, IBuffer* buffer) {
    if (room == nullptr || buffer == nullptr) return false;
    PutS32(buffer, room->layerCount);
    for (CLayer* l = room->layerHead; l != nullptr; l = l->next) {
        PutS32(buffer, l->id);
        buffer->WriteString(l->name);
        PutS32(buffer, l->depth);
        PutF32(buffer, l->x);
        PutF32(buffer, l->y);
        PutF32(buffer, l->hspeed);
        PutF32(buffer, l->vspeed);
        PutBool(buffer, l->visible);
        PutBool(buffer, l->dynamic);
        PutS32(buffer, ScriptForSave(l->beginScript));
        PutS32(buffer, ScriptForSave(l->endScript));
        PutS32(buffer, EffectForSave(l->effect));
        PutS32(buffer, l->shader);
        // Elements of all kinds share one list, while the saved record groups them by kind. The
        // number has to come before its group, so the list is walked once to count and again to
        // write.
        auto countOf = [l](int32_t kind) {
            int32_t n = 0;
            for (CLayerElement* e = l->elements.head; e != nullptr; e = e->next) n += e->kind == kind;
            return n;
        };
        // Backgrounds without their record are not written (they cannot be
        // read back as one).
        int32_t backgrounds = 0;
        // Must use the same test as the writing loop below; otherwise the number and the records
        // that follow would disagree and the reader would lose its place.
        for (CLayerElement* e = l->elements.head; e != nullptr; e = e->next)
            backgrounds += e->kind == LayerElement_Background &&
                           static_cast<CLayerBackgroundElement*>(e)->background != nullptr;
        PutS32(buffer, backgrounds);
        for (CLayerElement* e = l->elements.head; e != nullptr; e = e->next) {
            if (e->kind != LayerElement_Background) continue;
            const LayerBackground* b = static_cast<CLayerBackgroundElement*>(e)->background;
            if (b == nullptr) continue;
            PutBool(buffer, b->visible);
            PutBool(buffer, b->foreground);
            PutS32(buffer, b->sprite);
            PutBool(buffer, b->htiled);
            PutBool(buffer, b->vtiled);
            PutF32(buffer, b->xscale);
            PutF32(buffer, b->yscale);
            PutBool(buffer, b->stretch);
            PutS32(buffer, static_cast<int32_t>(b->blend));
            PutF32(buffer, b->alpha);
            PutF32(buffer, b->imageIndex);
            PutF32(buffer, b->imageSpeed);
            PutS32(buffer, b->speedType);
        }
        PutS32(buffer, countOf(LayerElement_Tilemap));
        for (CLayerElement* e = l->elements.head; e != nullptr; e = e->next) {
            if (e->kind != LayerElement_Tilemap) continue;
            const auto* m = static_cast<CLayerTilemap*>(e);
            // Negative sides are written as 0, so the saved size always matches the number of
            // cells that follows. The reader turns negative sizes away.
            const int32_t w = m->width > 0 ? m->width : 0, h = m->height > 0 ? m->height : 0;
            PutS32(buffer, m->tileset);
            buffer->WriteString(m->name);
            PutF32(buffer, m->x);
            PutF32(buffer, m->y);
            PutS32(buffer, w);
            PutS32(buffer, h);
            PutF32(buffer, m->frame);
            const uint64_t cells = uint64_t(w) * uint64_t(h);
            // A map that has a size but no cells still writes width times height zeros, because
            // the reader expects that many.
            for (uint64_t c = 0; c < cells; ++c) PutU32(buffer, m->cells != nullptr ? m->cells[c] : 0);
            // The mask comes after the cells; the reader's size check allows one extra word for
            // it.
            PutU32(buffer, m->mask);
        }
        PutS32(buffer, countOf(LayerElement_Sprite));
        for (CLayerElement* e = l->elements.head; e != nullptr; e = e->next) {
            if (e->kind != LayerElement_Sprite) continue;
            const auto* s = static_cast<CLayerSpriteElement*>(e);
            // Ten fields of four bytes. The current image and animation position are not among
            // them.
            PutS32(buffer, s->sprite);
            PutF32(buffer, s->imageSpeed);
            PutS32(buffer, s->speedType);
            PutF32(buffer, s->xscale);
            PutF32(buffer, s->yscale);
            PutF32(buffer, s->angle);
            PutU32(buffer, s->blend);
            PutF32(buffer, s->alpha);
            PutF32(buffer, s->x);
            PutF32(buffer, s->y);
        }
        PutS32(buffer, countOf(LayerElement_Tile));
        for (CLayerElement* e = l->elements.head; e != nullptr; e = e->next) {
            if (e->kind != LayerElement_Tile) continue;
            const auto* t = static_cast<CLayerTileElement*>(e);
            PutBool(buffer, t->visible);
            PutS32(buffer, t->sprite);
            PutF32(buffer, t->x);
            PutF32(buffer, t->y);
            PutS32(buffer, t->width);
            PutS32(buffer, t->height);
            PutF32(buffer, t->xscale);
            PutF32(buffer, t->yscale);
            PutF32(buffer, t->rotation);
            PutU32(buffer, t->blend);
            PutF32(buffer, t->alpha);
            PutS32(buffer, t->left);
            PutS32(buffer, t->top);
        }
    }
    return true;
}

// Adds one saved layer to the room, or returns false and leaves none of it there. The layer is
// linked before its elements are read, so a failure halfway has to take it out again.
bool Layer_ReadFromBuffer(CRoom* room, IBuffer* buffer) {
    if (room == nullptr || buffer == nullptr) return false;
    SaveReader in{buffer};
    const int32_t id = in.S32();
    // The string read does not go through SaveReader, so ok is tested by hand to avoid reading on
    // after a failed id.
    char* name = in.ok ? buffer->ReadStringChecked() : nullptr;
    if (name == nullptr) return false;
    CLayer* layer = LayerPool_TakeLayer();
    if (layer == nullptr) {
        // The name still belongs to this function here. After TakeName it goes with the layer.
        MemFree(name);
        return false;
    }
    layer->id = id;
    layer->TakeName(name);
    layer->depth = in.S32();
    layer->x = in.F32();
    layer->y = in.F32();
    layer->hspeed = in.F32();
    layer->vspeed = in.F32();
    layer->visible = in.Bool();
    layer->dynamic = in.Bool();
    const int32_t beginScript = in.S32();
    const int32_t endScript = in.S32();
    const int32_t effect = in.S32();
    layer->shader = in.S32();
    // One test covers all the fields since the name. The layer has no elements and is not linked
    // yet, so it goes straight back to the pool.
    if (!in.ok) {
        LayerPool_GiveLayer(layer);
        return false;
    }
    RValue v;
    // The scripts come back as plain numbers, with -1 standing for one that could not be saved as
    // a number.
    v.InitReal(beginScript);
    layer->SetBeginScript(v);
    v.InitReal(endScript);
    layer->SetEndScript(v);
    v.kind = VALUE_INT32;
    v.i32 = effect;
    layer->SetEffect(v);
    if ((layer->HasBeginScript() || layer->HasEndScript()) && Layer_GetScriptInstance() == nullptr)
        Layer_EnsureScriptInstance();
    Layer_InsertLayer(room, layer);

    // Elements are brought to life at once only if the room is the one now running; in another
    // room they are just stored.
    const bool current = room == Room_GetCurrent();
    // Saved elements carry no id, so each gets a new one before it is linked.
    auto add = [&](CLayerElement* e, bool instantiate) {
        e->id = Layer_NextElementId();
        Layer_InsertElement(room, layer, e, false);
        if (instantiate && current) Layer_InstantiateElement(room, layer, e);
    };
    // A background is 13 fields of four bytes, 52 in all.
    const int32_t backgrounds = in.Count(13 * 4);
    for (int32_t i = 0; i < backgrounds && in.ok; ++i) {
        auto* b = new LayerBackground();
        b->visible = in.Bool();
        b->foreground = in.Bool();
        b->sprite = in.S32();
        b->htiled = in.Bool();
        b->vtiled = in.Bool();
        b->xscale = in.F32();
        b->yscale = in.F32();
        b->stretch = in.Bool();
        b->blend = static_cast<uint32_t>(in.S32());
        b->alpha = in.F32();
        b->imageIndex = in.F32();
        b->imageSpeed = in.F32();
        b->speedType = in.S32();
        // The record is not attached to an element yet, so it must be deleted here; DiscardLayer
        // would not find it.
        if (!in.ok) {
            delete b;
            break;
        }
        auto* e = TakeElement<CLayerBackgroundElement>(LayerElement_Background);
        e->background = b;
        add(e, true);
    }
    // The smallest tilemap: 4 bytes of tileset, 1 for an empty name's closing zero, 20 for
    // position, size and frame, and 4 for the mask, 29 together.
    const int32_t tilemaps = in.Count(29);
    for (int32_t i = 0; i < tilemaps && in.ok; ++i) {
        const int32_t tileset = in.S32();
        char* mapName = in.ok ? buffer->ReadStringChecked() : nullptr;
        if (mapName == nullptr) {
            in.ok = false;
            break;
        }
        // Stored before the remaining fields are read, so the name stays reachable even if the
        // record turns out to be broken.
        RestoredNames().push_back(mapName);
        const float x = in.F32(), y = in.F32();
        const int32_t w = in.S32(), h = in.S32();
        const float frame = in.F32();
        const uint64_t cells = w > 0 && h > 0 ? uint64_t(w) * uint64_t(h) : 0;
        // Checked before memory is taken, so a damaged size cannot ask for more cells than the
        // buffer holds. The + 1 is the mask: a 10 by 5 map needs (50 + 1) * 4 = 204 bytes.
        if (!in.ok || w < 0 || h < 0 || (cells + 1) * 4 > uint64_t(buffer->BytesLeft())) {
            in.ok = false;
            break;
        }
        auto* m = TakeElement<CLayerTilemap>(LayerElement_Tilemap);
        m->tileset = tileset;
        m->name = mapName;
        m->x = x;
        m->y = y;
        m->width = w;
        m->height = h;
        m->frame = frame;
        if (cells != 0) {
            Tilemap_TakeCells(m, static_cast<uint32_t*>(MemAlloc(size_t(cells) * 4)));
            for (uint64_t c = 0; c < cells; ++c) m->cells[c] = in.U32();
        }
        // The size check above already covered the cells and this word, which is why no further
        // test is made before adding the map.
        m->mask = in.U32();
        add(m, true);
    }
    const int32_t sprites = in.Count(10 * 4);
    for (int32_t i = 0; i < sprites && in.ok; ++i) {
        auto* s = TakeElement<CLayerSpriteElement>(LayerElement_Sprite);
        s->sprite = in.S32();
        s->imageSpeed = in.F32();
        s->speedType = in.S32();
        s->xscale = in.F32();
        s->yscale = in.F32();
        s->angle = in.F32();
        s->blend = in.U32();
        s->alpha = in.F32();
        s->x = in.F32();
        s->y = in.F32();
        if (!in.ok) {
            // Not linked to the layer yet, so it is given back directly and not through
            // Layer_RemoveElement.
            LayerPool_GiveElement(s);
            break;
        }
        add(s, true);
    }
    const int32_t tiles = in.Count(13 * 4);
    for (int32_t i = 0; i < tiles && in.ok; ++i) {
        auto* t = TakeElement<CLayerTileElement>(LayerElement_Tile);
        t->visible = in.Bool();
        t->sprite = in.S32();
        t->x = in.F32();
        t->y = in.F32();
        t->width = in.S32();
        t->height = in.S32();
        t->xscale = in.F32();
        t->yscale = in.F32();
        t->rotation = in.F32();
        t->blend = in.U32();
        t->alpha = in.F32();
        t->left = in.S32();
        t->top = in.S32();
        if (!in.ok) {
            LayerPool_GiveElement(t);
            break;
        }
        // Tiles are linked but not instantiated, even in the current room.
        add(t, false);
    }
    if (!in.ok) {
        // A short or broken record: the layer and what was read of it go.
        Layer_UnlinkLayer(room, layer);
        // Works on a layer outside the room's list, hence the unlinking first. The names kept in
        // RestoredNames are left alone.
        DiscardLayer(room, layer);
        return false;
    }
    return true;
}

// Works in three steps: bring the elements to life, put instances that are on no layer onto one,
// then move the elements of deactivated instances. The last step needs the first two done, since
// it looks at the instances bound to elements.
void Layer_InstantiateRoomElements(CRoom* room) {
    if (room == nullptr || !LayerSystemEnabled()) return;
    for (CLayer* l = room->layerHead; l != nullptr; l = l->next)
        for (CLayerElement* e = l->elements.head; e != nullptr;) {
            // Read beforehand, so the walk does not depend on e's links after it has been
            // instantiated.
            CLayerElement* next = e->next;
            Layer_InstantiateElement(room, l, e);
            e = next;
        }
    // Deactivated instances are placed as well. The flag test passes over those already on a
    // layer, so none gets a second element.
    for (CInstance* head : {room->active.head, room->deactivated.head})
        for (CInstance* i = head; i != nullptr; i = i->nextInRoom)
            if ((i->instanceFlags & INSTANCE_FLAG_ON_LAYER) == 0)
                Layer_AddInstanceToLayer(room, Layer_LayerForInstance(room, i), i);
    // Elements of deactivated instances go behind all others.
    for (CLayer* l = room->layerHead; l != nullptr; l = l->next) {
        CLayerElement* e = l->elements.tail;
        while (e != nullptr) {
            // Moving e changes its links, so its neighbour is remembered first and the walk goes
            // on from where e stood.
            CLayerElement* prev = e->prev;
            if (e->kind == LayerElement_Instance) {
                CInstance* inst = static_cast<CLayerInstanceElement*>(e)->instance;
                // An element whose instance id found no instance has a null here and stays where
                // it is.
                if (inst != nullptr && (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) != 0) {
                    Layer_UnlinkElement(l, e);
                    Layer_InsertElement(room, l, e, true);
                }
            }
            e = prev;
        }
    }
}

// Releases what the elements hold at run time but leaves them in their lists, which is why e->next
// can still be read afterwards. Layer_FreeRoomLayers is what removes the records.
void Layer_FreeRoomElements(CRoom* room) {
    if (room == nullptr) return;
    for (CLayer* l = room->layerHead; l != nullptr; l = l->next)
        for (CLayerElement* e = l->elements.head; e != nullptr; e = e->next) Layer_ReleaseElement(room, e);
    Layer_DeleteScriptInstance();
}

// Empties the room and gives its layers back to the pool. The maps' entries are freed too, so a
// caller that wants to add layers again must set the maps up first, as the building and copying
// code does.
void Layer_FreeRoomLayers(CRoom* room) {
    if (room == nullptr) return;
    // The head is read afresh in each round; unlinking the layer moves it on to the next one.
    while (CLayer* layer = room->layerHead) {
        while (layer->elements.head != nullptr) Layer_RemoveElement(room, layer, layer->elements.head, false);
        Layer_UnlinkLayer(room, layer);
        LayerPool_GiveLayer(layer);
    }
    room->layerMap.FreeEntries();
    room->instanceElementMap.FreeEntries();
    room->elementMap.FreeEntries();
    // It could otherwise still point at a record that has gone back to the pool.
    room->lastFoundElement = nullptr;
}

// For the end of the room itself: layers are deleted and not returned to the pool as in
// Layer_FreeRoomLayers.
void Layer_DestroyRoomLayers(CRoom* room) {
    if (room == nullptr) return;
    while (CLayer* layer = room->layerHead) {
        // Unlinking has to come first, while the layer's links can still be read.
        Layer_UnlinkLayer(room, layer);
        layer->Delete(true);
    }
    room->layerMap.FreeEntries();
    room->instanceElementMap.FreeEntries();
    room->elementMap.FreeEntries();
    room->lastFoundElement = nullptr;
}

bool Sequence_AddRoomSequences(CRoom* room, const uint8_t* image, uint64_t imageSize, uint32_t listOffset,
                               const char** error) {
    // An offset of 0 means that the room has no sequence list, which is a success.
    if (room == nullptr || listOffset == 0) return true;
    LayerImage in{image, imageSize};
    // A list start outside the file is turned into -1, so the one test below catches it together
    // with a negative count.
    const int32_t n = in.Has(listOffset, 4) ? in.I32(listOffset) : -1;
    if (n < 0 || !in.Has(uint64_t(listOffset) + 4, uint64_t(n) * 4)) {
        if (error != nullptr) *error = "the room's sequence list is too long for the file";
        return false;
    }
    // An empty list returns before a layer is created for it.
    if (n == 0) return true;
    // The room's listed sequences all share this one layer.
    CLayer* layer = Layer_Create(room, 0, "Sequence");
    if (layer == nullptr) return true;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t index = in.I32(uint64_t(listOffset) + 4 + 4ull * uint64_t(i));
        // Indices that name no sequence are skipped.
        if (!Sequence_Exists(index)) continue;
        CLayerSequenceElement* e = Layer_NewSequenceElement();
        // Running out of elements ends the loop but is not reported as an error; the sequences
        // added so far stay.
        if (e == nullptr) break;
        e->sequence = index;
        // Not running yet, the same mark that BuildLayer gives its sequence elements.
        e->instance = -1;
        e->x = e->y = 0.0f;
        AddBuilt(room, layer, e);
    }
    return true;
}
