// Particle types, systems and emitters: the global tables and their slot
// allocation, the emitter and particle-system assets of the data file
// ("PSEM", "PSYS"), the shape images and textures, the binding of systems to
// room layers and their life across room changes; the simulation (bursts,
// streams, life, death and step particles, motion, size, colour and alpha)
// and the drawing of sprite and shape particles. Main thread only.
//
// Rooms, layers, sprites, textures and the vertex batcher live above this
// layer: it reaches them through g_particleHooks, which the runtime library
// fills in. Unset, the layer model is off (systems cannot be made on layers)
// and nothing is drawn.
#pragma once
#include <cstddef>
#include <cstdint>

class CRoom;

// Numbers of particles (death, step, stream, burst): n > 0 makes n; -n makes
// one with chance 1 in n; 0 none.

struct CParticleType {
    int32_t sprite;
    int32_t frame;
    uint8_t animate, stretch, random;
    int32_t shape;
    float sizeMin, sizeMax, sizeIncr, sizeWiggle;
    float xscale, yscale;
    int32_t lifeMin, lifeMax;
    int32_t deathType, deathNumber;
    int32_t stepType, stepNumber;
    float speedMin, speedMax, speedIncr, speedWiggle;
    float dirMin, dirMax, dirIncr, dirWiggle;
    float gravAmount, gravDir;
    float angMin, angMax, angIncr, angWiggle;
    uint8_t angRelative;
    int32_t colourMode;  // 0 one, 1 two-colour, 2 three-colour, 3 random RGB, 4 random HSV, 5 mix
    uint32_t colour[6];
    float alpha1, alpha2, alpha3;
    uint8_t additive;
};

struct CParticle {
    uint8_t alive;
    int32_t type;
    int32_t age, lifetime;
    float x, y, xprevious, yprevious;
    // With components clear, speed and direction are the velocity; with it
    // set, vx and vy are (a particle of a type whose speed and direction
    // change only by gravity), and speed and direction are derived when read
    // (Particle_Speed, Particle_Direction).
    float speed, direction, angle;
    uint32_t colour;  // 0xBBGGRR
    float alpha, size;
    int32_t frame;
    int32_t seed;  // 0..99999
    uint8_t components;
    double vx, vy;  // per step, x to the right and y down
};

// The particle's speed and direction (degrees, 0 to 360), from its
// components when it keeps its velocity that way.
float Particle_Speed(const CParticle* p);
float Particle_Direction(const CParticle* p);

struct CParticleEmitter {
    int32_t particleCapacity;
    CParticle** particles;
    int32_t particleCount;
    uint8_t inUse;
    const char* name;  // borrowed from the emitter asset; null for emitters made by scripts
    int32_t mode;      // -1 made by a script; 0 stream, 1 burst
    int32_t number;
    float xmin, xmax, ymin, ymax;
    int32_t distribution;  // 0 linear, 1 Gaussian, 2 inverse Gaussian
    int32_t shape;         // 0 rectangle, 1 ellipse, 2 diamond, 3 line
    int32_t particleType;
};

struct CParticleSystem {
    int32_t emitterCapacity, emitterCount;
    CParticleEmitter** emitters;
    uint8_t drawOrder;  // 1 oldest first, 0 newest first
    float depth;
    float x, y;
    uint8_t automaticUpdate, automaticDraw;
    int32_t layerElement;  // -1 none
    uint8_t removeAtRoomEnd;
};

struct CParticleSystemAsset {
    char* name;
    int32_t originX, originY;
    int32_t drawOrder;
    int32_t id;
    int32_t emitterCount;
    int32_t* emitters;  // indices into the emitter assets
};

constexpr int kParticleShapeCount = 14;
// The names the shapes' embedded images are looked up by.
extern const char* const kParticleShapeNames[kParticleShapeCount];

// The layer an element sits on.
struct ParticleLayerInfo {
    int32_t id = -1;
    int32_t depth = 0;
    bool dynamic = false;
    const char* name = nullptr;
};

