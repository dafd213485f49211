// What a running sequence instance owns outside the sequence system: the
// room instances of its instance keys, one audio emitter (and voice) per
// audio key channel and nesting path, and the particle systems of its
// particle tracks; made at the first update, paused, resumed and released.
#include <vector>

#include "core/GC.h"
#include "core/ScriptRef.h"
#include "particles/Particle_Main.h"
#include "sequence/Sequence_Eval.h"
#include "sequence/TimeLine_Main.h"

// Any hook may be null: the code below tests each one before calling it, so a host that sets only
// some of them gets only those effects.
SequenceResourceHooks g_sequenceResourceHooks;

namespace {

const SequenceResourceHooks& H() { return g_sequenceResourceHooks; }

// Without an instanceLive hook no instance counts as live, and SetInstancesOwned then marks none.
bool Live(int32_t id) { return id >= 0 && H().instanceLive != nullptr && H().instanceLive(id); }

// The payloads of a keyframe in map order (copied: creating an instance runs
// scripts, which must not see the map change under the walk).
void Payloads(const CKeyframe* key, std::vector<CTrackKeyBase*>* out) {
    // Emptied even for a null key, so a vector reused from key to key never keeps the payloads of
    // the one before.
    out->clear();
    if (key == nullptr || key->channels == nullptr) return;
    key->channels->ForEach([&](const KeyChannelMap::Element& e) {
        if (e.v != nullptr) out->push_back(e.v);
    });
}

// Returns -1 when there is no hook. CreateTrackInstances then either stores no entry or leaves the
// entry without an instance, so a later walk can try the key again.
int32_t MakeInstance(CSequenceInstance* owner, int32_t object, int32_t layerId) {
    if (H().createInstance == nullptr) return -1;
    return H().createInstance(object, layerId, owner);
}

// The walk shared by instance and emitter creation: every track from first,
// clip masks into their mask and subject, sequence keys into the nested
// sequence, then the children; visit(track) handles the track's own kind.
template <class Visit>
void WalkTracks(CSequenceBaseTrack* first, int depth, Visit& visit) {
    // Nested sequences may name each other: a bounded depth ends a cycle.
    if (depth > 64) return;
    std::vector<CTrackKeyBase*> payloads;
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->next) {
        // The scope keeps t on the keyframe path for this iteration, and the scopes for key,
        // payload and nested sequence stack on top of it. A track reached through two different
        // sequence keys therefore has two paths, and the maps keyed by path hold separate
        // instances and emitters for each.
        KeyframePathScope pathTrack(t);
        // Runs before the descent, while the path ends in t, so a visitor adds only its key and
        // payload to get a complete path.
        visit(t);
        if (t->type == eSTT_ClipMask) {
            auto* cm = static_cast<CSequenceClipMaskTrack*>(t);
            if (cm->maskTrack != nullptr) WalkTracks(cm->maskTrack, depth + 1, visit);
            if (cm->subjectTrack != nullptr) WalkTracks(cm->subjectTrack, depth + 1, visit);
        } else if (t->type == eSTT_Sequence) {
            IKeyframeStore* store = t->GetKeyframeStore();
            for (int32_t i = 0; store != nullptr && i < store->count; ++i) {
                CKeyframe* key = store->keys[i];
                if (key == nullptr) continue;
                KeyframePathScope pathKey(key);
                Payloads(key, &payloads);
                for (CTrackKeyBase* p : std::vector<CTrackKeyBase*>(payloads)) {
                    auto* k = static_cast<CSequenceTrackKey*>(p);
                    KeyframePathScope pathPayload(k);
                    CSequence* nested = SequenceManager::GetSequence(k->sequenceIndex);
                    if (nested == nullptr) continue;
                    KeyframePathScope pathNested(nested);
                    WalkTracks(nested->firstTrack, depth + 1, visit);
                }
            }
        }
        if (t->firstChild != nullptr) WalkTracks(t->firstChild, depth + 1, visit);
    }
}

}  // namespace

