/*
 * Keeps the process-wide tables of sequences and instances and the current keyframe path, and does
 * the head arithmetic and track lookups on single records. Both tables are indexed directly by a
 * record's number through SlotAt and PutAt, so an id is a position and an unused slot reads as
 * null. The path is a stack of raw addresses, pushed on the way down into nested tracks and popped
 * on the way back.
 */
#include "sequence/Sequence_Records.h"

#include <algorithm>
#include <cmath>

namespace {

std::vector<CSequence*> g_sequences;           // main thread only
std::vector<CSequenceInstance*> g_instances;  // main thread only
std::vector<const void*> g_path;               // main thread only

template <class T>
T* SlotAt(const std::vector<T*>& table, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= table.size()) return nullptr;
    return table[static_cast<size_t>(index)];
}

template <class T>
void PutAt(std::vector<T*>& table, int32_t index, T* record) {
    // The sign test must come first: -1 cast to size_t is the largest value and adding 1 gives 0,
    // so the resize would empty the table before the write.
    if (index < 0) return;
    if (static_cast<size_t>(index) >= table.size()) table.resize(static_cast<size_t>(index) + 1, nullptr);
    table[static_cast<size_t>(index)] = record;
}

bool HasTag(const CSequenceBaseTrack* track, int32_t kind) {
    return std::find(track->tags.begin(), track->tags.end(), kind) != track->tags.end();
}

}  // namespace

CTrackKeyData* Keyframe::GetFirstChannel() const {
    // The map is walked in ascending order, so the lowest channel with a payload wins.
    for (const auto& [channel, data] : channels)
        if (data) return data.get();
    return nullptr;
}

bool CSequenceBaseTrack::IsVisible() const { return !HasTag(this, eTag_Invisible); }
bool CSequenceBaseTrack::IsEnabled() const { return !HasTag(this, eTag_Disable); }

const CKeyFrameStore* CSequenceBaseTrack::GetLinkedKeyframeStore() const {
    const CSequenceBaseTrack* t = this;
    std::vector<const CSequenceBaseTrack*> seen;
    // With A linked to B and B back to A, the walk moves to B, finds A in seen and returns B's
    // store.
    while (t->linkedTrack != nullptr && std::find(seen.begin(), seen.end(), t->linkedTrack) == seen.end()) {
        seen.push_back(t);
        t = t->linkedTrack;
    }
    return &t->keyframes;
}

void CSequence::WrapHeadPosition(float* head, float* direction, bool* finished, bool* wrapped) const {
    const float L = length;
    *finished = false;
    switch (loopMode) {
        case eSLM_Once:
            if (*head <= 0.0f) {
                *head = 0.0f;
                // A head clamped at rest or while moving inward does not finish. wrapped is only
                // ever set to true in here, so the caller clears it first.
                if (*direction < 0.0f) *finished = *wrapped = true;
            } else if (*head >= L) {
                *head = L;
                if (*direction > 0.0f) *finished = *wrapped = true;
            }
            break;
        case eSLM_Loop:
            if (*head < 0.0f || *head >= L) {
                *wrapped = true;
                if (L > 0.0f) {
                    float w = std::fmod(*head, L);
                    // fmod keeps the sign: with length 10, a head of -3 stays -3 and becomes 7
                    // here.
                    if (w < 0.0f) w += L;
                    *head = w < L ? w : 0.0f;
                }
            }
            break;
        case eSLM_PingPong:
            if (*head < 0.0f || *head >= L) {
                float h = std::fabs(*head);
                if (L > 0.0f) {
                    float d = std::fmod(h, L);
                    // The number of whole lengths gives the way: with length 10, a head of 12
                    // gives 1, odd, so 8 going backward, and 23 gives 2, so 3 going forward.
                    const double n = std::trunc(static_cast<double>(h) / L);
                    if (std::fmod(n, 2.0) != 0.0) {
                        *head = L - d;
                        *direction = -1.0f;
                    } else {
                        *head = d;
                        *direction = 1.0f;
                    }
                }
                *wrapped = true;
            }
            break;
        default:
            break;
    }
}

namespace SequenceManager {

CSequence* GetSequence(int32_t index) { return SlotAt(g_sequences, index); }
CSequenceInstance* GetInstance(int32_t id) { return SlotAt(g_instances, id); }

void SetSequence(int32_t index, CSequence* sequence) {
    PutAt(g_sequences, index, sequence);
    if (sequence != nullptr && index >= 0) sequence->index = index;
}

void SetInstance(int32_t id, CSequenceInstance* instance) {
    PutAt(g_instances, id, instance);
    if (instance != nullptr && id >= 0) instance->id = id;
}

void Reset() {
    g_sequences.clear();
    g_instances.clear();
}

}  // namespace SequenceManager

// Stand-in: evaluation belongs to the sequence subsystem; the instance is drawn as it stands.
void Sequence_UpdateElementInstance(CLayerSequenceElement*, bool) {}

void KeyframePath_Push(const void* entry) { g_path.push_back(entry); }
void KeyframePath_Pop() {
    if (!g_path.empty()) g_path.pop_back();
}
int KeyframePath_Depth() { return static_cast<int>(g_path.size()); }
KeyframePathSnapshot KeyframePath_Snapshot() { return g_path; }