struct ParticleHooks {
    // ---- rooms and layers ----
    bool (*layerModel)() = nullptr;
    CRoom* (*currentRoom)() = nullptr;
    CRoom* (*targetRoom)() = nullptr;  // the room layer functions work on
    // A new particle-system element for the system, added at the depth of the
    // room (to a dynamic layer, made when missing): its id, or -1.
    int32_t (*addElementAtDepth)(CRoom* room, int32_t depth, int32_t system) = nullptr;
    // The same on the layer with the id: -1 when the room has none or the add
    // failed (the element is given back).
    int32_t (*addElementToLayer)(CRoom* room, int32_t layerId, int32_t system) = nullptr;
    void (*deleteElement)(CRoom* room, int32_t elementId, bool deleteEmptyDynamicLayer) = nullptr;
    // The layer holding the element; false when there is no such element.
    bool (*elementLayer)(CRoom* room, int32_t elementId, ParticleLayerInfo* out) = nullptr;
    // The layer with the id; false when the room has none.
    bool (*findLayer)(CRoom* room, int32_t layerId, ParticleLayerInfo* out) = nullptr;
    // The id of the layer with the name (no regard to case), made with that
    // name at the depth when the room has none.
    int32_t (*layerByName)(CRoom* room, const char* name, int32_t depth) = nullptr;

    // ---- drawing ----
    bool (*spriteExists)(int32_t sprite) = nullptr;
    int32_t (*spriteFrames)(int32_t sprite) = nullptr;
    void (*drawSprite)(int32_t sprite, int32_t subimage, float x, float y, float xscale, float yscale, float degrees,
                       uint32_t colour, float alpha) = nullptr;
    // An embedded image whose name contains the text, or null.
    void* (*findImage)(const char* name) = nullptr;
    // Draws an embedded image with origin (32, 32).
    void (*drawImage)(void* image, float x, float y, float xscale, float yscale, float radians, uint32_t colour,
                      float alpha) = nullptr;
    // A texture decoded from the built-in image n, or null; freed again.
    void* (*makeBuiltinTexture)(int n) = nullptr;
    void (*freeTexture)(void* texture) = nullptr;
    // Room for n 24-byte textured vertices (u, v, colour, x, y, z) of a
    // triangle list on the texture.
    void* (*allocVerts)(void* texture, int n) = nullptr;
    float (*drawDepth)() = nullptr;
    uint32_t (*getRenderState)(int state) = nullptr;
    void (*setRenderState)(int state, uint32_t value) = nullptr;
    void (*setBlendMode)(int mode) = nullptr;
    // ---- effects ----
    // The room's speed (steps a second) and size.
    double (*roomSpeed)(CRoom* room) = nullptr;
    bool (*roomSize)(CRoom* room, float* width, float* height) = nullptr;
    // The frame rate measured over the last second (the fps variable).
    double (*measuredFps)() = nullptr;
};
extern ParticleHooks g_particleHooks;

// The textured vertex shape particles are drawn with.
struct ParticleVertex {
    float u, v;
    uint32_t colour;  // 0xAABBGGRR
    float x, y, z;
};
static_assert(sizeof(ParticleVertex) == 24, "shape particles are 24-byte textured vertices");

// ---- start-up and shutdown ----
void Particles_Init();
void Particles_CreateShapeTextures();
void Particles_BindShapeImages();
void Particles_Shutdown();
// The shape's texture (null before Particles_CreateShapeTextures) and embedded image.
void* Particles_ShapeTexture(int shape);
void* Particles_ShapeImage(int shape);

// ---- the asset chunks (payload at chunkOffset of the image) ----
// False on a broken chunk, the reason in Particles_LoadError.
bool ParticleEmitterAssets_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
bool ParticleSystemAssets_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
const char* Particles_LoadError();
int32_t ParticleEmitterAssets_Count();
const CParticleEmitter* ParticleEmitterAsset_Get(int32_t index);
int32_t ParticleSystemAssets_Count();
const CParticleSystemAsset* ParticleSystemAsset_Get(int32_t index);
// The asset with exactly that name, or -1.
int32_t ParticleSystemAsset_Find(const char* name);
// Frees every asset (game end).
void ParticleAssets_Free();

// ---- types ----
int32_t ParticleType_Create();
void ParticleType_Clear(int32_t id);
void ParticleType_Destroy(int32_t id);
bool ParticleType_Exists(int32_t id);
void ParticleType_DestroyAll();
CParticleType* ParticleType_Get(int32_t id);
int32_t ParticleType_Slots();

