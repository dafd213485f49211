// The background, sprite and tilemap element builtins of the layer family:
// creating an element on a layer of the target room, destroying it, testing
// that a layer holds it, finding it by name, and reading and writing the
// properties of backgrounds and sprites.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "core/Console.h"
#include "core/Fetch.h"
#include "core/MathUtil.h"
#include "core/MemoryManager.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Room_LayerBuiltins.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "sequence/TimeLine_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

// Largest cell block a script may ask a new tilemap for (256 MiB of cells).
constexpr uint64_t kMaxTilemapCells = uint64_t(1) << 26;

// The default result, then the argument count: a mismatch raises the
// builtin's "wrong number of arguments" text and keeps the default.
bool Counted(RValue& result, double preset, int argc, int accepted, const char* name) {
    Builtin_SetNumber(result, preset);
    if (argc == accepted) return true;
    Error_Raise("%s() - wrong number of arguments", name);
    return false;
}

// The element of that id in the target room when it is of the given kind
// (a background only with its settings record).
CLayerElement* ElementOfKind(const RValue* args, int32_t kind) {
    CLayerElement* e = Layer_FindElement(Layer_GetTargetRoom(), ZVGI32(args, 0));
    if (e == nullptr || e->kind != kind) return nullptr;
    if (kind == LayerElement_Background && static_cast<CLayerBackgroundElement*>(e)->background == nullptr)
        return nullptr;
    return e;
}

// Gives the new element the next id, puts it on the layer after the leading
// run of active instances, and makes it live when the room is running.
double AddToLayer(CRoom* room, CLayer* layer, CLayerElement* element) {
    element->id = Layer_NextElementId();
    Layer_InsertElement(room, layer, element, false);
    if (room == Room_GetCurrent()) Layer_InstantiateElement(room, layer, element);
    return static_cast<double>(element->id);
}

// ---- creation ----

void F_layer_background_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 2, "layer_background_create")) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = Layer_FindFromArgument(args[0], room);
    if (layer == nullptr) {
        Error_Raise("layer_background_create() - could not find specified layer in current room");
        return;
    }
    auto* background = new LayerBackground();
    background->sprite = ZVGI32(args, 1);
    background->blend = 0xFFFFFFFFu;
    background->imageSpeed = 1.0f;
    auto* e = static_cast<CLayerBackgroundElement*>(LayerPool_TakeElement(LayerElement_Background));
    e->background = background;
    Builtin_SetNumber(result, AddToLayer(room, layer, e));
}

void F_layer_sprite_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 4, "layer_sprite_create")) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = Layer_FindFromArgument(args[0], room);
    if (layer == nullptr) {
        Error_Raise("layer_sprite_create() - could not find specified layer in current room\n");
        return;
    }
    const float x = ZVGF(args, 1), y = ZVGF(args, 2);
    const int32_t sprite = ZVGI32(args, 3);
    auto* e = static_cast<CLayerSpriteElement*>(LayerPool_TakeElement(LayerElement_Sprite));
    e->sprite = sprite;
    e->x = x;
    e->y = y;
    Builtin_SetNumber(result, AddToLayer(room, layer, e));
}

void F_layer_tilemap_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 6, "layer_tilemap_create")) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = Layer_FindFromArgument(args[0], room);
    if (layer == nullptr) {
        Error_Raise("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    const float x = ZVGF(args, 1), y = ZVGF(args, 2);
    const int32_t tileset = ZVGI32(args, 3);
    // A negative size is an empty map; the block is sized in 64 bits and
    // bounded, so no size can wrap or exhaust memory.
    const int32_t width = std::max(ZVGI32(args, 4), 0), height = std::max(ZVGI32(args, 5), 0);
    const uint64_t cells = uint64_t(width) * uint64_t(height);
    if (cells > kMaxTilemapCells) {
        Error_Raise("layer_tilemap_create() - tilemap of %d x %d cells is too large", width, height);
        return;
    }
    auto* e = static_cast<CLayerTilemap*>(LayerPool_TakeElement(LayerElement_Tilemap));
    e->tileset = tileset;
    e->x = x;
    e->y = y;
    e->width = width;
    e->height = height;
    if (cells != 0) {
        Tilemap_TakeCells(e, static_cast<uint32_t*>(MemAlloc(size_t(cells) * sizeof(uint32_t))));
        std::memset(e->cells, 0, size_t(cells) * sizeof(uint32_t));
    }
    Builtin_SetNumber(result, AddToLayer(room, layer, e));
}

// ---- removal and lookup ----

// Any element of that id goes, whatever its kind; a dynamic layer left empty
// goes with it; an instance loses its element but lives on.
template <const char* Name>
void F_Destroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 1, Name)) return;
    Layer_DeleteElement(Layer_GetTargetRoom(), ZVGI32(args, 0), true, false);
}

