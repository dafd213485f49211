// The particle tables: types, systems and their emitters, slot allocation,
// the binding of systems to room layers and their life across room changes,
// the shape textures and images.
#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "particles/Particle_Main.h"
#include "particles/Particle_Tables.h"

// Keeps particle types, and systems that own emitters, in slot tables whose index is the public
// id; a null slot is free and gets reused. Public calls turn an id into a record through the Get
// functions, so an unknown id ends in a quiet return, null or -1. Drawing elements, rooms and
// textures are reached only through the optional hooks set here. A system is tied to a room by one
// element: made on creation, remade on a depth or layer change, dropped at room end and made again
// at room start. Depth changes are queued, so they take effect only when the queue is applied.
ParticleHooks g_particleHooks;

// The index is the shape number used by both the texture and the image tables, so reordering the
// names would pair images with the wrong shapes.
const char* const kParticleShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel", "pt_shape_disk",  "pt_shape_square", "pt_shape_line",      "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring",  "pt_shape_sphere", "pt_shape_flare",     "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow"};

ParticleTables g_particles;

namespace {

// With no hook set this is false, and then the layer code leaves elements alone and
// ParticleSystem_Create gives -1.
bool LayerModel() { return g_particleHooks.layerModel != nullptr && g_particleHooks.layerModel(); }
CRoom* CurrentRoom() { return g_particleHooks.currentRoom != nullptr ? g_particleHooks.currentRoom() : nullptr; }
// Falls back to the current room only when the hook is missing; a hook that returns null passes
// that null on to the caller.
CRoom* TargetRoom() { return g_particleHooks.targetRoom != nullptr ? g_particleHooks.targetRoom() : CurrentRoom(); }

// Returns the new element's id, or -1 when there is no room or no hook. Callers store that -1
// directly as "no element".
int32_t AddAtDepth(CRoom* room, int32_t depth, int32_t system) {
    if (room == nullptr || g_particleHooks.addElementAtDepth == nullptr) return -1;
    return g_particleHooks.addElementAtDepth(room, depth, system);
}
int32_t AddToLayer(CRoom* room, int32_t layerId, int32_t system) {
    if (room == nullptr || g_particleHooks.addElementToLayer == nullptr) return -1;
    return g_particleHooks.addElementToLayer(room, layerId, system);
}
// Accepts -1 and a null room, so callers need not check whether the system is bound. They must
// still overwrite their stored id afterwards.
void DeleteElement(CRoom* room, int32_t elementId, bool deleteEmptyDynamic) {
    if (room != nullptr && elementId != -1 && g_particleHooks.deleteElement != nullptr)
        g_particleHooks.deleteElement(room, elementId, deleteEmptyDynamic);
}
// The contents of out may be used only when this returns true.
bool ElementLayer(CRoom* room, int32_t elementId, ParticleLayerInfo* out) {
    return room != nullptr && elementId != -1 && g_particleHooks.elementLayer != nullptr &&
           g_particleHooks.elementLayer(room, elementId, out);
}

// The lowest free slot of a pointer table, or one more slot.
template <class T>
int32_t TakeSlot(std::vector<T*>& table) {
    // Taking the lowest hole keeps ids small: with slots 0 and 2 filled and 1 empty, the next id
    // is 1. The slot stays null until the caller stores its record there.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == nullptr) return static_cast<int32_t>(i);
    table.push_back(nullptr);
    return static_cast<int32_t>(table.size() - 1);
}

// Leaves inUse and the particle array alone, so it serves both a fresh emitter and the clearing of
// a live one.
void MadeEmitterValues(CParticleEmitter* e) {
    e->name = nullptr;
    e->mode = -1;
    e->number = 0;
    e->particleType = 0;
    e->xmin = e->xmax = e->ymin = e->ymax = 0.0f;
    e->shape = 0;
    e->distribution = 0;
}

// Frees the emitter's particle records and array.
void FreeParticles(CParticleEmitter* e) {
    // Runs to the capacity and not to the count, because slots past the live particles can still
    // hold records. Deleting a null entry does nothing.
    for (int32_t i = 0; i < e->particleCapacity; ++i) delete e->particles[i];
    // The records come from new and the array from the memory manager, so each must go back the
    // way it came.
    MemFree(e->particles);
    e->particles = nullptr;
    e->particleCapacity = e->particleCount = 0;
}

void FreeEmitter(CParticleEmitter* e) {
    if (e == nullptr) return;
    FreeParticles(e);
    delete e;
}

// Frees every emitter; with counted, the in-use ones leave the live count.
void FreeAllEmitters(CParticleSystem* s, bool counted) {
    for (int32_t i = 0; i < s->emitterCount; ++i) {
        CParticleEmitter* e = s->emitters[i];
        // An emitter that is no longer in use already left the live count in
        // ParticleEmitter_Destroy; taking it off here again would count it twice.
        if (e != nullptr && e->inUse && counted) --g_particles.liveEmitters;
        FreeEmitter(e);
    }
    MemFree(s->emitters);
    s->emitters = nullptr;
    // Zero counts make a second call find no emitters, which lets shutdown free them early and the
    // system's destruction run over the same system later.
    s->emitterCapacity = s->emitterCount = 0;
}

// Each id is queued once, and the depth itself is read from the system when the change is applied.
// Setting depth 10 and then 20 before that gives one rebinding, at 20.
void QueueDepthChange(int32_t id) {
    for (int32_t q : g_particles.pendingDepth)
        if (q == id) return;
    g_particles.pendingDepth.push_back(id);
}

// A new record in a free slot, its fields reset; the element is bound after.
int32_t AllocSystem(int32_t layerId, bool persistent, int32_t elementId, CRoom* elementRoom) {
    const int32_t id = TakeSlot(g_particles.systems);
    auto* s = new CParticleSystem();
    // Zeroing comes before the reset below, which walks the emitter array and needs its count to
    // be 0 and its pointer null.
    std::memset(s, 0, sizeof *s);
    g_particles.systems[static_cast<size_t>(id)] = s;
    // Zero could be a real element id, so "no element" has to be written as -1.
    if (LayerModel()) s->layerElement = -1;
    // Without relink the reset sets only the defaults; the element was made by the caller and is
    // stored just below.
    ParticleSystem_Reset(id, false);
    if (LayerModel()) {
        s->layerElement = elementId;
        s->removeAtRoomEnd = persistent ? 0 : 1;
        ParticleLayerInfo layer;
        // Runs after the reset, which put the depth at 0. A system made without a layer keeps that
        // 0, while one made on a layer takes the depth of the layer its element landed on.
        if (layerId != -1 && ElementLayer(elementRoom, elementId, &layer)) s->depth = static_cast<float>(layer.depth);
    }
    return id;
}

// The slot a new system will take (the element made for it names it).
int32_t NextSystemSlot() {
    for (size_t i = 0; i < g_particles.systems.size(); ++i)
        if (g_particles.systems[i] == nullptr) return static_cast<int32_t>(i);
    return static_cast<int32_t>(g_particles.systems.size());
}

}  // namespace

