/*
 * Turns touches inside on-screen rectangles into the same pressed, down and released flags that
 * real keys and mouse buttons use, and draws those rectangles. Update builds a bit mask of touched
 * keys from the pointer slots, compares it with the mask of the previous update and writes the
 * resulting flags into the shared input state. Draw works from the same table but depends only on
 * the shown flag. A saved table is read into a copy supplied by the caller and installed by a
 * separate call, so a bad save need not disturb the live keys.
 */
#include "shell/input/VirtualKeys.h"

#include "data/buffer/SaveRecord.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/view/GuiTransform.h"
#include "graphics/view/Matrix.h"
#include "graphics/view/Views.h"
#include "shell/input/IO_Input.h"
#include "world/World_Hooks.h"

namespace {

// Touched keys at the last update, by slot number; the edges in VirtualKey_Update come from
// comparing against it.
uint32_t g_previousMask = 0;

// The batcher's 24-byte layout: texture coordinates, packed colour, position.
struct KeyVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(KeyVertex) == 24);

// The key's touch bit: slot numbers 0..31 only (a loaded save may carry others).
uint32_t BitOf(const VirtualKey& k) { return k.slot >= 0 && k.slot < 32 ? 1u << k.slot : 0u; }

}  // namespace

VirtualKey g_virtualKeys[VIRTUAL_KEY_COUNT] = {};

// Writes all 128 records, unused ones included, so a key keeps its table index. At 44 bytes a
// record, the section takes 8 + 128 * 44 = 5640 bytes.
void VirtualKey_Save(IBuffer* buffer) {
    using namespace saverecord;
    PutS32(buffer, 852);
    PutS32(buffer, VIRTUAL_KEY_COUNT);
    for (const VirtualKey& k : g_virtualKeys) {
        PutS16(buffer, static_cast<int16_t>(k.flags));
        PutS16(buffer, k.slot);
        for (int32_t v : {k.left, k.top, k.right, k.bottom, k.width, k.height, k.state[0], k.state[1], k.key, k.state2})
            PutS32(buffer, v);
    }
}

// On false the table may already be cleared or partly filled, so it should be installed only after
// true.
bool VirtualKey_ReadSaved(IBuffer* buffer, VirtualKey (&table)[VIRTUAL_KEY_COUNT]) {
    saverecord::Reader in{buffer};
    if (in.S32() != 852 || !in.ok) return false;
    const int32_t count = in.Count(2 * 2 + 10 * 4);
    if (!in.ok || count > VIRTUAL_KEY_COUNT) return false;
    for (VirtualKey& k : table) k = VirtualKey{};
    for (int32_t i = 0; i < count; ++i) {
        VirtualKey& k = table[i];
        // The flags were saved as a signed 16-bit value; the cast back restores the top bit
        // unchanged.
        k.flags = static_cast<uint16_t>(in.S16());
        k.slot = in.S16();
        for (int32_t* v : {&k.left, &k.top, &k.right, &k.bottom, &k.width, &k.height, &k.state[0], &k.state[1], &k.key,
                           &k.state2})
            *v = in.S32();
    }
    return in.ok;
}

void VirtualKey_InstallSaved(const VirtualKey (&table)[VIRTUAL_KEY_COUNT]) {
    for (int i = 0; i < VIRTUAL_KEY_COUNT; ++i) g_virtualKeys[i] = table[i];
}

// Takes the table index, not the handle: handle 1 is index 0.
const VirtualKey* VirtualKey_Get(int slot) {
    return slot >= 0 && slot < VIRTUAL_KEY_COUNT ? &g_virtualKeys[slot] : nullptr;
}
void VirtualKey_ClearAll() {
    // Zero flags are enough to take a key out of both updating and drawing; its other fields stay
    // until overwritten.
    for (VirtualKey& k : g_virtualKeys) k.flags = 0;
}

uint32_t VirtualKey_TouchMask() { return g_previousMask; }
// Without this, a key held when one run ends would show up as a release in the next.
void VirtualKey_ResetMask() { g_previousMask = 0; }

void VirtualKey_Update() {
    uint32_t mask = 0;
    PointerSlot* pointers = IO_PreviousPointerSlots();
    for (int p = 0; p < IO_POINTER_SLOTS; ++p) {
        // Only pointers with the top bit of their state set count as touching.
        if ((static_cast<uint32_t>(pointers[p].state) & 0x80000000u) == 0) continue;
        float fx = 0.0f, fy = 0.0f;
        Display_WindowToGui(static_cast<float>(pointers[p].x), static_cast<float>(pointers[p].y), &fx, &fy);
        const int gx = static_cast<int>(fx), gy = static_cast<int>(fy);
        for (int i = 0; i < VIRTUAL_KEY_COUNT; ++i) {
            const VirtualKey* k = VirtualKey_Get(i);
            if ((k->flags & 1) == 0) continue;
            // Right and bottom edges are exclusive: left 10 and right 20 cover 10 to 19, so
            // adjoining keys do not both react. Bits are merged, so lifting one of two fingers on
            // a key makes no edge.
            if (k->left <= gx && gx < k->right && k->top <= gy && gy < k->bottom) mask |= BitOf(*k);
        }
        pointers[p].state = 0;
    }

    const uint32_t changed = mask ^ g_previousMask;
    InputState& s = IO_State();
    // A slot number outside 0 to 31 has bit 0, so such a key is neither touched nor changed.
    for (int i = 0; i < VIRTUAL_KEY_COUNT; ++i) {
        const VirtualKey* k = VirtualKey_Get(i);
        if ((k->flags & 1) == 0) continue;
        const uint32_t bit = BitOf(*k);
        const bool touched = (mask & bit) != 0, edge = (changed & bit) != 0;
        uint8_t* pressed = nullptr;
        uint8_t* down = nullptr;
        uint8_t* released = nullptr;
        if (k->key != 0) {
            // A key code can come from a loaded save, so it is bounded before it indexes the state
            // arrays.
            if (k->key < 0 || k->key >= IO_KEY_COUNT) continue;
            pressed = &s.keyPressed[k->key];
            down = &s.keyDown[k->key];
            released = &s.keyReleased[k->key];
        } else {
            // A button outside 1..5 has no effect.
            if (k->state2 < 1 || k->state2 > IO_BUTTON_COUNT) continue;
            pressed = &s.buttonPressed[0][k->state2 - 1];
            down = &s.buttonDown[0][k->state2 - 1];
            released = &s.buttonReleased[0][k->state2 - 1];
        }
        // Exactly one flag is set per update. A touch lasting three updates gives pressed, down,
        // down, and then released on the fourth; down is not set together with pressed.
        if (touched && edge)
            *pressed = 1;
        else if (touched)
            *down = 1;
        else if (edge)
            *released = 1;
    }
    g_previousMask = mask;
}

