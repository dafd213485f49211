// The particle and effect builtins: thin handlers over the particle types,
// systems, emitters and effects, registered in one family.
#include "functions/Function/Function_Particles.h"

#include <iterator>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "graphics/room/Layer.h"
#include "particles/Particle_Main.h"
#include "script/Code_Function.h"
#include "shell/GameOptions.h"

namespace {

// Handlers are written through this macro, whose bodies use the names result, argc and args. The
// function it declares has to match the type of Entry::handler below, otherwise the table near the
// end does not compile.
#define BUILTIN(name) TW_BUILTIN(name)

// The three short fetchers read args[i] as a float, a 32-bit integer or a boolean. None of them
// checks argc, so a handler that accepts a varying number of arguments must test argc before it
// fetches an optional one.
float R(const RValue* args, int i) { return static_cast<float>(ZVGR(args, i)); }
int32_t I(const RValue* args, int i) { return ZVGI32(args, i); }
bool B(const RValue* args, int i) { return ZVGB(args, i); }
// Looks up the particle type named by args[0]; null when there is none. Every caller tests the
// pointer, so a setter called with the id of a destroyed type changes nothing and raises nothing.
CParticleType* Type(const RValue* args) { return ParticleType_Get(I(args, 0)); }

// ---- types ----

BUILTIN(F_part_type_create) { Builtin_SetNumber(result, ParticleType_Create()); }
BUILTIN(F_part_type_destroy) { ParticleType_Destroy(I(args, 0)); }
BUILTIN(F_part_type_exists) { Builtin_SetNumber(result, ParticleType_Exists(I(args, 0)) ? 1.0 : 0.0); }
BUILTIN(F_part_type_clear) { ParticleType_Clear(I(args, 0)); }
BUILTIN(F_part_type_shape) {
    if (CParticleType* t = Type(args)) {
        t->shape = I(args, 1);
        // Shape and sprite are alternatives: choosing a shape drops the sprite index to -1. The
        // reverse does not hold, since part_type_sprite leaves the stored shape as it was.
        t->sprite = -1;
    }
}
BUILTIN(F_part_type_sprite) {
    if (CParticleType* t = Type(args)) {
        t->sprite = I(args, 1);
        // The flags are integer fields, so each boolean is stored as exactly 1 or 0; TypeInfo
        // later turns them back with a test against 0.
        t->animate = B(args, 2) ? 1 : 0;
        t->stretch = B(args, 3) ? 1 : 0;
        t->random = B(args, 4) ? 1 : 0;
    }
}
// Sets the type's fields from the arguments after the type id, in order
// (each read as the field's kind); nothing for a type that does not exist.
void Assign(float& field, const RValue* args, int i) { field = R(args, i); }
// The declared type of the field picks the overload. A field that is neither float nor int32_t
// binds to neither reference, so listing one in SetFields is a compile error and not a silent
// conversion.
void Assign(int32_t& field, const RValue* args, int i) { field = I(args, i); }
// The comma fold runs left to right over the member pointers, so the order of the template list is
// the order of the script's arguments. With SetFields<&PT::xscale, &PT::yscale>, xscale takes
// args[1] and yscale takes args[2]. The entry's argc must be at least the length of the list plus
// one for the type id: two fields, argc 3.
template <auto... Fields>
void SetFields(const RValue* args) {
    CParticleType* t = Type(args);
    if (t == nullptr) return;
    int i = 1;
    (Assign(t->*Fields, args, i++), ...);
}
using PT = CParticleType;
BUILTIN(F_part_type_size) { SetFields<&PT::sizeMin, &PT::sizeMax, &PT::sizeIncr, &PT::sizeWiggle>(args); }
BUILTIN(F_part_type_scale) { SetFields<&PT::xscale, &PT::yscale>(args); }
BUILTIN(F_part_type_life) { SetFields<&PT::lifeMin, &PT::lifeMax>(args); }
// The script passes the number before the type, here and in part_type_death. Swapping the two
// pointers would hand each field the other's argument.
BUILTIN(F_part_type_step) { SetFields<&PT::stepNumber, &PT::stepType>(args); }
BUILTIN(F_part_type_death) { SetFields<&PT::deathNumber, &PT::deathType>(args); }
BUILTIN(F_part_type_speed) { SetFields<&PT::speedMin, &PT::speedMax, &PT::speedIncr, &PT::speedWiggle>(args); }
BUILTIN(F_part_type_direction) { SetFields<&PT::dirMin, &PT::dirMax, &PT::dirIncr, &PT::dirWiggle>(args); }
// Four numeric fields go through SetFields, and the fifth value is a boolean that has to be
// reduced to 1 or 0, so it is set separately. The type is looked up a second time because
// SetFields does not report whether it found one.
BUILTIN(F_part_type_orientation) {
    SetFields<&PT::angMin, &PT::angMax, &PT::angIncr, &PT::angWiggle>(args);
    if (CParticleType* t = Type(args)) t->angRelative = B(args, 5) ? 1 : 0;
}
BUILTIN(F_part_type_gravity) { SetFields<&PT::gravAmount, &PT::gravDir>(args); }
// Colour mode m with the first n colour parameters from the arguments after the type.
void Colours(const RValue* args, int32_t mode, int n) {
    CParticleType* t = Type(args);
    if (t == nullptr) return;
    // Only the first n colour slots are written; the others keep what an earlier call left there.
    // After part_type_color3 and then part_type_color1, the mode is 0 but slots 1 and 2 still hold
    // the old colours, and particle_get_info reports them as color2 and color3.
    t->colourMode = mode;
    // The value is fetched as a signed integer and then cast, which keeps the bit pattern: -1 is
    // stored as 0xFFFFFFFF. The rgb and hsv calls pass n = 6, so the colour array needs at least
    // six elements.
    for (int i = 0; i < n; ++i) t->colour[i] = static_cast<uint32_t>(I(args, 1 + i));
}
// Each builtin has its own mode number, and that number is what tells later code how to read the
// slots: color1, color2 and color3 use 0, 1 and 2, rgb 3, hsv 4 and mix 5. Both color2 and mix
// fill two slots and differ in nothing but the mode.
BUILTIN(F_part_type_color_mix) { Colours(args, 5, 2); }
BUILTIN(F_part_type_color_rgb) { Colours(args, 3, 6); }
BUILTIN(F_part_type_color_hsv) { Colours(args, 4, 6); }
BUILTIN(F_part_type_color1) { Colours(args, 0, 1); }
BUILTIN(F_part_type_color2) { Colours(args, 1, 2); }
BUILTIN(F_part_type_color3) { Colours(args, 2, 3); }
// A type holds three alpha values whichever builtin was used, so the one-value form copies its
// argument into all three.
BUILTIN(F_part_type_alpha1) {
    if (CParticleType* t = Type(args)) t->alpha1 = t->alpha2 = t->alpha3 = R(args, 1);
}
BUILTIN(F_part_type_alpha2) {
    if (CParticleType* t = Type(args)) {
        t->alpha1 = R(args, 1);
        t->alpha3 = R(args, 2);
        // The two-value form gives the start and the end, and the middle is set halfway between
        // them. Alphas 1 and 0 are stored as 1, 0.5, 0, the same as part_type_alpha3 with those
        // three values.
        t->alpha2 = (t->alpha1 + t->alpha3) / 2.0f;
    }
}
BUILTIN(F_part_type_alpha3) {
    if (CParticleType* t = Type(args)) {
        t->alpha1 = R(args, 1);
        t->alpha2 = R(args, 2);
        t->alpha3 = R(args, 3);
    }
}
BUILTIN(F_part_type_blend) {
    if (CParticleType* t = Type(args)) t->additive = B(args, 1) ? 1 : 0;
}

// ---- the asset description ----

void Member(ZVObjectBase* s, const char* name, double v) { s->AddReal(name, v); }
void MemberBool(ZVObjectBase* s, const char* name, bool v) { s->AddBool(name, v ? 1 : 0); }

// Builds a new struct describing one particle type. No result slot is passed to Struct_Create, so
// the caller has to attach the returned struct to something, as particle_get_info does with
// StructMember.
ZVObjectBase* TypeInfo(int32_t id) {
    ZVObjectBase* s = Struct_Create(nullptr);
    const CParticleType* t = ParticleType_Get(id);
    CParticleType blank{};
    // A missing type is described from a blank one, so the struct has the same members either way
    // and a script can read them without testing for presence. The "ind" member still carries the
    // id that was asked for.
    if (t == nullptr) t = &blank;
    Member(s, "ind", id);
    Member(s, "sprite", t->sprite);
    Member(s, "frame", t->frame);
    MemberBool(s, "animate", t->animate != 0);
    MemberBool(s, "stretch", t->stretch != 0);
    MemberBool(s, "random", t->random != 0);
    Member(s, "shape", t->shape);
    Member(s, "size_min", t->sizeMin);
    Member(s, "size_max", t->sizeMax);
    Member(s, "size_incr", t->sizeIncr);
    Member(s, "size_wiggle", t->sizeWiggle);
    Member(s, "xscale", t->xscale);
    Member(s, "yscale", t->yscale);
    Member(s, "life_min", t->lifeMin);
    Member(s, "life_max", t->lifeMax);
    Member(s, "death_type", t->deathType);
    Member(s, "death_number", t->deathNumber);
    Member(s, "step_type", t->stepType);
    Member(s, "step_number", t->stepNumber);
    Member(s, "speed_min", t->speedMin);
    Member(s, "speed_max", t->speedMax);
    Member(s, "speed_incr", t->speedIncr);
    Member(s, "speed_wiggle", t->speedWiggle);
    Member(s, "dir_min", t->dirMin);
    Member(s, "dir_max", t->dirMax);
    Member(s, "dir_incr", t->dirIncr);
    Member(s, "dir_wiggle", t->dirWiggle);
    Member(s, "grav_amount", t->gravAmount);
    Member(s, "grav_dir", t->gravDir);
    Member(s, "ang_min", t->angMin);
    Member(s, "ang_max", t->angMax);
    Member(s, "ang_inc", t->angIncr);
    Member(s, "ang_wiggle", t->angWiggle);
    MemberBool(s, "ang_relative", t->angRelative != 0);
    Member(s, "color1", t->colour[0]);
    Member(s, "color2", t->colour[1]);
    Member(s, "color3", t->colour[2]);
    Member(s, "alpha1", t->alpha1);
    Member(s, "alpha2", t->alpha2);
    Member(s, "alpha3", t->alpha3);
    MemberBool(s, "additive", t->additive != 0);
    return s;
}

// AddRValue takes a whole value by pointer, so the object is wrapped in a temporary one. The kind
// must be VALUE_STRUCT, since it is what tells a reader to use the obj field.
void StructMember(ZVObjectBase* s, const char* name, ZVObjectBase* value) {
    RValue v;
    v.flags = 0;
    v.bits = 0;
    v.obj = value;
    v.kind = VALUE_STRUCT;
    s->AddRValue(name, &v);
}

BUILTIN(F_particle_get_info) {
    const CParticleSystemAsset* a = ParticleSystemAsset_Get(I(args, 0));
    // For an unknown asset the result is not written here at all.
    if (a == nullptr) return;
    ZVObjectBase* s = Struct_Create(&result);
    s->AddString("name", a->name != nullptr ? a->name : "");
    Member(s, "xorigin", a->originX);
    Member(s, "yorigin", a->originY);
    // A draw order of 0 means old to new; this matches the boolean part_system_draw_order takes
    // only in name, as here the stored number is compared with 0.
    MemberBool(s, "oldtonew", a->drawOrder == 0);
    // The array gets its full length at once and is then filled by index, so element i always
    // describes emitter i of the asset.
    RefDynamicArrayOfRValue* list = Array_Create(a->emitterCount);
    RValue listValue;
    listValue.flags = 0;
    listValue.arr = list;
    listValue.kind = VALUE_ARRAY;
    for (int32_t i = 0; i < a->emitterCount; ++i) {
        const CParticleEmitter* e = ParticleEmitterAsset_Get(a->emitters[i]);
        ZVObjectBase* es = Struct_Create(nullptr);
        RValue& item = list->items[i];
        item.flags = 0;
        item.obj = es;
        item.kind = VALUE_STRUCT;
        // The slot was written directly and not through a setter, so the collector has to be told
        // that the array now refers to the new struct.
        GC_WriteBarrier(list, es);
        // An emitter that cannot be found keeps its place as an empty struct. Skipping the slot
        // instead would shift the indices of the emitters after it.
        if (e == nullptr) continue;
        es->AddString("name", e->name != nullptr ? e->name : "");
        Member(es, "mode", e->mode);
        Member(es, "number", e->number);
        Member(es, "xmin", e->xmin);
        Member(es, "xmax", e->xmax);
        Member(es, "ymin", e->ymin);
        Member(es, "ymax", e->ymax);
        Member(es, "distribution", e->distribution);
        Member(es, "shape", e->shape);
        StructMember(es, "parttype", TypeInfo(e->particleType));
    }
    s->AddRValue("emitters", &listValue);
}

// ---- systems ----

BUILTIN(F_part_system_create) {
    // Registered with -1 arguments, so the asset is optional and argc decides. Without a layer the
    // layer id passed on is -1, and the system is created persistent, unlike the default of
    // part_system_create_layer.
    if (argc >= 1) {
        const int32_t asset = I(args, 0);
        // The asset is checked before anything is created, so a bad index gives -1 and leaves no
        // half-made system behind.
        if (ParticleSystemAsset_Get(asset) == nullptr) return Builtin_SetNumber(result, -1);
        return Builtin_SetNumber(result, ParticleSystem_CreateFromAsset(asset, -1, true, -1));
    }
    Builtin_SetNumber(result, ParticleSystem_Create(-1, true));
}
BUILTIN(F_part_system_destroy) { ParticleSystem_Destroy(I(args, 0)); }
BUILTIN(F_part_system_exists) { Builtin_SetNumber(result, ParticleSystem_Exists(I(args, 0)) ? 1.0 : 0.0); }
BUILTIN(F_part_system_clear) { ParticleSystem_Reset(I(args, 0), true); }
BUILTIN(F_part_system_draw_order) { ParticleSystem_SetDrawOrder(I(args, 0), B(args, 1)); }
BUILTIN(F_part_system_depth) { ParticleSystem_SetDepth(I(args, 0), R(args, 1)); }
BUILTIN(F_part_system_position) { ParticleSystem_SetPosition(I(args, 0), R(args, 1), R(args, 2)); }
BUILTIN(F_part_system_automatic_update) { ParticleSystem_SetAutoUpdate(I(args, 0), B(args, 1)); }
BUILTIN(F_part_system_automatic_draw) { ParticleSystem_SetAutoDraw(I(args, 0), B(args, 1)); }
BUILTIN(F_part_system_update) { ParticleSystem_Update(I(args, 0)); }
BUILTIN(F_part_system_drawit) { ParticleSystem_Draw(I(args, 0), 0xFFFFFF, 1.0f); }

// The layer an argument names in the target room (by name for a text), or null.
CLayer* LayerArg(const RValue* args, int i) {
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return nullptr;
    // The kind of the argument decides the lookup. The text "5" is searched for as a layer name,
    // while the number 5 is searched for as a layer id.
    if (args[i].Kind() == VALUE_STRING) return Layer_FindByName(room, ZVGS(args, i));
    return Layer_FindById(room, I(args, i));
}

BUILTIN(F_part_system_create_layer) {
    if (argc < 1) return Builtin_SetNumber(result, -1);
    CLayer* layer = LayerArg(args, 0);
    if (layer == nullptr) return Builtin_SetNumber(result, -1);
    // Persistence is off unless a second argument turns it on. The argc test comes first in the
    // condition, so args[1] is not read when the script gave the layer alone.
    const bool persistent = argc >= 2 && B(args, 1);
    if (argc >= 3) {
        const int32_t asset = I(args, 2);
        if (ParticleSystemAsset_Get(asset) == nullptr) return Builtin_SetNumber(result, -1);
        return Builtin_SetNumber(result, ParticleSystem_CreateFromAsset(asset, layer->id, persistent, -1));
    }
    Builtin_SetNumber(result, ParticleSystem_Create(layer->id, persistent));
}
BUILTIN(F_part_system_get_layer) { Builtin_SetNumber(result, ParticleSystem_GetLayer(I(args, 0))); }
BUILTIN(F_part_system_layer) {
    // If the layer cannot be found in the target room, the system stays on the layer it has.
    if (CLayer* layer = LayerArg(args, 1)) ParticleSystem_SetLayer(I(args, 0), layer->id);
    Builtin_SetNumber(result, -1);
}

// ---- particles and emitters ----

BUILTIN(F_part_particles_create) {
    ParticleSystem_CreateParticles(I(args, 0), R(args, 1), R(args, 2), I(args, 3), I(args, 4));
}
// The colour sits at args[4] and moves the last integer to args[5], whereas part_particles_create
// reads that integer from args[4]. The call takes them in a different order: the integer first,
// then the flag saying a colour is given, then the colour.
BUILTIN(F_part_particles_create_color) {
    ParticleSystem_CreateParticles(I(args, 0), R(args, 1), R(args, 2), I(args, 3), I(args, 5), true,
                                   static_cast<uint32_t>(I(args, 4)));
}
BUILTIN(F_part_particles_clear) { ParticleSystem_ClearParticles(I(args, 0)); }
BUILTIN(F_part_particles_count) { Builtin_SetNumber(result, ParticleSystem_CountParticles(I(args, 0))); }
BUILTIN(F_part_emitter_create) { Builtin_SetNumber(result, ParticleEmitter_Create(I(args, 0))); }
BUILTIN(F_part_emitter_destroy) { ParticleEmitter_Destroy(I(args, 0), I(args, 1)); }
BUILTIN(F_part_emitter_destroy_all) { ParticleEmitter_DestroyAll(I(args, 0)); }
BUILTIN(F_part_emitter_exists) {
    Builtin_SetNumber(result, ParticleEmitter_Exists(I(args, 0), I(args, 1)) ? 1.0 : 0.0);
}
BUILTIN(F_part_emitter_clear) { ParticleEmitter_Clear(I(args, 0), I(args, 1)); }
BUILTIN(F_part_emitter_region) {
    ParticleEmitter_Region(I(args, 0), I(args, 1), R(args, 2), R(args, 3), R(args, 4), R(args, 5), I(args, 6),
                           I(args, 7));
}
BUILTIN(F_part_emitter_burst) { ParticleSystem_Burst(I(args, 0), I(args, 1), I(args, 2), I(args, 3)); }
BUILTIN(F_part_emitter_stream) { ParticleEmitter_Stream(I(args, 0), I(args, 1), I(args, 2), I(args, 3)); }

// ---- effects ----

BUILTIN(F_effect_create_below) {
    // The first argument is the only difference between the two effect builtins: true puts the
    // effect below, false above.
    Effect_Create(true, I(args, 0), R(args, 1), R(args, 2), I(args, 3), static_cast<uint32_t>(I(args, 4)));
}
BUILTIN(F_effect_create_above) {
    Effect_Create(false, I(args, 0), R(args, 1), R(args, 2), I(args, 3), static_cast<uint32_t>(I(args, 4)));
}
BUILTIN(F_effect_clear) { Effect_Clear(); }

// One row of the registration table: the name scripts use, the handler behind it and how it is
// registered.
struct Entry {
    const char* name;
    void (*handler)(RValue&, CInstance*, CInstance*, int, RValue*);
    // The number of arguments given to Function_Add. The value -1 is used for the handlers that
    // look at argc themselves because they have optional arguments.
    int argc;
    // True for the builtins that need room layers; they are left out when the game is not in layer
    // mode.
    bool layerModel;
};

// Rows are registered from top to bottom, and a row's position is also the index
// Particles_BuiltinName takes, so inserting one in the middle renumbers those after it. The
// "color" and "colour" spellings are separate rows that share one handler; a change to the
// argument count has to be made in both.
const Entry kEntries[] = {
    {"part_type_create", F_part_type_create, 0, false},
    {"part_type_destroy", F_part_type_destroy, 1, false},
    {"part_type_exists", F_part_type_exists, 1, false},
    {"part_type_clear", F_part_type_clear, 1, false},
    {"part_type_shape", F_part_type_shape, 2, false},
    {"part_type_sprite", F_part_type_sprite, 5, false},
    {"part_type_size", F_part_type_size, 5, false},
    {"part_type_scale", F_part_type_scale, 3, false},
    {"part_type_life", F_part_type_life, 3, false},
    {"part_type_step", F_part_type_step, 3, false},
    {"part_type_death", F_part_type_death, 3, false},
    {"part_type_speed", F_part_type_speed, 5, false},
    {"part_type_direction", F_part_type_direction, 5, false},
    {"part_type_orientation", F_part_type_orientation, 6, false},
    {"part_type_gravity", F_part_type_gravity, 3, false},
    {"part_type_color_mix", F_part_type_color_mix, 3, false},
    {"part_type_color_rgb", F_part_type_color_rgb, 7, false},
    {"part_type_color_hsv", F_part_type_color_hsv, 7, false},
    {"part_type_color1", F_part_type_color1, 2, false},
    {"part_type_color2", F_part_type_color2, 3, false},
    {"part_type_color3", F_part_type_color3, 4, false},
    {"part_type_colour_mix", F_part_type_color_mix, 3, false},
    {"part_type_colour_rgb", F_part_type_color_rgb, 7, false},
    {"part_type_colour_hsv", F_part_type_color_hsv, 7, false},
    {"part_type_colour1", F_part_type_color1, 2, false},
    {"part_type_colour2", F_part_type_color2, 3, false},
    {"part_type_colour3", F_part_type_color3, 4, false},
    {"part_type_alpha1", F_part_type_alpha1, 2, false},
    {"part_type_alpha2", F_part_type_alpha2, 3, false},
    {"part_type_alpha3", F_part_type_alpha3, 4, false},
    {"part_type_blend", F_part_type_blend, 2, false},
    {"particle_get_info", F_particle_get_info, 1, false},
    {"part_system_create", F_part_system_create, -1, false},
    {"part_system_destroy", F_part_system_destroy, 1, false},
    {"part_system_exists", F_part_system_exists, 1, false},
    {"part_system_clear", F_part_system_clear, 1, false},
    {"part_system_draw_order", F_part_system_draw_order, 2, false},
    {"part_system_depth", F_part_system_depth, 2, false},
    {"part_system_position", F_part_system_position, 3, false},
    {"part_system_automatic_update", F_part_system_automatic_update, 2, false},
    {"part_system_automatic_draw", F_part_system_automatic_draw, 2, false},
    {"part_system_update", F_part_system_update, 1, false},
    {"part_system_drawit", F_part_system_drawit, 1, false},
    {"part_system_create_layer", F_part_system_create_layer, -1, true},
    {"part_system_get_layer", F_part_system_get_layer, 1, true},
    {"part_system_layer", F_part_system_layer, 2, true},
    {"part_particles_create", F_part_particles_create, 5, false},
    {"part_particles_create_color", F_part_particles_create_color, 6, false},
    {"part_particles_create_colour", F_part_particles_create_color, 6, false},
    {"part_particles_clear", F_part_particles_clear, 1, false},
    {"part_particles_count", F_part_particles_count, 1, false},
    {"part_emitter_create", F_part_emitter_create, 1, false},
    {"part_emitter_destroy", F_part_emitter_destroy, 2, false},
    {"part_emitter_destroy_all", F_part_emitter_destroy_all, 1, false},
    {"part_emitter_exists", F_part_emitter_exists, 2, false},
    {"part_emitter_clear", F_part_emitter_clear, 2, false},
    {"part_emitter_region", F_part_emitter_region, 8, false},
    {"part_emitter_burst", F_part_emitter_burst, 4, false},
    {"part_emitter_stream", F_part_emitter_stream, 4, false},
    {"effect_create_below", F_effect_create_below, 5, false},
    {"effect_create_above", F_effect_create_above, 5, false},
    {"effect_clear", F_effect_clear, 0, false},
};
// Adding or removing a row stops the build until the number is changed too, which is the moment to
// correct the index range given in the header.
static_assert(std::size(kEntries) == 62, "62 particle and effect builtins");

}  // namespace

// The layer mode is read once, when this runs, so the game data must already be known. Without
// layers, the three layer rows are skipped and 59 builtins are added.
void Particles_RegisterFunctions() {
    const bool layers = GameData_IsLayerMode();
    for (const Entry& e : kEntries)
        if (!e.layerModel || layers) Function_Add(e.name, e.handler, e.argc, 0);
}

// Answers from the table and not from what was registered: the layer builtins have a name here
// even when the game does not use layers. Index 61 gives "effect_clear"; 62 and negative indices
// give null.
const char* Particles_BuiltinName(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kEntries)) ? kEntries[index].name : nullptr;
}