// ---------------------------------------------------------------------------
// Start-up and shutdown

void Particles_Init() {
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
}

void Particles_CreateShapeTextures() {
    for (int n = 0; n < kParticleShapeCount; ++n) {
        // Skipping the ones already made lets a repeated call fill only the gaps and keeps
        // existing textures from being replaced.
        if (g_particles.shapeTextures[n] != nullptr) continue;
        // The hook counts shapes from 1 while the table counts from 0: shape 3, the line, is asked
        // for as 4.
        if (g_particleHooks.makeBuiltinTexture != nullptr)
            g_particles.shapeTextures[n] = g_particleHooks.makeBuiltinTexture(n + 1);
    }
}

void Particles_BindShapeImages() {
    for (int n = 0; n < kParticleShapeCount; ++n)
        g_particles.shapeImages[n] =
            g_particleHooks.findImage != nullptr ? g_particleHooks.findImage(kParticleShapeNames[n]) : nullptr;
}

void Particles_Shutdown() {
    Effect_Reset();
    // The emitters go while the types still exist. ParticleSystem_DestroyAll then finds the
    // systems empty and has only their elements and records left to remove.
    for (CParticleSystem* s : g_particles.systems)
        if (s != nullptr) FreeAllEmitters(s, true);
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
    for (int n = 0; n < kParticleShapeCount; ++n) {
        if (g_particles.shapeTextures[n] != nullptr && g_particleHooks.freeTexture != nullptr)
            g_particleHooks.freeTexture(g_particles.shapeTextures[n]);
        g_particles.shapeTextures[n] = nullptr;
        g_particles.shapeImages[n] = nullptr;
    }
    // Lets the next use after a restart try to make the textures again.
    g_particles.texturesTried = false;
    g_particles.pendingDepth.clear();
    g_particles.rememberedLayers.clear();
}