// ---- systems ----
int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
// With elementId not -1 the system is made on that element of the current
// room (whose system field the caller sets from the result).
int32_t ParticleSystem_CreateFromAsset(int32_t asset, int32_t layerId, bool persistent, int32_t elementId);
void ParticleSystem_Reset(int32_t id, bool relink);
void ParticleSystem_Destroy(int32_t id);
void ParticleSystem_DestroyAll();
bool ParticleSystem_Exists(int32_t id);
CParticleSystem* ParticleSystem_Get(int32_t id);
int32_t ParticleSystem_Slots();
void ParticleSystem_SetDepth(int32_t id, float depth);
void ParticleSystem_ApplyDepthChange(int32_t id);
// Applies every queued depth change in queue order and empties the queue
// (after each event phase).
void ParticleSystem_ApplyDepthChanges();
void ParticleSystem_SetLayer(int32_t id, int32_t layerId);
int32_t ParticleSystem_GetLayer(int32_t id);
void ParticleSystem_SetPosition(int32_t id, float x, float y);
void ParticleSystem_SetDrawOrder(int32_t id, bool oldToNew);
void ParticleSystem_SetAutoUpdate(int32_t id, bool on);
void ParticleSystem_SetAutoDraw(int32_t id, bool on);
void ParticleSystem_ClearParticles(int32_t id);
int32_t ParticleSystem_CountParticles(int32_t id);
void ParticleSystem_FreeEmitters(int32_t id);
int32_t Particles_CountSystems(int32_t* maxIndex, int32_t* slots);
int32_t Particles_CountTypes(int32_t* maxIndex, int32_t* slots);
int32_t Particles_LiveEmitterCount();
// Room end and start (layer model on): systems leave the ending room's
// layers (those removed at room end are destroyed) and come back on the
// same-named layers, or at their depth, of the next.
void ParticleSystem_RoomEnd();
void ParticleSystem_RoomStart();

// ---- emitters ----
int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t e);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t e);
void ParticleEmitter_Clear(int32_t system, int32_t e);
void ParticleEmitter_Region(int32_t system, int32_t e, float xmin, float xmax, float ymin, float ymax, int32_t shape,
                            int32_t distribution);
void ParticleEmitter_Stream(int32_t system, int32_t e, int32_t type, int32_t number);
CParticleEmitter* ParticleEmitter_Get(int32_t system, int32_t e);

// ---- simulation and drawing ----
float Particle_RandomRange(float min, float max, int32_t distribution);
void Particle_Init(CParticle* particle, float x, float y, int32_t type);
void Particle_UpdateColour(CParticle* particle);
// The triangle wave of the wiggles: -1 .. 1 with period 4m.
float Particle_Wiggle(int32_t k, int32_t m);
void ParticleEmitter_Spawn(int32_t system, int32_t emitter, float x, float y, int32_t type, int32_t n, bool withColour,
                           uint32_t colour);
void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t n, bool withColour = false,
                                    uint32_t colour = 0);
void ParticleSystem_Burst(int32_t system, int32_t emitter, int32_t type, int32_t n);
// Particles appended while an emitter's life step runs are handled in the same
// pass, up to this many: types that spawn each other (or die at once into
// their own type) would otherwise never end the pass. The rest wait a step.
constexpr int32_t kParticleCascadeLimit = 65536;
void ParticleSystem_Update(int32_t id);
void ParticleSystem_UpdateAll();
void ParticleSystem_Draw(int32_t id, uint32_t colour, float alpha);

// ---- effects ----
// The speed factor e of effects: 1 unless the target speed a and the measured
// rate b both exceed 30; then 30 / a, or 30 / b when a / b is 1.2 or more.
float Effect_TimeScale();
// Makes the two persistent systems (when gone) and the 35 types (when not made).
void Effect_Init();
// An effect of kind 0..11 (other kinds only initialise) in the colour at
// (x, y): size 0 small, 2 large, else medium; below: behind the instances.
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour);
// Clears the particles of both systems (and at every room start).
void Effect_Clear();
// The system effects below (true) or above go to, -1 before the first effect.
int32_t Effect_System(bool below);
// Every type was freed: the effects' types are made again by the next effect.
void Effect_TypesDestroyed();
// Forgets the systems and types (shutdown).
void Effect_Reset();
