// The tile element builtins of the layer family: a single tile cut from a
// sprite's region and placed on a layer of the target room, its creation,
// removal, membership test, region and properties.
#include <cstdint>
#include <iterator>
#include <utility>

#include "core/Console.h"
#include "core/Fetch.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Room_LayerBuiltins.h"
#include "script/BuiltinResult.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "world/Room_Main.h"

namespace {

// The default result, then the argument count. Creation, removal and the
// region builtins name themselves plainly in the count error; the property
// builtins in double quotes.
bool Counted(RValue& result, double preset, int argc, int accepted, const char* name, bool quoted) {
    Builtin_SetNumber(result, preset);
    if (argc == accepted) return true;
    if (quoted)
        Error_Raise("\"%s\"() - wrong number of arguments", name);
    else
        Error_Raise("%s() - wrong number of arguments", name);
    return false;
}

// The tile element of that id in the target room; null for a missing id or
// an element of another kind.
CLayerTileElement* TileArg(const RValue* args) {
    CLayerElement* e = Layer_FindElement(Layer_GetTargetRoom(), ZVGI32(args, 0));
    if (e == nullptr || e->kind != LayerElement_Tile) return nullptr;
    return static_cast<CLayerTileElement*>(e);
}

void F_layer_tile_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 8, "layer_tile_create", false)) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = Layer_FindFromArgument(args[0], room);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    auto* tile = static_cast<CLayerTileElement*>(LayerPool_TakeElement(LayerElement_Tile));
    tile->x = ZVGF(args, 1);
    tile->y = ZVGF(args, 2);
    tile->sprite = ZVGI32(args, 3);
    tile->left = ZVGI32(args, 4);
    tile->top = ZVGI32(args, 5);
    tile->width = ZVGI32(args, 6);
    tile->height = ZVGI32(args, 7);
    tile->visible = true;
    tile->id = Layer_NextElementId();
    Layer_InsertElement(room, layer, tile, false);
    if (room == Room_GetCurrent()) Layer_InstantiateElement(room, layer, tile);
    Builtin_SetNumber(result, static_cast<double>(tile->id));
}

// Any element of that id goes, whatever its kind; a dynamic layer left empty
// goes with it; an instance loses its element but lives on.
void F_layer_tile_destroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 1, "layer_tile_destroy", false)) return;
    Layer_DeleteElement(Layer_GetTargetRoom(), ZVGI32(args, 0), true, false);
}

// One argument: whether the target room holds an element of that id, of any
// kind. Two: whether the layer's first element of that id is a tile.
void F_layer_tile_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, 0.0);
    CRoom* room = Layer_GetTargetRoom();
    if (argc == 1) {
        if (Layer_FindElement(room, ZVGI32(args, 0)) != nullptr) Builtin_SetNumber(result, 1.0);
        return;
    }
    if (argc != 2) {
        Error_Raise("layer_tile_exists() - takes one or two parameters");
        return;
    }
    CLayer* layer = Layer_FindFromArgument(args[0], room);
    if (layer == nullptr) return;
    const int32_t id = ZVGI32(args, 1);
    for (CLayerElement* e = layer->elements.head; e != nullptr; e = e->next) {
        if (e->id != id) continue;
        if (e->kind == LayerElement_Tile) Builtin_SetNumber(result, 1.0);
        return;
    }
}

void F_layer_tile_region(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 5, "layer_tile_region", false)) return;
    CLayerTileElement* tile = TileArg(args);
    if (tile == nullptr) return;
    tile->left = ZVGI32(args, 1);
    tile->top = ZVGI32(args, 2);
    tile->width = ZVGI32(args, 3);
    tile->height = ZVGI32(args, 4);
}

void F_layer_tile_get_region(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 1, "layer_tile_get_region", false)) return;
    const CLayerTileElement* tile = TileArg(args);
    if (tile == nullptr) return;
    const double region[4] = {static_cast<double>(tile->left), static_cast<double>(tile->top),
                              static_cast<double>(tile->width), static_cast<double>(tile->height)};
    RValue_SetRealArray(&result, 4, region);
}