void* Particles_ShapeTexture(int shape) {
    if (shape < 0 || shape >= kParticleShapeCount) return nullptr;
    // Made on first use when start-up did not make them (a device is needed).
    if (g_particles.shapeTextures[shape] == nullptr && !g_particles.texturesTried) {
        // Set before the attempt, so a failed one is not repeated on each request. Later calls
        // return null for a missing shape unless Particles_CreateShapeTextures is called directly
        // or shutdown clears the flag.
        g_particles.texturesTried = true;
        Particles_CreateShapeTextures();
    }
    return g_particles.shapeTextures[shape];
}
void* Particles_ShapeImage(int shape) {
    return shape >= 0 && shape < kParticleShapeCount ? g_particles.shapeImages[shape] : nullptr;
}

// ---------------------------------------------------------------------------
// Types

CParticleType* ParticleType_Get(int32_t id) {
    // The sign is tested first because a negative id cast to size_t would become a huge index.
    if (id < 0 || static_cast<size_t>(id) >= g_particles.types.size()) return nullptr;
    return g_particles.types[static_cast<size_t>(id)];
}

// Counts free slots too, so it is the upper bound for a loop over ids and not the number of types.
int32_t ParticleType_Slots() { return static_cast<int32_t>(g_particles.types.size()); }

int32_t ParticleType_Create() {
    const int32_t id = TakeSlot(g_particles.types);
    auto* t = new CParticleType();
    // Clear carries some fields over from the old contents, so a new type must be zeroed first;
    // its additive flag and last three colour parameters therefore start at 0.
    std::memset(t, 0, sizeof *t);
    g_particles.types[static_cast<size_t>(id)] = t;
    ParticleType_Clear(id);
    return id;
}

void ParticleType_Clear(int32_t id) {
    CParticleType* t = ParticleType_Get(id);
    if (t == nullptr) return;
    // The additive flag and the last three colour parameters are kept.
    const uint8_t additive = t->additive;
    const uint32_t kept[3] = {t->colour[3], t->colour[4], t->colour[5]};
    std::memset(t, 0, sizeof *t);
    t->sprite = -1;
    t->animate = 1;
    t->sizeMin = t->sizeMax = 1.0f;
    t->xscale = t->yscale = 1.0f;
    t->lifeMin = t->lifeMax = 100;
    t->gravDir = 270.0f;
    t->colour[0] = t->colour[1] = t->colour[2] = 0xFFFFFF;
    t->colour[3] = kept[0];
    t->colour[4] = kept[1];
    t->colour[5] = kept[2];
    t->alpha1 = t->alpha2 = t->alpha3 = 1.0f;
    t->additive = additive;
}

// The slot is emptied but the table does not shrink, so other ids stay valid and this one may be
// handed out again.
void ParticleType_Destroy(int32_t id) {
    CParticleType* t = ParticleType_Get(id);
    if (t == nullptr) return;
    delete t;
    g_particles.types[static_cast<size_t>(id)] = nullptr;
}

bool ParticleType_Exists(int32_t id) { return ParticleType_Get(id) != nullptr; }

void ParticleType_DestroyAll() {
    // Called while the table still holds its types, before any of them is deleted.
    Effect_TypesDestroyed();
    for (CParticleType* t : g_particles.types) delete t;
    // Dropping the slots as well makes the next created type start again at id 0.
    g_particles.types.clear();
    g_particles.types.shrink_to_fit();
}

// ---------------------------------------------------------------------------
// Systems

CParticleSystem* ParticleSystem_Get(int32_t id) {
    if (id < 0 || static_cast<size_t>(id) >= g_particles.systems.size()) return nullptr;
    return g_particles.systems[static_cast<size_t>(id)];
}

int32_t ParticleSystem_Slots() { return static_cast<int32_t>(g_particles.systems.size()); }
bool ParticleSystem_Exists(int32_t id) { return ParticleSystem_Get(id) != nullptr; }