void CSequenceInstance::SetInstancesOwned(bool owned) {
    if (H().markInstance == nullptr) return;
    // Entries stay in the map whether or not they are marked; instances that are no longer live
    // are passed over.
    for (auto& [path, entry] : ownedInstances)
        if (Live(entry.instanceId)) H().markInstance(entry.instanceId, owned ? this : nullptr, owned, false);
}

void CSequenceInstance::Pause() {
    if (paused) return;
    paused = 1;
    // A voice that already reports itself paused is not paused again. An entry with voice -1 has
    // nothing playing.
    for (auto& [path, v] : voices)
        if (v.voice != -1 && H().pauseVoice != nullptr &&
            (H().voicePaused == nullptr || !H().voicePaused(v.voice)))
            H().pauseVoice(v.voice);
    SetInstancesOwned(false);
}

void CSequenceInstance::Play() {
    if (!paused) return;
    paused = 0;
    for (auto& [path, v] : voices)
        if (v.voice != -1 && H().resumeVoice != nullptr && H().voicePaused != nullptr && H().voicePaused(v.voice))
            H().resumeVoice(v.voice);
}

// Works in two ways. A key whose object matches objectFilter, or any key with an object when the
// filter is -3, only has its record replaced. Any other key gets its instance made if it has none
// yet. UpdateElement passes -1 for both filter and replacement: keys with object -1 are skipped,
// so the filter matches nothing and every remaining key takes the creating branches.
void CSequenceInstance::CreateTrackInstances(CSequenceBaseTrack* first, int32_t objectFilter, int32_t replacement,
                                             int32_t layerId) {
    std::vector<CTrackKeyBase*> payloads;
    auto visit = [&](CSequenceBaseTrack* t) {
        if (t->type != eSTT_Instance) return;
        IKeyframeStore* store = t->GetKeyframeStore();
        for (int32_t i = 0; store != nullptr && i < store->count; ++i) {
            CKeyframe* key = store->keys[i];
            if (key == nullptr) continue;
            KeyframePathScope pathKey(key);
            Payloads(key, &payloads);
            for (CTrackKeyBase* p : std::vector<CTrackKeyBase*>(payloads)) {
                auto* k = static_cast<CInstanceTrackKey*>(p);
                if (k->objectIndex == -1) continue;
                KeyframePathScope pathPayload(k);
                const KeyframePathKey& path = KeyframePath_Current();
                auto found = ownedInstances.find(path);
                if (objectFilter == -3 || objectFilter == k->objectIndex) {
                    if (found != ownedInstances.end()) {
                        const SequenceOwnedInstance old = found->second;
                        // The record is copied and erased before the release hook is called, so
                        // the map no longer names the old instance during that call and the
                        // iterator is not needed after it.
                        ownedInstances.erase(found);
                        if (old.created && old.instanceId >= 0 && g_sequenceScriptHooks.releaseInstance != nullptr)
                            g_sequenceScriptHooks.releaseInstance(old.instanceId, true);
                    }
                    SequenceOwnedInstance entry;
                    entry.key = k;
                    // Above 9999 the replacement is an instance id: 10000 is stored as it is with
                    // created 0, so a later replacement will not release it. A value such as 12 is
                    // an object index, kept in overrideObject for the branch below to create from.
                    if (replacement > 9999) {
                        entry.instanceId = replacement;
                        entry.created = 0;
                    } else {
                        entry.overrideObject = replacement;
                        entry.created = 1;
                    }
                    ownedInstances[KeyframePath_Snapshot()] = entry;
                } else if (found != ownedInstances.end()) {
                    // An entry that already has its instance, or that has no override, is left
                    // alone, so a repeated walk makes no second instance.
                    if (found->second.overrideObject != -1 && found->second.instanceId == -1) {
                        const int32_t object = found->second.overrideObject;
                        const KeyframePathKey snapshot = KeyframePath_Snapshot();
                        const int32_t id = MakeInstance(this, object, layerId);
                        // Creation runs scripts that may change the map.
                        auto again = ownedInstances.find(snapshot);
                        if (again != ownedInstances.end()) again->second.instanceId = id;
                    }
                } else {
                    // The path is copied before the call so that the record is filed under this
                    // key, whatever the creation scripts do in the meantime.
                    const KeyframePathKey snapshot = KeyframePath_Snapshot();
                    const int32_t id = MakeInstance(this, k->objectIndex, layerId);
                    if (id < 0) continue;
                    SequenceOwnedInstance entry;
                    entry.key = k;
                    entry.instanceId = id;
                    entry.created = 1;
                    ownedInstances[snapshot] = entry;
                }
            }
        }
    };
    WalkTracks(first, 0, visit);
}

