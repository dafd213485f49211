// Fills the sequence evaluation's hooks: the sounds, room instances and
// sprites that sequence tracks drive.
#include "audio/Audio_Controls.h"
#include "audio/Audio_Emitter.h"
#include "audio/Audio_Voice.h"
#include "core/GC.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "sequence/Sequence_Eval.h"
#include "sequence/TimeLine_Main.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Run_Command.h"

namespace {

// Turns an id held by a sequence track into a usable instance: null when the id is unknown or when
// any flag of INSTANCE_FLAGS_GONE is set. The hooks below look the id up on each call instead of
// keeping a pointer, so an instance that has gone in the meantime makes them do nothing.
CInstance* LiveInstance(int32_t id) {
    CInstance* inst = Instance_FindById(id);
    if (inst == nullptr || (inst->instanceFlags & INSTANCE_FLAGS_GONE) != 0) return nullptr;
    return inst;
}

int32_t PlayOnEmitter(int32_t emitter, int32_t sound, bool loop, float priority) {
    return Audio_PlaySound(AudioPlayParams::On(emitter, sound, loop, priority));
}

// Tracks move in the room plane, so z is fixed at 0.
void PlaceEmitter(int32_t emitter, float gain, float pitch, float x, float y) {
    Audio_EmitterSetGain(emitter, gain);
    Audio_EmitterSetPitch(emitter, pitch);
    Audio_EmitterSetPosition(emitter, x, y, 0.0f);
}

// Layer id -1 selects creation at depth 0; any other id must name an existing layer. The instance
// starts at (0, 0) and gets its place later through UpdateInstance. A failed creation is reported
// as id -1.
int32_t CreateInstance(int32_t object, int32_t layerId, CSequenceInstance* owner) {
    CInstance* inst = layerId == -1 ? Instance_CreateDepth(object, 0.0f, 0.0f, 0.0f, owner, nullptr)
                                    : Instance_CreateLayer(object, 0.0f, 0.0f, layerId, owner, nullptr);
    if (inst == nullptr) return -1;
    // The holder comes first: here the sequence instance refers to the new instance, while
    // MarkInstance reports the opposite direction.
    GC_WriteBarrier(owner, inst);
    return inst->id;
}

void MarkInstance(int32_t id, CSequenceInstance* owner, bool owned, bool driven) {
    CInstance* inst = LiveInstance(id);
    if (inst == nullptr) return;
    if (owned) {
        inst->instanceFlags |= SequenceInstance_InSequence | (driven ? SequenceInstance_Driven : 0u);
        inst->ownerSequence = owner;
        // Needed because ownerSequence now refers to the owner. The release branch stores null and
        // so has nothing to report.
        GC_WriteBarrier(inst, owner);
    } else {
        inst->instanceFlags &= ~SequenceInstance_InSequence;
        inst->ownerSequence = nullptr;
    }
}

void UpdateInstance(int32_t id, const SequenceInstanceUpdate& u) {
    CInstance* inst = LiveInstance(id);
    if (inst == nullptr) return;
    if (u.visible)
        inst->instanceFlags |= INSTANCE_FLAG_VISIBLE;
    else
        inst->instanceFlags &= ~INSTANCE_FLAG_VISIBLE;
    // A hidden instance keeps its last position, angle, scale, blend and image; the other values
    // of u are dropped until an update shows it again.
    if (!u.visible) return;
    if (u.setPosition) inst->SetPosition(u.x, u.y);
    if (u.setAngle) inst->SetImageAngle(u.angle);
    if (u.setScale) {
        inst->SetImageXScale(u.xscale);
        inst->SetImageYScale(u.yscale);
    }
    if (u.setBlend) {
        inst->image_blend = u.blend;
        inst->UpdateSimpleDrawFlag();
        inst->image_alpha = u.alpha;
        inst->UpdateSimpleDrawFlag();
    }
    if (u.setImageSpeed) inst->image_speed = u.imageSpeed;
    if (u.setImageIndex) inst->image_index = u.imageIndex;
}

// The outputs are written only when the sprite exists, so a caller must not read them after false.
// The cast of the sequence is unchecked.
bool SpriteInfo(int32_t sprite, int32_t* xorigin, int32_t* yorigin, int32_t* frames, CSequence** sequence) {
    CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) return false;
    *xorigin = s->xoffset;
    *yorigin = s->yoffset;
    *frames = s->num_subimages;
    *sequence = static_cast<CSequence*>(s->sequence);
    return true;
}

}  // namespace

void Sequence_InstallResourceHooks() {
    // A reference, so the assignments fill the global table in place.
    SequenceResourceHooks& h = g_sequenceResourceHooks;
    h.createEmitter = Audio_CreateEmitter;
    h.emitterExists = Audio_EmitterExists;
    h.freeEmitter = Audio_FreeEmitter;
    h.playOnEmitter = PlayOnEmitter;
    h.setTrackPosition = Audio_SoundSetTrackPosition;
    h.pauseVoice = Audio_PauseSound;
    h.resumeVoice = Audio_ResumeSound;
    h.voicePaused = Audio_IsPaused;
    h.placeEmitter = PlaceEmitter;
    h.createInstance = CreateInstance;
    h.instanceLive = [](int32_t id) { return LiveInstance(id) != nullptr; };
    h.markInstance = MarkInstance;
    h.updateInstance = UpdateInstance;
    // A gone instance answers -1, as if it had no sprite.
    h.instanceSprite = [](int32_t id) -> int32_t {
        CInstance* inst = LiveInstance(id);
        return inst != nullptr ? inst->sprite_index : -1;
    };
    h.spriteInfo = SpriteInfo;
    h.measuredFps = [] { return static_cast<double>(Run_GetMeasuredFps()); };
}