// Whether the layer's first element of that id is of the family's kind.
template <const char* Name, int32_t Kind>
void F_Exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, 0.0, argc, 2, Name)) return;
    CLayer* layer = Layer_FindFromArgument(args[0], Layer_GetTargetRoom());
    if (layer == nullptr) {
        if (Kind == LayerElement_Tilemap)
            DebugConsole->Output("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    const int32_t id = ZVGI32(args, 1);
    for (CLayerElement* e = layer->elements.head; e != nullptr; e = e->next) {
        if (e->id != id) continue;
        if (e->kind == Kind) Builtin_SetNumber(result, 1.0);
        return;
    }
}

// The first element named so on the layer, when it is of the family's kind.
void FindNamed(RValue& result, CLayer* layer, const char* name, int32_t kind) {
    CLayerElement* e = Layer_FindElementByName(layer, name);
    if (e != nullptr && e->kind == kind) Builtin_SetNumber(result, static_cast<double>(e->id));
}

// Backgrounds and tilemaps are found by their layer's own name.
template <const char* Name, int32_t Kind>
void F_GetIdByLayerName(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 1, Name)) return;
    CLayer* layer = Layer_FindFromArgument(args[0], Layer_GetTargetRoom());
    if (layer == nullptr) {
        if (Kind == LayerElement_Tilemap)
            DebugConsole->Output("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    if (layer->name != nullptr) FindNamed(result, layer, layer->name, Kind);
}

void F_layer_sprite_get_id(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 2, "layer_sprite_get_id")) return;
    CLayer* layer = Layer_FindFromArgument(args[0], Layer_GetTargetRoom());
    if (layer == nullptr) return;
    const std::string name = ZVGS(args, 1);
    FindNamed(result, layer, name.c_str(), LayerElement_Sprite);
}

constexpr char kBackgroundDestroy[] = "layer_background_destroy";
constexpr char kSpriteDestroy[] = "layer_sprite_destroy";
constexpr char kTilemapDestroy[] = "layer_tilemap_destroy";
constexpr char kBackgroundExists[] = "layer_background_exists";
constexpr char kSpriteExists[] = "layer_sprite_exists";
constexpr char kTilemapExists[] = "layer_tilemap_exists";
constexpr char kBackgroundGetId[] = "layer_background_get_id";
constexpr char kTilemapGetId[] = "layer_tilemap_get_id";

// ---- properties ----

// Values as scripts see them: bools 1 or 0, colours unsigned.
double ToNumber(bool v) { return v ? 1.0 : 0.0; }
double ToNumber(int32_t v) { return static_cast<double>(v); }
double ToNumber(uint32_t v) { return static_cast<double>(v); }
double ToNumber(float v) { return static_cast<double>(v); }

// The setter's value (argument 1) by the field's type.
void Store(bool& field, const RValue* args) { field = ZVGB(args, 1); }
void Store(int32_t& field, const RValue* args) { field = ZVGI32(args, 1); }
void Store(uint32_t& field, const RValue* args) { field = static_cast<uint32_t>(ZVGI32(args, 1)); }
void Store(float& field, const RValue* args) { field = ZVGF(args, 1); }

LayerBackground* Background(CLayerElement* e) { return static_cast<CLayerBackgroundElement*>(e)->background; }
CLayerSpriteElement* Sprite(CLayerElement* e) { return static_cast<CLayerSpriteElement*>(e); }

template <auto Field>
double ReadBackground(CLayerElement* e) {
    return ToNumber(Background(e)->*Field);
}
template <auto Field>
void WriteBackground(CLayerElement* e, const RValue* args) {
    Store(Background(e)->*Field, args);
}
template <auto Field>
double ReadSprite(CLayerElement* e) {
    return ToNumber(Sprite(e)->*Field);
}
template <auto Field>
void WriteSprite(CLayerElement* e, const RValue* args) {
    Store(Sprite(e)->*Field, args);
}

// The frame wraps into the background sprite's frames (kept as given for a
// sprite without frames).
void WriteBackgroundIndex(CLayerElement* e, const RValue* args) {
    LayerBackground* b = Background(e);
    b->imageIndex = Math_WrapFloat(ZVGF(args, 1), static_cast<float>(Sprite_GetFrameCount(b->sprite)));
}