void VirtualKey_Draw() {
    int visible = 0;
    // Counted first because the vertices for all shown keys are allocated in one block.
    for (int i = 0; i < VIRTUAL_KEY_COUNT; ++i)
        if (VirtualKey_Get(i)->flags & 2) ++visible;
    if (visible == 0) return;

    int bw = 0, bh = 0;
    GR_GetBackbufferSize(&bw, &bh);
    if (bw <= 0 || bh <= 0) return;
    int gw = -1, gh = -1;
    GR_GetGUISizeSetting(&gw, &gh);
    // -1 means no GUI size was set, so the back buffer's size is used; zero is refused because it
    // is a divisor below.
    if (gw == -1) gw = bw;
    if (gh == -1) gh = bh;
    if (gw == 0 || gh == 0) return;
    int left = 0, top = 0, x1 = 0, y1 = 0;
    GR_GetAppSurfaceRect(&left, &top, &x1, &y1);

    // The keys are placed in window pixels: an orthographic view over the
    // back buffer for these vertices, the frame's matrices back afterwards.
    VertexBuilder_Flush();
    // Indices 0 to 2 are the world, view and projection matrices put back at the end.
    float saved[3][16];
    for (int m = 0; m < 3; ++m) GR_GetMatrix(m, saved[m]);
    float identity[16], view[16], projection[16];
    Matrix_Identity(identity);
    const float cx = static_cast<float>(bw) / 2.0f, cy = static_cast<float>(bh) / 2.0f;
    const float eye[3] = {cx, cy, -16000.0f}, target[3] = {cx, cy, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    Matrix_LookAt(view, eye, target, up);
    Matrix_Ortho(projection, static_cast<float>(bw), -static_cast<float>(bh), 1.0f, 32000.0f);
    GR_SetMatrices(identity, view, projection);

    auto* v = static_cast<KeyVertex*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, nullptr, 24, 6 * visible));
    if (v) {
        // Maps GUI units to window pixels within equal margins. For a 1280-wide back buffer,
        // margin 160 and GUI width 640, the scale is (1280 - 320) / 640 = 1.5, so GUI x 100 lands
        // at 100 * 1.5 + 160 = 310.
        const float sx = static_cast<float>(bw - 2 * left) / static_cast<float>(gw);
        const float sy = static_cast<float>(bh - 2 * top) / static_cast<float>(gh);
        for (int i = 0; i < VIRTUAL_KEY_COUNT; ++i) {
            const VirtualKey* k = VirtualKey_Get(i);
            if ((k->flags & 2) == 0) continue;
            const float l = static_cast<float>(k->left) * sx + static_cast<float>(left);
            const float t = static_cast<float>(k->top) * sy + static_cast<float>(top);
            const float r = static_cast<float>(k->right) * sx + static_cast<float>(left);
            const float b = static_cast<float>(k->bottom) * sy + static_cast<float>(top);
            const uint32_t white = 0xFFFFFFFFu;
            // Two triangles share the diagonal from top left to bottom right, hence the two
            // repeated corners.
            v[0] = {0, 0, white, l, t, 0.5f};
            v[1] = {0, 0, white, r, t, 0.5f};
            v[2] = {0, 0, white, r, b, 0.5f};
            v[3] = v[2];
            v[4] = {0, 0, white, l, b, 0.5f};
            v[5] = v[0];
            v += 6;
        }
    }
    // Submits the keys while their own view is still set; restoring the matrices first would place
    // them with the frame's view.
    VertexBuilder_Flush();
    GR_SetMatrices(saved[eMatrix_World], saved[eMatrix_View], saved[eMatrix_Projection]);
}

namespace {

bool InstallWorldHooks() {
    g_worldShellHooks.clearVirtualKeys = VirtualKey_ClearAll;
    return true;
}

}  // namespace

extern "C" {
// Named by the runtime library's link interface (-u) so this file is linked.
extern const bool tw_virtual_key_world_hooks;
// The initialiser is there for its side effect: it registers VirtualKey_ClearAll with the world
// code during static initialisation.
const bool tw_virtual_key_world_hooks = InstallWorldHooks();
}
