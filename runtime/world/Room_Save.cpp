// The room's part of a game save: the record CRoom::Serialise writes and
// CRoom::Deserialise reads back in the same order.
#include <cmath>
#include <cstring>

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "data/buffer/SaveRecord.h"
#include "graphics/room/Layer.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Room_Class.h"

using namespace saverecord;

namespace {

// Bytes of one saved legacy tile (fourteen values).
constexpr int32_t kTileBytes = 14 * 4;
// The smallest saved layer (id, empty name, eleven words, four zero counts)
// and instance record (its first words).
constexpr int32_t kMinLayerBytes = 4 + 1 + 11 * 4 + 4 * 4;
// A lower bound, not the real size: it lets a count be refused before anything is allocated. A
// count of 100 instances needs at least 800 bytes left; the same number of layers needs 100 * 65 =
// 6500.
constexpr int32_t kMinInstanceBytes = 8;

void WriteInstances(const RoomInstanceList& list, IBuffer* buffer) {
    // The reader makes as many instances as this count says, so it has to agree with the number of
    // links in the list.
    PutS32(buffer, list.count);
    for (CInstance* i = list.head; i != nullptr; i = i->nextInRoom) i->Serialise(buffer);
}

}  // namespace

// The fields written here carry no tags, so their order and types are the format: a change here
// needs the same change in Deserialise. The room's name, instance table and gravity are not part
// of the record.
void CRoom::WriteSaveRecord(IBuffer* buffer) {
    buffer->WriteString(caption);
    PutS32(buffer, width);
    PutS32(buffer, height);
    PutS32(buffer, speed);
    PutBool(buffer, persistent);
    PutU32(buffer, colour);
    PutBool(buffer, showColour);
    buffer->WriteString(creationCodeName);
    // Backgrounds and views are written without a count; the reader relies on the same fixed array
    // sizes.
    for (const RoomBackground& b : backgrounds) {
        PutBool(buffer, b.visible);
        PutBool(buffer, b.foreground);
        PutS32(buffer, b.index);
        PutF32(buffer, b.x);
        PutF32(buffer, b.y);
        PutBool(buffer, b.htiled);
        PutBool(buffer, b.vtiled);
        PutF32(buffer, b.hspeed);
        PutF32(buffer, b.vspeed);
        PutF32(buffer, b.xscale);
        PutF32(buffer, b.yscale);
        PutS32(buffer, b.blend);
        PutF32(buffer, b.alpha);
    }
    PutBool(buffer, viewsEnabled);
    for (const RoomView& v : views) {
        PutBool(buffer, v.visible);
        // The rectangle is stored in whole pixels.
        PutS32(buffer, static_cast<int32_t>(v.x));
        PutS32(buffer, static_cast<int32_t>(v.y));
        PutS32(buffer, static_cast<int32_t>(v.w));
        PutS32(buffer, static_cast<int32_t>(v.h));
        PutS32(buffer, v.portX);
        PutS32(buffer, v.portY);
        PutS32(buffer, v.portW);
        PutS32(buffer, v.portH);
        PutF32(buffer, v.angle);
        PutS32(buffer, v.borderH);
        PutS32(buffer, v.borderV);
        PutS32(buffer, v.speedH);
        PutS32(buffer, v.speedV);
        PutS32(buffer, v.follow);
        PutS32(buffer, v.surfaceId);
        PutS32(buffer, v.cameraId);
    }
    PutS32(buffer, tileCount);
    for (int32_t i = 0; i < tileCount; ++i) {
        const RoomTile& t = tiles[i];
        PutF32(buffer, t.x);
        PutF32(buffer, t.y);
        PutS32(buffer, t.background);
        PutS32(buffer, t.left);
        PutS32(buffer, t.top);
        PutS32(buffer, t.width);
        PutS32(buffer, t.height);
        PutF32(buffer, t.depth);
        PutS32(buffer, t.id);
        PutF32(buffer, t.xscale);
        PutF32(buffer, t.yscale);
        PutS32(buffer, t.blend);
        PutF32(buffer, t.alpha);
        PutBool(buffer, t.visible);
    }
    // Layers go before the instances, so that a loaded room has its layers by the time
    // EnterInstancesIntoWorld places instances on them.
    Layer_WriteToBuffer(this, buffer);
    WriteInstances(active, buffer);
    WriteInstances(deactivated, buffer);
}

void CRoom::Serialise(IBuffer* buffer) {
    if (buffer == nullptr) return;
    WriteSaveRecord(buffer);
    // Raised last, when the buffer already holds the complete record.
    if (physicsWorldEnabled) Error_Raise("ERROR: game_save unavailable for rooms using physics");
}