// Makes the element first and the record second, so a failure returns -1 without leaving a
// half-built system in the table.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent) {
    if (!LayerModel()) return -1;
    CRoom* current = CurrentRoom();
    const int32_t slot = NextSystemSlot();
    int32_t element = -1;
    if (layerId == -1) {
        element = AddAtDepth(current, 0, slot);
    } else {
        CRoom* target = TargetRoom();
        ParticleLayerInfo layer;
        // The layer is looked up in the target room, which can differ from the current one; an
        // unknown layer refuses the whole creation.
        if (target == nullptr || g_particleHooks.findLayer == nullptr || !g_particleHooks.findLayer(target, layerId, &layer))
            return -1;
        // A layer of another room cannot take an element of the current room, so in that case the
        // system is placed at depth 0 in the current room.
        element = target == current ? AddToLayer(current, layerId, slot) : AddAtDepth(current, 0, slot);
    }
    if (element == -1) return -1;
    return AllocSystem(layerId, persistent, element, current);
}

int32_t ParticleSystem_CreateFromAsset(int32_t asset, int32_t layerId, bool persistent, int32_t elementId) {
    int32_t id = -1;
    if (elementId != -1) {
        // The caller already has an element, so none is made and layerId is ignored. Passing -1 as
        // the layer leaves the depth at 0.
        id = AllocSystem(-1, persistent, elementId, CurrentRoom());
    } else {
        id = ParticleSystem_Create(layerId, persistent);
        if (id == -1) return -1;
    }
    const CParticleSystemAsset* a = ParticleSystemAsset_Get(asset);
    // An unknown asset still yields a valid, empty system, not -1.
    if (a == nullptr) return id;
    // From the last emitter to the first: emitter 0 is the asset's last.
    for (int32_t i = a->emitterCount - 1; i >= 0; --i) {
        const CParticleEmitter* src = ParticleEmitterAsset_Get(a->emitters[i]);
        // Missing entries are skipped without using up a slot: for A, missing, C the system gets C
        // as emitter 0 and A as emitter 1.
        if (src == nullptr) continue;
        const int32_t e = ParticleEmitter_Create(id);
        CParticleEmitter* dst = ParticleEmitter_Get(id, e);
        if (dst == nullptr) continue;
        // Takes over the asset's name pointer, not a copy of the text.
        dst->name = src->name;
        dst->mode = src->mode;
        dst->number = src->number;
        dst->distribution = src->distribution;
        dst->shape = src->shape;
        dst->xmin = src->xmin;
        dst->xmax = src->xmax;
        dst->ymin = src->ymin;
        dst->ymax = src->ymax;
        dst->particleType = src->particleType;
        // Any nonzero mode bursts once, right here at creation. Mode 0 records the type and number
        // as a stream.
        if (dst->mode != 0)
            ParticleSystem_Burst(id, e, dst->particleType, dst->number);
        else
            ParticleEmitter_Stream(id, e, dst->particleType, dst->number);
    }
    return id;
}

// Returns a system to its defaults but keeps its id and its removeAtRoomEnd setting. With relink
// the element follows the depth, which is now 0.
void ParticleSystem_Reset(int32_t id, bool relink) {
    CParticleSystem* s = ParticleSystem_Get(id);
    if (s == nullptr) return;
    FreeAllEmitters(s, true);
    s->drawOrder = 1;
    s->depth = 0.0f;
    s->x = s->y = 0.0f;
    s->automaticUpdate = s->automaticDraw = 1;
    if (!relink || !LayerModel()) return;
    CRoom* room = CurrentRoom();
    ParticleLayerInfo layer;
    // An element already on a layer of depth 0 stays where it is. If its layer can't be found, the
    // element is replaced like one at the wrong depth.
    if (ElementLayer(room, s->layerElement, &layer) && layer.depth == 0) return;
    DeleteElement(room, s->layerElement, true);
    s->layerElement = AddAtDepth(room, 0, id);
}

void ParticleSystem_Destroy(int32_t id) {
    CParticleSystem* s = ParticleSystem_Get(id);
    if (s == nullptr) return;
    // Must come before the delete below, because the system owns its emitters and their particles.
    FreeAllEmitters(s, true);
    if (LayerModel()) {
        DeleteElement(CurrentRoom(), s->layerElement, false);
        s->layerElement = -1;
        s->removeAtRoomEnd = 0;
    }
    delete s;
    g_particles.systems[static_cast<size_t>(id)] = nullptr;
    // A queued depth change of the freed id would bind its successor.
    for (size_t i = 0; i < g_particles.pendingDepth.size(); ++i)
        if (g_particles.pendingDepth[i] == id) g_particles.pendingDepth.erase(g_particles.pendingDepth.begin() + i--);
}