// The keys of a sprite's own frames track, when the sprite plays through its
// sequence; null otherwise.
const IKeyframeStore* OwnFrameKeys(int32_t spriteIndex) {
    const CSprite* sprite = Sprite_Get(spriteIndex);
    if (sprite == nullptr || sprite->sequence == nullptr) return nullptr;
    CSequenceBaseTrack* first = static_cast<const CSequence*>(sprite->sequence)->firstTrack;
    if (first == nullptr || first->type != eSTT_SpriteFrames) return nullptr;
    const IKeyframeStore* keys = first->GetLinkedKeyframeStore();
    return keys != nullptr && keys->count > 0 ? keys : nullptr;
}

// For a sprite played through its sequence, the index counts keys: it wraps
// into the key count and the sequence position goes to the same point of
// that key. An ordinary sprite keeps the index as given.
void WriteSpriteIndex(CLayerElement* e, const RValue* args) {
    CLayerSpriteElement* s = Sprite(e);
    float index = ZVGF(args, 1);
    if (const IKeyframeStore* keys = OwnFrameKeys(s->sprite); keys != nullptr && std::isfinite(index)) {
        const int32_t n = keys->count;
        index = Math_WrapFloat(index, static_cast<float>(n));
        // The wrap can round up to n itself in float.
        const int32_t k = std::min(static_cast<int32_t>(index), n - 1);
        const CKeyframe& key = *keys->keys[k];
        s->sequencePosition = key.frame + (index - static_cast<float>(k)) * key.length;
    }
    s->imageIndex = index;
}

struct Property {
    const char* setter;
    const char* alias;  // a second name of the setter, or null
    const char* getter;
    int32_t kind;
    double missing;  // the getter's result when there is no such element
    double (*read)(CLayerElement*);
    void (*write)(CLayerElement*, const RValue* args);
};

constexpr int32_t kBg = LayerElement_Background, kSpr = LayerElement_Sprite;

constexpr Property kProperties[] = {
    {"layer_background_visible", nullptr, "layer_background_get_visible", kBg, 1,
     ReadBackground<&LayerBackground::visible>, WriteBackground<&LayerBackground::visible>},
    {"layer_background_sprite", "layer_background_change", "layer_background_get_sprite", kBg, -1,
     ReadBackground<&LayerBackground::sprite>, WriteBackground<&LayerBackground::sprite>},
    {"layer_background_htiled", nullptr, "layer_background_get_htiled", kBg, 0,
     ReadBackground<&LayerBackground::htiled>, WriteBackground<&LayerBackground::htiled>},
    {"layer_background_vtiled", nullptr, "layer_background_get_vtiled", kBg, 0,
     ReadBackground<&LayerBackground::vtiled>, WriteBackground<&LayerBackground::vtiled>},
    {"layer_background_stretch", nullptr, "layer_background_get_stretch", kBg, 0,
     ReadBackground<&LayerBackground::stretch>, WriteBackground<&LayerBackground::stretch>},
    {"layer_background_xscale", nullptr, "layer_background_get_xscale", kBg, 1,
     ReadBackground<&LayerBackground::xscale>, WriteBackground<&LayerBackground::xscale>},
    {"layer_background_yscale", nullptr, "layer_background_get_yscale", kBg, 1,
     ReadBackground<&LayerBackground::yscale>, WriteBackground<&LayerBackground::yscale>},
    {"layer_background_speed", nullptr, "layer_background_get_speed", kBg, 0,
     ReadBackground<&LayerBackground::imageSpeed>, WriteBackground<&LayerBackground::imageSpeed>},
    {"layer_background_index", nullptr, "layer_background_get_index", kBg, -1,
     ReadBackground<&LayerBackground::imageIndex>, WriteBackgroundIndex},
    {"layer_background_blend", nullptr, "layer_background_get_blend", kBg, 0,
     ReadBackground<&LayerBackground::blend>, WriteBackground<&LayerBackground::blend>},
    {"layer_background_alpha", nullptr, "layer_background_get_alpha", kBg, 0,
     ReadBackground<&LayerBackground::alpha>, WriteBackground<&LayerBackground::alpha>},
    {"layer_sprite_change", nullptr, "layer_sprite_get_sprite", kSpr, -1, ReadSprite<&CLayerSpriteElement::sprite>,
     WriteSprite<&CLayerSpriteElement::sprite>},
    {"layer_sprite_index", nullptr, "layer_sprite_get_index", kSpr, -1, ReadSprite<&CLayerSpriteElement::imageIndex>,
     WriteSpriteIndex},
    {"layer_sprite_speed", nullptr, "layer_sprite_get_speed", kSpr, 0, ReadSprite<&CLayerSpriteElement::imageSpeed>,
     WriteSprite<&CLayerSpriteElement::imageSpeed>},
    {"layer_sprite_xscale", nullptr, "layer_sprite_get_xscale", kSpr, 1, ReadSprite<&CLayerSpriteElement::xscale>,
     WriteSprite<&CLayerSpriteElement::xscale>},
    {"layer_sprite_yscale", nullptr, "layer_sprite_get_yscale", kSpr, 1, ReadSprite<&CLayerSpriteElement::yscale>,
     WriteSprite<&CLayerSpriteElement::yscale>},
    {"layer_sprite_angle", nullptr, "layer_sprite_get_angle", kSpr, 0, ReadSprite<&CLayerSpriteElement::angle>,
     WriteSprite<&CLayerSpriteElement::angle>},
    {"layer_sprite_blend", nullptr, "layer_sprite_get_blend", kSpr, 0, ReadSprite<&CLayerSpriteElement::blend>,
     WriteSprite<&CLayerSpriteElement::blend>},
    {"layer_sprite_alpha", nullptr, "layer_sprite_get_alpha", kSpr, 0, ReadSprite<&CLayerSpriteElement::alpha>,
     WriteSprite<&CLayerSpriteElement::alpha>},
    {"layer_sprite_x", nullptr, "layer_sprite_get_x", kSpr, 0, ReadSprite<&CLayerSpriteElement::x>,
     WriteSprite<&CLayerSpriteElement::x>},
    {"layer_sprite_y", nullptr, "layer_sprite_get_y", kSpr, 0, ReadSprite<&CLayerSpriteElement::y>,
     WriteSprite<&CLayerSpriteElement::y>},
};