void CSequenceInstance::CreateAudioEmitters(CSequenceBaseTrack* first) {
    std::vector<CTrackKeyBase*> payloads;
    auto visit = [&](CSequenceBaseTrack* t) {
        if (t->type != eSTT_Audio) return;
        IKeyframeStore* store = t->GetKeyframeStore();
        for (int32_t i = 0; store != nullptr && i < store->count; ++i) {
            CKeyframe* key = store->keys[i];
            if (key == nullptr) continue;
            KeyframePathScope pathKey(key);
            Payloads(key, &payloads);
            for (CTrackKeyBase* p : payloads) {
                auto* k = static_cast<CAudioTrackKey*>(p);
                if (k->soundIndex == -1) continue;
                KeyframePathScope pathPayload(k);
                // Tested before createEmitter, so a second walk keeps the emitters already made
                // and adds only the missing ones.
                if (voices.find(KeyframePath_Current()) != voices.end()) continue;
                if (H().createEmitter == nullptr) continue;
                const int32_t emitter = H().createEmitter();
                // An emitter that could not be made leaves the channel silent.
                if (emitter < 0 || H().emitterExists == nullptr || !H().emitterExists(emitter)) continue;
                SequenceVoice v;
                v.emitter = emitter;
                voices[KeyframePath_Snapshot()] = v;
            }
        }
    };
    WalkTracks(first, 0, visit);
}

void CSequenceInstance::ReleaseAudio() {
    for (auto& [path, v] : voices) {
        // The voice is stopped before its emitter is freed. The map is emptied at the end, so a
        // second call finds nothing to release.
        if (v.voice != -1 && g_sequenceRoomHooks.stopVoice != nullptr) g_sequenceRoomHooks.stopVoice(v.voice);
        if (v.emitter != -1 && H().emitterExists != nullptr && H().emitterExists(v.emitter) &&
            H().freeEmitter != nullptr)
            H().freeEmitter(v.emitter);
        v.voice = v.emitter = -1;
    }
    voices.clear();
}

// Gives up the table slot and the audio only; it does not itself touch the owned instances or the
// particle systems, which DestroyInstance releases as well.
void CSequenceInstance::LeaveTables() {
    SequenceManager::RemoveInstance(this);
    ReleaseAudio();
}

namespace SequenceManager {

void DestroyInstance(CSequenceInstance* instance) {
    // The table must still hold this very record under its id; an instance that has already left
    // the table is ignored.
    if (instance == nullptr || GetInstance(instance->id) != instance) return;
    instance->ReleaseOwnedInstances();
    instance->ReleaseAudio();
    // The ids are gathered and both maps cleared first, so no walk of the map is under way while
    // the systems are destroyed and the instance no longer names them.
    std::vector<int32_t> systems;
    instance->particleSystems.ForEach([&](const CHashMap<int32_t, int32_t>::Element& e) {
        if (e.v != -1) systems.push_back(e.v);
    });
    instance->particleSystems.Clear();
    instance->particleSystemAssets.Clear();
    for (int32_t s : systems) ParticleSystem_Destroy(s);
    RemoveInstance(instance);
    // With the collector active the record can outlive this call; the id of -1 then makes a
    // further DestroyInstance return at once.
    instance->id = -1;
    // An active collector only has the root taken away and reclaims the record later. Otherwise
    // the record is destroyed right here and the caller's pointer is dead.
    if (GC_IsActive())
        GC_RemoveRoot(instance);
    else
        SequenceObject_Destroy(instance);
}

}  // namespace SequenceManager