void ParticleSystem_DestroyAll() {
    // Goes through ParticleSystem_Destroy for each id so that elements and queued depth changes go
    // too; the table must keep its slots until the loop is done.
    for (int32_t i = 0; i < ParticleSystem_Slots(); ++i) ParticleSystem_Destroy(i);
    g_particles.systems.clear();
    g_particles.systems.shrink_to_fit();
}

// The stored depth changes at once, but the element stays at its old place until
// ParticleSystem_ApplyDepthChanges runs.
void ParticleSystem_SetDepth(int32_t id, float depth) {
    CParticleSystem* s = ParticleSystem_Get(id);
    if (s == nullptr) return;
    s->depth = depth;
    QueueDepthChange(id);
}

void ParticleSystem_ApplyDepthChange(int32_t id) {
    CParticleSystem* s = ParticleSystem_Get(id);
    if (s == nullptr || !LayerModel()) return;
    CRoom* room = CurrentRoom();
    DeleteElement(room, s->layerElement, false);
    // The cast drops the fraction towards zero, so 10.9 binds at 10 and -0.5 at 0, while the
    // system keeps the exact value.
    s->layerElement = AddAtDepth(room, static_cast<int32_t>(s->depth), id);
}

void ParticleSystem_ApplyDepthChanges() {
    if (g_particles.pendingDepth.empty()) return;
    std::vector<int32_t> queue;
    // The swap empties the shared queue before any hook runs. An id queued during the loop waits
    // for the next call and can't disturb the vector being walked.
    queue.swap(g_particles.pendingDepth);
    for (int32_t id : queue) ParticleSystem_ApplyDepthChange(id);
}

// Moves the system by replacing its element. When the layer can't be used, the system is not left
// unbound but goes back in at its stored depth.
void ParticleSystem_SetLayer(int32_t id, int32_t layerId) {
    CParticleSystem* s = ParticleSystem_Get(id);
    if (s == nullptr || !LayerModel()) return;
    CRoom* room = CurrentRoom();
    DeleteElement(room, s->layerElement, false);
    s->layerElement = -1;
    CRoom* target = TargetRoom();
    ParticleLayerInfo layer;
    // Only a layer of the current room can hold the element, so a differing target room leads
    // straight to the fallback below.
    if (target == room && g_particleHooks.findLayer != nullptr && g_particleHooks.findLayer(room, layerId, &layer)) {
        s->layerElement = AddToLayer(room, layerId, id);
        // The depth follows the layer only once the element was really added; otherwise the
        // fallback still needs the old value.
        if (s->layerElement != -1) s->depth = static_cast<float>(layer.depth);
    }
    if (s->layerElement == -1) s->layerElement = AddAtDepth(room, static_cast<int32_t>(s->depth), id);
}

int32_t ParticleSystem_GetLayer(int32_t id) {
    CParticleSystem* s = ParticleSystem_Get(id);
    ParticleLayerInfo layer;
    if (s == nullptr || !ElementLayer(CurrentRoom(), s->layerElement, &layer)) return -1;
    return layer.id;
}

void ParticleSystem_SetPosition(int32_t id, float x, float y) {
    if (CParticleSystem* s = ParticleSystem_Get(id)) {
        s->x = x;
        s->y = y;
    }
}
void ParticleSystem_SetDrawOrder(int32_t id, bool oldToNew) {
    if (CParticleSystem* s = ParticleSystem_Get(id)) s->drawOrder = oldToNew ? 1 : 0;
}
void ParticleSystem_SetAutoUpdate(int32_t id, bool on) {
    if (CParticleSystem* s = ParticleSystem_Get(id)) s->automaticUpdate = on ? 1 : 0;
}
void ParticleSystem_SetAutoDraw(int32_t id, bool on) {
    if (CParticleSystem* s = ParticleSystem_Get(id)) s->automaticDraw = on ? 1 : 0;
}

void ParticleSystem_ClearParticles(int32_t id) {
    CParticleSystem* s = ParticleSystem_Get(id);
    if (s == nullptr) return;
    // The emitters stay with their settings; only their particles go.
    for (int32_t i = 0; i < s->emitterCount; ++i)
        if (s->emitters[i] != nullptr) FreeParticles(s->emitters[i]);
}

