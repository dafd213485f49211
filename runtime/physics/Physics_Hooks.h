// What the physics layer asks of the layers above it: the current room and
// its instances, instance placement and flags, events, the object tree and
// its collision pairs, the instance targets of builtins, the draw calls of
// the debug view, and for physics particles buffers, lists, sprite frames and
// the vertex batch. The runtime library fills them in when it is linked in
// (functions/Physics_Hooks.cpp). Unset (the physics layer on its own), each gives
// the answer of a game with no room and no instances, as the comments say.
// Main thread only.
#pragma once
#include <cstdint>

class CInstance;
class CPhysicsWorld;
class CPhysicsObject;

// A sprite frame as physics particles draw it: its texture, the frame's
// offset and cropped size in pixels, the sprite's origin and the frame's
// texture coordinates.
struct PhysicsSpriteFrame {
    void* texture = nullptr;
    float xOffset = 0.0f, yOffset = 0.0f;
    float width = 0.0f, height = 0.0f;
    float xOrigin = 0.0f, yOrigin = 0.0f;
    float u0 = 0.0f, v0 = 0.0f, u1 = 0.0f, v1 = 0.0f;
};

struct PhysicsHooks {
    // Whether a room is current, and its physics world. Unset: false, null.
    bool (*hasRoom)() = nullptr;
    CPhysicsWorld* (*currentWorld)() = nullptr;
    // Makes the world the current room's own. Unset: the world is freed.
    void (*setCurrentWorld)(CPhysicsWorld* world) = nullptr;
    // Frames per second: the game speed when one is set, else the room
    // speed. Unset: 60.
    int32_t (*frameRate)() = nullptr;
    // Calls fn for every active instance of the current room in list order,
    // the next taken before fn runs. Unset: none.
    void (*forEachActive)(void (*fn)(CInstance*, void*), void* context) = nullptr;
    // Calls fn for every instance a builtin target names (-1 self, -2 other,
    // -3 all, an object with its descendants, an instance id), skipping
    // instances marked for removal, deactivated or pending destruction; fn
    // returns false to stop. Unset: none.
    void (*forEachTarget)(int32_t target, CInstance* self, CInstance* other, bool (*fn)(CInstance*, void*),
                          void* context) = nullptr;
    // The instance a joint argument names: -1 self, -2 other, below 100000
    // the first instance of that object, else the instance with that id.
    // Unset: null.
    CInstance* (*jointInstance)(int32_t value, CInstance* self, CInstance* other) = nullptr;
    // The instance's flags word. Unset: 0.
    uint32_t (*flags)(const CInstance* instance) = nullptr;
    // The instance's physics record and its link to it. Unset: null, nothing.
    CPhysicsObject* (*record)(const CInstance* instance) = nullptr;
    void (*setRecord)(CInstance* instance, CPhysicsObject* record) = nullptr;
    // The instance's object index. Unset: -1.
    int32_t (*objectIndex)(const CInstance* instance) = nullptr;
    // Position in pixels and image_angle in degrees. Unset: zeros.
    void (*placement)(const CInstance* instance, float* x, float* y, float* imageAngle) = nullptr;
    // The write-back of a step: x, y and image_angle set directly (not
    // through the position setter), the bounding box marked dirty and the
    // instance put on the collision-dirty list. Unset: nothing.
    void (*writeBack)(CInstance* instance, float x, float y, float imageAngle) = nullptr;
    // Advances the instance along its path: -1 when it follows none, 1 when
    // it reached an end, else 0. Unset: -1.
    int (*advancePath)(CInstance* instance) = nullptr;
    // Performs the event on self with other. Unset: nothing.
    void (*perform)(CInstance* self, CInstance* other, int type, int subtype) = nullptr;
    // An object's name, and its parent's index (-1 when it has none or the
    // parent does not exist). Unset: "<undefined>", -1.
    const char* (*objectName)(int32_t object) = nullptr;
    int32_t (*objectParent)(int32_t object) = nullptr;
    // The collision pair table: up to capacity pairs of object indices into
    // pairs (2 each); returns how many pairs the table holds. Unset: 0.
    int (*collisionPairs)(int32_t* pairs, int capacity) = nullptr;
    // The draw functions of the debug view. Unset: nothing is drawn.
    void (*drawColour)(int32_t colour) = nullptr;
    void (*drawLine)(float x1, float y1, float x2, float y2) = nullptr;
    void (*drawTriangle)(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) = nullptr;
    void (*drawEllipse)(float x1, float y1, float x2, float y2, bool outline) = nullptr;

    // ---- physics particles ----
    // A buffer's kind (0 fixed, 1 grow, 2 wrap, 3 fast, 4 vertex), alignment,
    // size and position; false when no buffer has the index. Unset: false.
    bool (*bufferInfo)(int32_t buffer, int* kind, int32_t* alignment, int32_t* size, int32_t* position) = nullptr;
    // The buffer's typed write at its position (buffer type numbers); false
    // when it failed. Unset: false.
    bool (*bufferWrite)(int32_t buffer, int type, double value) = nullptr;
    // Moves the buffer's position to the offset from its start. Unset: nothing.
    void (*bufferSeek)(int32_t buffer, int32_t position) = nullptr;
    // Up to capacity numbers of the ds_list into values; the list's size, or
    // -1 when there is no such list. Unset: -1.
    int32_t (*listReals)(int32_t list, double* values, int32_t capacity) = nullptr;
    // A sprite's frame count, -1 when there is no such sprite. Unset: -1.
    int32_t (*spriteFrameCount)(int32_t sprite) = nullptr;
    // The frame (0 to count - 1) as particles draw it; a cropped width or
    // height of 0 is set to 1 in the frame itself. False when its texture is
    // not available. Unset: false.
    bool (*spriteFrame)(int32_t sprite, int32_t frame, PhysicsSpriteFrame* out) = nullptr;
    // Room for n 24-byte textured vertices (u, v, colour 0xAABBGGRR, x, y,
    // z) of a triangle list on the texture. Unset: null (nothing is drawn).
    void* (*allocVerts)(void* texture, int n) = nullptr;
    // The current draw depth. Unset: 0.
    float (*drawDepth)() = nullptr;
};
extern PhysicsHooks g_physicsHooks;