// A setter writes only an element of its kind and always answers -1.
template <size_t I>
void F_SetProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const Property& p = kProperties[I];
    if (!Counted(result, -1.0, argc, 2, p.setter)) return;
    if (CLayerElement* e = ElementOfKind(args, p.kind)) p.write(e, args);
}

// A getter answers -1 for a wrong count, else its missing value unless the
// element is of its kind.
template <size_t I>
void F_GetProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const Property& p = kProperties[I];
    if (!Counted(result, -1.0, argc, 1, p.getter)) return;
    Builtin_SetNumber(result, p.missing);
    if (CLayerElement* e = ElementOfKind(args, p.kind)) Builtin_SetNumber(result, p.read(e));
}

template <size_t... I>
void AddProperties(std::index_sequence<I...>) {
    auto add = [](const Property& p, BuiltinHandler set, BuiltinHandler get) {
        Function_Add(p.setter, set, 2, 0);
        if (p.alias != nullptr) Function_Add(p.alias, set, 2, 0);
        Function_Add(p.getter, get, 1, 0);
    };
    (add(kProperties[I], F_SetProperty<I>, F_GetProperty<I>), ...);
}

}  // namespace

void InitLayerElementFunctions() {
    Function_Add("layer_background_create", F_layer_background_create, 2, 0);
    Function_Add("layer_sprite_create", F_layer_sprite_create, 4, 0);
    Function_Add("layer_tilemap_create", F_layer_tilemap_create, 6, 0);
    Function_Add(kBackgroundDestroy, F_Destroy<kBackgroundDestroy>, 1, 0);
    Function_Add(kSpriteDestroy, F_Destroy<kSpriteDestroy>, 1, 0);
    Function_Add(kTilemapDestroy, F_Destroy<kTilemapDestroy>, 1, 0);
    Function_Add(kBackgroundExists, F_Exists<kBackgroundExists, LayerElement_Background>, 2, 0);
    Function_Add(kSpriteExists, F_Exists<kSpriteExists, LayerElement_Sprite>, 2, 0);
    Function_Add(kTilemapExists, F_Exists<kTilemapExists, LayerElement_Tilemap>, 2, 0);
    Function_Add(kBackgroundGetId, F_GetIdByLayerName<kBackgroundGetId, LayerElement_Background>, 1, 0);
    Function_Add(kTilemapGetId, F_GetIdByLayerName<kTilemapGetId, LayerElement_Tilemap>, 1, 0);
    Function_Add("layer_sprite_get_id", F_layer_sprite_get_id, 2, 0);
    AddProperties(std::make_index_sequence<std::size(kProperties)>{});
}