int32_t ParticleSystem_CountParticles(int32_t id) {
    CParticleSystem* s = ParticleSystem_Get(id);
    if (s == nullptr) return 0;
    int32_t n = 0;
    // Emitters that are destroyed but whose slot is not yet reused still hold their particles, and
    // these are counted as well.
    for (int32_t i = 0; i < s->emitterCount; ++i)
        if (s->emitters[i] != nullptr) n += s->emitters[i]->particleCount;
    return n;
}

void ParticleSystem_FreeEmitters(int32_t id) {
    if (CParticleSystem* s = ParticleSystem_Get(id)) FreeAllEmitters(s, false);
}

namespace {
template <class T>
int32_t CountLive(const std::vector<T*>& table, int32_t* maxIndex, int32_t* slots) {
    // For a table of A, null, C, null this gives 2 live, highest index 2 and 4 slots. An empty
    // table gives a highest index of -1, and either output pointer may be null.
    int32_t n = 0, top = -1;
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] != nullptr) {
            ++n;
            top = static_cast<int32_t>(i);
        }
    if (maxIndex != nullptr) *maxIndex = top;
    if (slots != nullptr) *slots = static_cast<int32_t>(table.size());
    return n;
}
}  // namespace

int32_t Particles_CountSystems(int32_t* maxIndex, int32_t* slots) { return CountLive(g_particles.systems, maxIndex, slots); }
int32_t Particles_CountTypes(int32_t* maxIndex, int32_t* slots) { return CountLive(g_particles.types, maxIndex, slots); }
int32_t Particles_LiveEmitterCount() { return g_particles.liveEmitters; }

// Takes each system off the ending room: notes its layer by name, deletes its element, then
// destroys it if it was not persistent. The survivors wait with element -1 for
// ParticleSystem_RoomStart.
void ParticleSystem_RoomEnd() {
    if (!LayerModel()) return;
    CRoom* room = CurrentRoom();
    // Sized by slot and refilled on each room end, so notes from an earlier room can't be applied.
    g_particles.rememberedLayers.assign(g_particles.systems.size(), std::string());
    g_particles.remembered.assign(g_particles.systems.size(), 0);
    for (int32_t id = 0; id < ParticleSystem_Slots(); ++id) {
        CParticleSystem* s = ParticleSystem_Get(id);
        if (s == nullptr) continue;
        ParticleLayerInfo layer;
        bool found = false;
        if (s->layerElement != -1) {
            found = ElementLayer(room, s->layerElement, &layer);
            // Only a named, non-dynamic layer is remembered. The others are rebound by depth in
            // the next room.
            if (found && !layer.dynamic && layer.name != nullptr) {
                // Copied into a string before the element is deleted, so the note does not depend
                // on the room's own memory.
                g_particles.rememberedLayers[static_cast<size_t>(id)] = layer.name;
                g_particles.remembered[static_cast<size_t>(id)] = 1;
            }
            DeleteElement(room, s->layerElement, false);
            // Marks the system as unbound, which RoomStart looks for, and keeps
            // ParticleSystem_Destroy from deleting the same element again.
            s->layerElement = -1;
        }
        if (s->removeAtRoomEnd) {
            ParticleSystem_Destroy(id);
            // Clears the note of the destroyed system, so a new one that takes its slot does not
            // inherit the layer. Destroying leaves the table's size alone, so the index still
            // fits.
            g_particles.remembered[static_cast<size_t>(id)] = 0;
        }
    }
}

void ParticleSystem_RoomStart() {
    if (!LayerModel()) return;
    CRoom* room = CurrentRoom();
    // The table may have grown since the notes were made, or no room has ended yet. With 2 notes
    // and 4 slots, slots 2 and 3 are added as not remembered.
    if (g_particles.remembered.size() < g_particles.systems.size()) {
        g_particles.remembered.resize(g_particles.systems.size(), 0);
        g_particles.rememberedLayers.resize(g_particles.systems.size());
    }
    for (int32_t id = 0; id < ParticleSystem_Slots(); ++id) {
        CParticleSystem* s = ParticleSystem_Get(id);
        // A system that already has an element was bound elsewhere; binding it again would leave
        // two elements for one system.
        if (s == nullptr || s->layerElement != -1) continue;
        const int32_t depth = static_cast<int32_t>(s->depth);
        if (g_particles.remembered[static_cast<size_t>(id)] && g_particleHooks.layerByName != nullptr && room != nullptr) {
            const int32_t layerId =
                g_particleHooks.layerByName(room, g_particles.rememberedLayers[static_cast<size_t>(id)].c_str(), depth);
            if (layerId != -1) s->layerElement = AddToLayer(room, layerId, id);
        }
        // Catches systems with no note, a layer name not found in this room and a failed add, so
        // each is tried at its stored depth.
        if (s->layerElement == -1) s->layerElement = AddAtDepth(room, depth, id);
    }
    // The notes serve one room change only.
    g_particles.remembered.clear();
    g_particles.rememberedLayers.clear();
}