// ---- properties ----

double ToNumber(bool v) { return v ? 1.0 : 0.0; }
double ToNumber(int32_t v) { return static_cast<double>(v); }
double ToNumber(uint32_t v) { return static_cast<double>(v); }
double ToNumber(float v) { return static_cast<double>(v); }

// The setter's value (argument 1) by the field's type; any value other than
// 0 makes a tile visible.
void Store(bool& field, const RValue* args) { field = ZVGF(args, 1) != 0.0f; }
void Store(int32_t& field, const RValue* args) { field = ZVGI32(args, 1); }
void Store(uint32_t& field, const RValue* args) { field = static_cast<uint32_t>(ZVGI32(args, 1)); }
void Store(float& field, const RValue* args) { field = ZVGF(args, 1); }

template <auto Field>
double Read(const CLayerTileElement* tile) {
    return ToNumber(tile->*Field);
}
template <auto Field>
void Write(CLayerTileElement* tile, const RValue* args) {
    Store(tile->*Field, args);
}

struct Property {
    const char* setter;
    const char* getter;
    double missing;  // the getter's result when there is no such tile
    double (*read)(const CLayerTileElement*);
    void (*write)(CLayerTileElement*, const RValue* args);
};

using Tile = CLayerTileElement;
constexpr Property kProperties[] = {
    {"layer_tile_visible", "layer_tile_get_visible", 0, Read<&Tile::visible>, Write<&Tile::visible>},
    {"layer_tile_change", "layer_tile_get_sprite", -1, Read<&Tile::sprite>, Write<&Tile::sprite>},
    {"layer_tile_x", "layer_tile_get_x", 0, Read<&Tile::x>, Write<&Tile::x>},
    {"layer_tile_y", "layer_tile_get_y", 0, Read<&Tile::y>, Write<&Tile::y>},
    {"layer_tile_xscale", "layer_tile_get_xscale", 1, Read<&Tile::xscale>, Write<&Tile::xscale>},
    {"layer_tile_yscale", "layer_tile_get_yscale", 1, Read<&Tile::yscale>, Write<&Tile::yscale>},
    {"layer_tile_blend", "layer_tile_get_blend", 0, Read<&Tile::blend>, Write<&Tile::blend>},
    {"layer_tile_alpha", "layer_tile_get_alpha", 0, Read<&Tile::alpha>, Write<&Tile::alpha>},
};

// A setter writes only a tile element and always answers -1.
template <size_t I>
void F_SetProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const Property& p = kProperties[I];
    if (!Counted(result, -1.0, argc, 2, p.setter, true)) return;
    if (CLayerTileElement* tile = TileArg(args)) p.write(tile, args);
}

// A getter answers -1 for a wrong count, else its missing value unless the
// element is a tile.
template <size_t I>
void F_GetProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const Property& p = kProperties[I];
    if (!Counted(result, -1.0, argc, 1, p.getter, true)) return;
    Builtin_SetNumber(result, p.missing);
    if (const CLayerTileElement* tile = TileArg(args)) Builtin_SetNumber(result, p.read(tile));
}

template <size_t... I>
void AddProperties(std::index_sequence<I...>) {
    auto add = [](const Property& p, BuiltinHandler set, BuiltinHandler get) {
        Function_Add(p.setter, set, 2, 0);
        Function_Add(p.getter, get, 1, 0);
    };
    (add(kProperties[I], F_SetProperty<I>, F_GetProperty<I>), ...);
}

}  // namespace

void InitLayerTileFunctions() {
    Function_Add("layer_tile_create", F_layer_tile_create, 8, 0);
    Function_Add("layer_tile_destroy", F_layer_tile_destroy, 1, 0);
    Function_Add("layer_tile_exists", F_layer_tile_exists, 2, 0);
    Function_Add("layer_tile_region", F_layer_tile_region, 5, 0);
    Function_Add("layer_tile_get_region", F_layer_tile_get_region, 1, 0);
    AddProperties(std::make_index_sequence<std::size(kProperties)>{});
}