bool CRoom::Deserialise(IBuffer* buffer, bool addToLists) {
    if (buffer == nullptr) return false;
    // The numbers are read without a test after each one; in.ok is looked at after strings, counts
    // and each tile, before the values are used to allocate or to loop.
    Reader in{buffer};
    char* text = in.String();
    if (!in.ok) return false;
    // The old text is freed once the new one has been read, so a failure leaves caption pointing
    // at valid memory.
    MemFree(caption);
    caption = text;
    width = in.S32();
    height = in.S32();
    speed = in.S32();
    persistent = in.Bool();
    colour = in.U32();
    showColour = in.Bool();
    text = in.String();
    if (!in.ok) return false;
    MemFree(creationCodeName);
    // The name alone is restored; the creationCode pointer keeps the value it had.
    creationCodeName = text;
    for (RoomBackground& b : backgrounds) {
        b.visible = in.Bool();
        b.foreground = in.Bool();
        b.index = in.S32();
        b.x = in.F32();
        b.y = in.F32();
        b.htiled = in.Bool();
        b.vtiled = in.Bool();
        b.hspeed = in.F32();
        b.vspeed = in.F32();
        b.xscale = in.F32();
        b.yscale = in.F32();
        b.blend = in.S32();
        b.alpha = in.F32();
    }
    viewsEnabled = in.Bool();
    for (RoomView& v : views) {
        v.visible = in.Bool();
        v.x = static_cast<float>(in.S32());
        v.y = static_cast<float>(in.S32());
        v.w = static_cast<float>(in.S32());
        v.h = static_cast<float>(in.S32());
        v.portX = in.S32();
        v.portY = in.S32();
        v.portW = in.S32();
        v.portH = in.S32();
        v.angle = in.F32();
        v.borderH = in.S32();
        v.borderV = in.S32();
        v.speedH = in.S32();
        v.speedV = in.S32();
        v.follow = in.S32();
        v.surfaceId = in.S32();
        v.cameraId = in.S32();
    }
    // The count is held against 56 bytes for each tile, so 10 tiles need 560 bytes left.
    const int32_t tileRecords = in.Count(kTileBytes);
    if (!in.ok) return false;
    for (int32_t k = 0; k < tileRecords; ++k) {
        RoomTile t;
        t.x = in.F32();
        t.y = in.F32();
        t.background = in.S32();
        t.left = in.S32();
        t.top = in.S32();
        t.width = in.S32();
        t.height = in.S32();
        t.depth = in.F32();
        t.id = in.S32();
        t.xscale = in.F32();
        t.yscale = in.F32();
        t.blend = in.S32();
        t.alpha = in.F32();
        t.visible = in.Bool();
        if (!in.ok) return false;
        // The tile array grows by 10 when full.
        if (tileCount % 10 == 0) {
            // Runs at 0, 10, 20 tiles and makes room for 10, 20, 30. This works because the room
            // starts without tiles; an array of another capacity, say exactly 7, would be written
            // past its end. The result is tested before it replaces the pointer.
            void* grown = MemRealloc(tiles, sizeof(RoomTile) * static_cast<size_t>(tileCount + 10));
            if (grown == nullptr) return false;
            tiles = static_cast<RoomTile*>(grown);
        }
        tiles[tileCount++] = t;
        lastTileSlot = tileCount - 1;
    }
    const int32_t layers = in.Count(kMinLayerBytes);
    if (!in.ok) return false;
    // Each layer is read from the same buffer that the reader uses, so the calls must consume
    // exactly what Layer_WriteToBuffer wrote for the instance counts to line up.
    for (int32_t k = 0; k < layers; ++k)
        if (!Layer_ReadFromBuffer(this, buffer)) return false;

    // Active first, then deactivated, as written. The list's address tells the two apart.
    for (RoomInstanceList* list : {&active, &deactivated}) {
        const bool isDeactivated = list == &deactivated;
        const int32_t count = in.Count(kMinInstanceBytes);
        if (!in.ok) return false;
        for (int32_t k = 0; k < count; ++k) {
            auto* inst = new CInstance(0.0f, 0.0f, 0, -1, false);
            if (!inst->Deserialise(buffer, false)) {
                // This instance is on no list yet, so it is deleted here. Those read before it
                // stay on the room's lists for DiscardInstances.
                delete inst;
                return false;
            }
            // The flag is set from the list being read, so it agrees with where the instance is
            // stored.
            if (isDeactivated) inst->instanceFlags |= INSTANCE_FLAG_ON_DEACTIVATED_LIST;
            AppendTo(list, inst);
        }
    }
    // Reached after the whole record has been read, so a broken one returns before its instances
    // are entered into the world.
    if (addToLists) EnterInstancesIntoWorld();
    return true;
}

void CRoom::EnterInstancesIntoWorld() {
    for (CInstance* i = active.head; i != nullptr; i = i->nextInRoom) {
        // An instance can be flagged deactivated while still on the active list; it then gets its
        // id and layer but stays out of its object's lists.
        if ((i->instanceFlags & INSTANCE_FLAG_DEACTIVATED) == 0) i->UpdateObjectLists();
        // The test avoids adding an instance a second time when the table already finds it under
        // its id.
        if (Instance_FindById(i->id) != i) Instance_AddToIdTable(i);
        Layer_AddInstance(this, i);
    }
    // No object lists for these: deactivated instances can be found by id and have a layer, but
    // are not entered under their object.
    for (CInstance* i = deactivated.head; i != nullptr; i = i->nextInRoom) {
        if (Instance_FindById(i->id) != i) Instance_AddToIdTable(i);
        Layer_AddInstance(this, i);
    }
}

void CRoom::DiscardInstances() {
    for (RoomInstanceList* list : {&active, &deactivated}) {
        while (CInstance* i = list->head) {
            // Unlinking moves the head on, which is what ends the loop, and it has to come before
            // the delete because it needs the instance's links.
            UnlinkFrom(list, i);
            delete i;
        }
    }
}