// ---------------------------------------------------------------------------
// Emitters

CParticleEmitter* ParticleEmitter_Get(int32_t system, int32_t e) {
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || e < 0 || e >= s->emitterCount) return nullptr;
    return s->emitters[e];
}

// Reuses the first empty or destroyed slot before growing the array. With emitters 0 and 1 in use
// the new one is 2; if 0 was destroyed, the new one is 0.
int32_t ParticleEmitter_Create(int32_t system) {
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return -1;
    int32_t slot = -1;
    for (int32_t i = 0; i < s->emitterCount; ++i)
        if (s->emitters[i] == nullptr || !s->emitters[i]->inUse) {
            slot = i;
            break;
        }
    if (slot == -1) {
        // The array grows by one pointer and may move, so a saved copy of s->emitters is stale
        // afterwards. The emitter records themselves stay where they are.
        s->emitters = static_cast<CParticleEmitter**>(
            MemRealloc(s->emitters, sizeof(CParticleEmitter*) * static_cast<size_t>(s->emitterCount + 1)));
        slot = s->emitterCount++;
        s->emitterCapacity = s->emitterCount;
        // The added entry is uninitialised after the realloc, and FreeEmitter below reads it.
        s->emitters[slot] = nullptr;
    }
    // The emitter that held the slot goes with its particles.
    FreeEmitter(s->emitters[slot]);
    auto* e = new CParticleEmitter();
    std::memset(e, 0, sizeof *e);
    e->inUse = 1;
    MadeEmitterValues(e);
    s->emitters[slot] = e;
    ++g_particles.liveEmitters;
    return slot;
}

void ParticleEmitter_Destroy(int32_t system, int32_t e) {
    CParticleEmitter* em = ParticleEmitter_Get(system, e);
    if (em == nullptr || !em->inUse) return;
    // Only marks the emitter as free. Its record and particles stay until the slot is reused or
    // the system's emitters are freed, and the inUse test above keeps a second call from lowering
    // the count again.
    em->inUse = 0;
    --g_particles.liveEmitters;
}

void ParticleEmitter_DestroyAll(int32_t system) {
    if (CParticleSystem* s = ParticleSystem_Get(system)) FreeAllEmitters(s, true);
}

bool ParticleEmitter_Exists(int32_t system, int32_t e) {
    CParticleEmitter* em = ParticleEmitter_Get(system, e);
    return em != nullptr && em->inUse;
}

void ParticleEmitter_Clear(int32_t system, int32_t e) {
    CParticleEmitter* em = ParticleEmitter_Get(system, e);
    // The emitter keeps its slot, its particles and its place in the live count; only its settings
    // return to the defaults.
    if (em != nullptr && em->inUse) MadeEmitterValues(em);
}

void ParticleEmitter_Region(int32_t system, int32_t e, float xmin, float xmax, float ymin, float ymax, int32_t shape,
                            int32_t distribution) {
    CParticleEmitter* em = ParticleEmitter_Get(system, e);
    if (em == nullptr || !em->inUse) return;
    em->xmin = xmin;
    em->xmax = xmax;
    em->ymin = ymin;
    em->ymax = ymax;
    em->shape = shape;
    em->distribution = distribution;
}

void ParticleEmitter_Stream(int32_t system, int32_t e, int32_t type, int32_t number) {
    // Tested apart from the emitter so that the console message tells a bad system id from a bad
    // emitter id.
    if (!ParticleSystem_Exists(system)) {
        if (DebugConsole != nullptr) DebugConsole->Output("part_emitter_stream :: particle system does not exist!");
        return;
    }
    CParticleEmitter* em = ParticleEmitter_Get(system, e);
    if (em == nullptr) {
        if (DebugConsole != nullptr) DebugConsole->Output("part_emitter_stream :: specified emitter does not exist");
        return;
    }
    // Only stores what to stream; no particle is made in this call.
    em->particleType = type;
    em->number = number;
}
