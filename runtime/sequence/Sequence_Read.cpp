// The sequence chunk, the sequence records (also inside sprite records), the
// track records with their keyframe lists, and the prepare pass.
#include <cmath>
#include <cstring>

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ScriptHooks.h"
#include "sequence/AnimCurve.h"
#include "sequence/Sequence_Load.h"
#include "sequence/Sequence_Reader.h"
#include "sequence/Sequence_View.h"
#include "sequence/TimeLine_Main.h"

namespace {

// Both load entry points clear this before they start, so it describes the latest call only. It
// stays null after a success.
const char* g_loadError = nullptr;

// Deep nesting can only come from a broken file; it is refused before the
// reader's recursion could exhaust the stack.
constexpr int kMaxTrackDepth = 256;

// Puts a key into the map under its channel; a key already there is replaced.
void PutKey(KeyChannelMap* map, CTrackKeyBase* key) {
    // The map owns its keys, so the older key has to be destroyed before its slot is overwritten.
    // The key's channel must be set before this call, because it is the lookup key.
    if (auto* e = map->Find(key->channel)) {
        SequenceObject_Destroy(e->v);
        e->v = key;
        return;
    }
    map->Insert(key->channel, key);
}

// A channel map the store refused (or that a broken record left behind).
void DropMap(KeyChannelMap* map) {
    // The keys are destroyed first, while the map can still be walked; only then does the map
    // itself go.
    map->ForEach([](const KeyChannelMap::Element& e) { SequenceObject_Destroy(e.v); });
    delete map;
}

// Hands a filled map to the store. On true the store has it; on false, also when there is no
// store, the map and its keys are already destroyed and the caller must not touch them again.
bool AddOrDrop(IKeyframeStore* store, float frame, float length, bool stretch, bool disabled, KeyChannelMap* map) {
    if (store != nullptr && store->AddKeyframe(frame, length, stretch, disabled, map)) return true;
    DropMap(map);
    return false;
}

// The fixed front part of a keyframe as it lies in the file: five 32-bit words, 20 bytes, with the
// channel entries directly behind.
struct Header {
    float frame, length;
    bool stretch, disabled;
    int32_t channels;
};

// A keyframe header at pos; the channel count checked against the room left
// for channel entries of at least entryBytes.
bool ReadHeader(SequenceReader& r, uint64_t* pos, uint64_t entryBytes, Header* h) {
    const uint64_t at = *pos;
    // One check covers all five words, so none of the reads below can fail.
    if (!r.Fits(at, 20)) return r.Fail("a keyframe runs past the end of the file");
    h->frame = r.F32(at);
    h->length = r.F32(at + 4);
    h->stretch = r.U32(at + 8) != 0;
    h->disabled = r.U32(at + 12) != 0;
    h->channels = r.I32(at + 16);
    // A negative count is taken as no channels, which still gives a keyframe, with an empty map.
    if (h->channels < 0) h->channels = 0;
    // The product is formed in 64 bits, so a huge count cannot wrap to a small size. With 3
    // channels of 16 bytes, 48 bytes must remain behind the header.
    if (!r.Fits(at + 20, static_cast<uint64_t>(h->channels) * entryBytes))
        return r.Fail("a keyframe's channel count does not fit the file");
    *pos = at + 20;
    return true;
}

// A list count at pos whose items of at least itemBytes fit; below 1 is none.
bool ReadListCount(SequenceReader& r, uint64_t* pos, uint64_t itemBytes, int32_t* n) {
    *n = r.I32(*pos);
    // Also catches a failure from before this call, since the reader's error stays set. Callers
    // can therefore read a word ahead of the list without checking it themselves.
    if (!r.ok()) return false;
    *pos += 4;
    if (*n < 0) *n = 0;
    if (!r.Fits(*pos, static_cast<uint64_t>(*n) * itemBytes)) return r.Fail("a list count does not fit the file");
    return true;
}

// A frame just below the sequence's end belongs to the end.
float SnapToEnd(float frame, float length) {
    // With a length of 60, frame 59.9999 becomes 60, while 59.9 stays as it is. Frames at or
    // beyond the length are returned unchanged.
    return frame < length && frame > length - 0.0002f ? length : frame;
}

// ---- keyframe lists of the track kinds ----

// Reads the fields of one payload of the track's key class at pos.
template <class K>
K* ReadPayload(SequenceReader& r, uint64_t* pos);

template <>
CGraphicTrackKey* ReadPayload(SequenceReader& r, uint64_t* pos) {
    // As in the other payload readers, a key is returned even when a read failed. The failed reads
    // gave 0 and set the reader's error, which the caller checks once the key is in its map.
    auto* k = new CGraphicTrackKey();
    k->channel = r.I32(*pos);
    k->spriteIndex = r.I32(*pos + 4);
    *pos += 8;
    return k;
}
// A key of a channel and one 32-bit index: 8 bytes.
template <class K, class T>
K* ReadIndexPayload(SequenceReader& r, uint64_t* pos, T K::*field) {
    // The member pointer picks which index the second word fills, so key classes that differ only
    // in that field share this body.
    auto* k = new K();
    k->channel = r.I32(*pos);
    k->*field = r.I32(*pos + 4);
    *pos += 8;
    return k;
}
template <>
CAudioTrackKey* ReadPayload(SequenceReader& r, uint64_t* pos) {
    auto* k = new CAudioTrackKey();
    k->channel = r.I32(*pos);
    k->soundIndex = r.I32(*pos + 4);
    k->emitterIndex = r.I32(*pos + 8);
    k->playbackMode = r.I32(*pos + 12);
    *pos += 16;
    return k;
}
// Real and colour payloads: the fields, then the embedded curve when flagged.
template <class K>
K* ReadCurvePayload(SequenceReader& r, uint64_t* pos) {
    auto* k = new K();
    k->channel = r.I32(*pos);
    if constexpr (std::is_same_v<K, CRealTrackKey>)
        k->value = r.F32(*pos + 4);
    else
        k->colour = r.I32(*pos + 4);
    k->hasEmbeddedCurve = r.I32(*pos + 8);
    k->curveIndex = r.I32(*pos + 12);
    *pos += 16;
    // The half-filled key is returned rather than null, because the caller uses the pointer at
    // once and releases the key along with its map.
    if (!r.ok()) return k;
    // An index of -1 means no curve from the table. Any other index must already exist there, so
    // curves have to be loaded before the keys that name them; ReadTrack reads a track's own
    // curves ahead of its keys for this reason.
    if (k->curveIndex != -1 && !AnimCurveManager::CurveExists(k->curveIndex)) {
        r.Fail("a key names a curve that is not in the curve table");
        return k;
    }
    // The embedded curve lies directly behind the 16 fixed bytes and moves pos past itself, so the
    // next key's position depends on it. The payload size checked beforehand is thus only a
    // minimum.
    if (k->hasEmbeddedCurve != 0) {
        k->embeddedCurve = AnimCurve_ReadEmbedded(r, pos, false);
        GC_WriteBarrier(k, k->embeddedCurve);
    }
    return k;
}
template <>
CRealTrackKey* ReadPayload(SequenceReader& r, uint64_t* pos) {
    return ReadCurvePayload<CRealTrackKey>(r, pos);
}
template <>
CColorTrackKey* ReadPayload(SequenceReader& r, uint64_t* pos) {
    return ReadCurvePayload<CColorTrackKey>(r, pos);
}
template <>
CBoolTrackKey* ReadPayload(SequenceReader& r, uint64_t* pos) {
    auto* k = new CBoolTrackKey();
    k->channel = r.I32(*pos);
    // Only the first byte of the value's four is tested, though pos moves over the whole word:
    // bytes 01 00 00 00 give 1, bytes 00 01 00 00 give 0.
    k->value = r.U8(*pos + 4) != 0 ? 1 : 0;
    *pos += 8;
    return k;
}
template <>
CStringTrackKey* ReadPayload(SequenceReader& r, uint64_t* pos) {
    auto* k = new CStringTrackKey();
    k->channel = r.I32(*pos);
    // The key gets its own copy, as the reader's text points straight into the file image.
    k->value = MemStrDup(r.Text(r.U32(*pos + 4)));
    *pos += 8;
    return k;
}
template <>
CSequenceTrackKey* ReadPayload(SequenceReader& r, uint64_t* pos) {
    return ReadIndexPayload(r, pos, &CSequenceTrackKey::sequenceIndex);
}
template <>
CSpriteFramesTrackKey* ReadPayload(SequenceReader& r, uint64_t* pos) {
    return ReadIndexPayload(r, pos, &CSpriteFramesTrackKey::imageIndex);
}
template <>
CInstanceTrackKey* ReadPayload(SequenceReader& r, uint64_t* pos) {
    return ReadIndexPayload(r, pos, &CInstanceTrackKey::objectIndex);
}
template <>
CTextTrackKey* ReadPayload(SequenceReader& r, uint64_t* pos) {
    auto* k = new CTextTrackKey();
    k->channel = r.I32(*pos);
    k->text = MemStrDup(r.Text(r.U32(*pos + 4)));
    // Only the exact value 1 turns wrapping on; 2 or -1 gives 0, unlike the keyframe flags, where
    // anything but 0 counts as true.
    k->wrap = r.I32(*pos + 8) == 1 ? 1 : 0;
    k->alignment = r.I32(*pos + 12);
    k->fontIndex = r.I32(*pos + 16);
    *pos += 20;
    return k;
}
template <>
CParticleTrackKey* ReadPayload(SequenceReader& r, uint64_t* pos) {
    return ReadIndexPayload(r, pos, &CParticleTrackKey::particleSystemIndex);
}

// Reads one track's whole list, building a channel map per keyframe and handing it to the store.
// payloadBytes is the smallest size of one K entry and must match what ReadPayload<K> consumes at
// least, or the channel count check is wrong.
template <class K>
bool ReadKeyframeList(SequenceReader& r, uint64_t* pos, CSequenceBaseTrack* track, IKeyframeStore* store,
                      uint64_t payloadBytes) {
    constexpr bool kParameter = std::is_same_v<K, CRealTrackKey> || std::is_same_v<K, CColorTrackKey>;
    if constexpr (kParameter) {
        // Real and colour lists carry one extra word ahead of the count. The cast relies on
        // ReadTrackKeys choosing K from the track's type.
        static_cast<CSequenceParameterTrack*>(track)->interpolation = r.I32(*pos);
        *pos += 4;
    }
    int32_t n = 0;
    if (!ReadListCount(r, pos, 20, &n)) return false;
    for (int32_t i = 0; i < n; ++i) {
        Header h;
        if (!ReadHeader(r, pos, payloadBytes, &h)) return false;
        auto* map = new KeyChannelMap(1);
        for (int32_t c = 0; c < h.channels; ++c) {
            K* key = ReadPayload<K>(r, pos);
            key->ToStruct();
            PutKey(map, key);
            // Tested after the key is in the map, so that dropping the map also releases the key
            // whose read failed.
            if (!r.ok()) {
                DropMap(map);
                return false;
            }
        }
        // A refused keyframe is skipped and does not fail the load; its bytes have been consumed,
        // so the next header is still found. The map may be walked below only because the store
        // accepted it.
        if (AddOrDrop(store, h.frame, h.length, h.stretch, h.disabled, map)) {
            if constexpr (std::is_same_v<K, CRealTrackKey>)
                map->ForEach([store](const KeyChannelMap::Element& e) {
                    GC_WriteBarrier(store, AnimCurveManager::GetCurve(static_cast<CRealTrackKey*>(e.v)->curveIndex));
                });
        }
    }
    return true;
}

// Rounds pos up before reading: 41 becomes 44, and 44 stays 44. The template argument and the
// payload size in each case below belong together and must be changed together.
bool ReadTrackKeys(SequenceReader& r, uint64_t* pos, CSequenceBaseTrack* track) {
    // The list starts at the next multiple of 4 from the start of the file.
    *pos = (*pos + 3) & ~static_cast<uint64_t>(3);
    // A linked track's keys go to the store it shares through the link instead of its own.
    IKeyframeStore* store = track->GetLinkedTrack() != nullptr ? track->GetLinkedKeyframeStore() : track->GetKeyframeStore();
    switch (track->type) {
        case eSTT_Graphic: return ReadKeyframeList<CGraphicTrackKey>(r, pos, track, store, 8);
        case eSTT_Audio: return ReadKeyframeList<CAudioTrackKey>(r, pos, track, store, 16);
        case eSTT_Real: return ReadKeyframeList<CRealTrackKey>(r, pos, track, store, 16);
        case eSTT_Color: return ReadKeyframeList<CColorTrackKey>(r, pos, track, store, 16);
        case eSTT_Bool: return ReadKeyframeList<CBoolTrackKey>(r, pos, track, store, 8);
        case eSTT_String: return ReadKeyframeList<CStringTrackKey>(r, pos, track, store, 8);
        case eSTT_Sequence: return ReadKeyframeList<CSequenceTrackKey>(r, pos, track, store, 8);
        case eSTT_SpriteFrames: return ReadKeyframeList<CSpriteFramesTrackKey>(r, pos, track, store, 8);
        case eSTT_Instance: return ReadKeyframeList<CInstanceTrackKey>(r, pos, track, store, 8);
        case eSTT_Text: return ReadKeyframeList<CTextTrackKey>(r, pos, track, store, 20);
        case eSTT_Particle: return ReadKeyframeList<CParticleTrackKey>(r, pos, track, store, 8);
        default: return true;  // clip masks and groups have no list
    }
}

// ---- tracks ----

int32_t TrackTypeOfKind(const char* kind) {
    static const struct {
        const char* name;
        int32_t type;
    } kKinds[] = {{"RealTrack", eSTT_Real},
                  {"GraphicTrack", eSTT_Graphic},
                  {"InstanceTrack", eSTT_Instance},
                  {"ParticleTrack", eSTT_Particle},
                  {"ColourTrack", eSTT_Color},
                  {"SpriteFramesTrack", eSTT_SpriteFrames},
                  {"SequenceTrack", eSTT_Sequence},
                  {"AudioTrack", eSTT_Audio},
                  {"TextTrack", eSTT_Text},
                  {"GroupTrack", eSTT_Group},
                  {"ClipMaskTrack", eSTT_ClipMask},
                  {"ClipMask_Mask", eSTT_ClipMask_Mask},
                  {"ClipMask_Subject", eSTT_ClipMask_Subject},
                  {"StringTrack", eSTT_String},
                  {"BoolTrack", eSTT_Bool}};
    // The first two characters are skipped without being compared, so "xxRealTrack" gives
    // eSTT_Real. Testing both for the terminator keeps kind + 2 inside the string.
    if (kind == nullptr || kind[0] == '\0' || kind[1] == '\0') return eSTT_None;
    for (const auto& k : kKinds)
        if (std::strcmp(kind + 2, k.name) == 0) return k.type;
    return eSTT_None;
}

// Reads a track depth first: 32 fixed bytes, then tags, resources, sub-tracks and finally the
// keyframe list. Each part starts where the previous one ended, so the order cannot change. pos
// moves only on success; on failure the result is null and the reader holds the reason.
CSequenceBaseTrack* ReadTrack(SequenceReader& r, uint64_t* pos, int depth) {
    // Top-level tracks have depth 0, so depth 256 is still read and 257 is refused.
    if (depth > kMaxTrackDepth) {
        r.Fail("tracks are nested too deeply");
        return nullptr;
    }
    const uint64_t at = *pos;
    if (!r.Fits(at, 32)) {
        r.Fail("a track record runs past the end of the file");
        return nullptr;
    }
    const int32_t type = TrackTypeOfKind(r.Text(r.U32(at)));
    if (!r.ok()) return nullptr;
    if (type == eSTT_None) {
        r.Fail("a track's kind is not known");
        return nullptr;
    }
    CSequenceBaseTrack* track = SequenceTrack_Create(type);
    track->name = MemStrDup(r.Text(r.U32(at + 4)));
    track->subType = r.I32(at + 8);
    track->traits = r.I32(at + 12);
    track->setOnce = r.U32(at + 16) != 0 ? 1 : 0;
    const int32_t nTags = r.I32(at + 20);
    const int32_t nResources = r.I32(at + 24);
    const int32_t nSubTracks = r.I32(at + 28);
    uint64_t p = at + 32;
    // Destroys the track with whatever was attached so far. The reader keeps its first error, so
    // passing r.error here just preserves the original reason.
    auto fail = [&](const char* why) -> CSequenceBaseTrack* {
        r.Fail(why);
        SequenceObject_Destroy(track);
        return nullptr;
    };
    // Four bytes per tag is a minimum, since a link tag carries its id in a second word.
    if (nTags < 0 || !r.Fits(p, static_cast<uint64_t>(nTags) * 4)) return fail("a track's tag count does not fit the file");
    for (int32_t i = 0; i < nTags; ++i) {
        // A read past the end gives 0 and leaves the error set; the check after the keyframe list
        // catches it at the latest. Tag kinds not handled below take up one word and are ignored.
        const int32_t kind = r.I32(p);
        p += 4;
        if (kind == eTag_Link) {
            const int32_t id = r.I32(p);
            p += 4;
            if (!r.ok()) return fail(r.error);
            track->AddTag(new TagLink(id));
        } else if (kind == eTag_Invisible) {
            track->AddTag(new TagInvisible());
        } else if (kind == eTag_Disable) {
            track->AddTag(new TagDisable());
        }
    }
    if (nResources < 0 || !r.Fits(p, static_cast<uint64_t>(nResources) * 4))
        return fail("a track's resource count does not fit the file");
    for (int32_t i = 0; i < nResources; ++i) {
        const char* kind = r.Text(r.U32(p));
        p += 4;
        if (!r.ok()) return fail(r.error);
        // Only the kind's offset has been consumed for a skipped resource, so reading goes on at
        // the very next word.
        if (kind == nullptr || std::strcmp(kind, "TWAnimCurve") != 0) continue;
        CAnimCurve* curve = AnimCurve_ReadEmbedded(r, &p, true);
        if (curve == nullptr) return fail(r.error);
        track->AddOwnedCurve(curve);
    }
    // A track record has at least 32 bytes, so the count is bounded by the room left before any
    // sub-track is created.
    if (nSubTracks < 0 || !r.Fits(p, static_cast<uint64_t>(nSubTracks) * 32))
        return fail("a track's sub-track count does not fit the file");
    for (int32_t i = 0; i < nSubTracks; ++i) {
        CSequenceBaseTrack* child = ReadTrack(r, &p, depth + 1);
        if (child == nullptr) return fail(r.error);
        track->AddChildFront(child);
    }
    if (!ReadTrackKeys(r, &p, track) || !r.ok()) return fail(r.error);
    *pos = p;
    return track;
}

// ---- sequence records ----

bool ReadMessageKeys(SequenceReader& r, uint64_t* pos, CSequence* q) {
    int32_t n = 0;
    if (!ReadListCount(r, pos, 20, &n)) return false;
    for (int32_t i = 0; i < n; ++i) {
        Header h;
        if (!ReadHeader(r, pos, 8, &h)) return false;
        auto* map = new KeyChannelMap(1);
        for (int32_t c = 0; c < h.channels && r.ok(); ++c) {
            auto* key = new CMessageEventKey();
            key->channel = r.I32(*pos);
            int32_t m = r.I32(*pos + 4);
            *pos += 8;
            if (m < 0) m = 0;
            if (!r.Fits(*pos, static_cast<uint64_t>(m) * 4)) r.Fail("a message count does not fit the file");
            // Put into the map before the error is tested, so the cleanup behind the loop releases
            // this key too.
            PutKey(map, key);
            if (!r.ok()) break;
            // Reached only once the count is known to fit the file, so a broken count cannot ask
            // for a huge allocation.
            key->events = m > 0 ? static_cast<char**>(MemAlloc(sizeof(char*) * static_cast<size_t>(m))) : nullptr;
            for (int32_t j = 0; j < m; ++j) {
                key->events[j] = MemStrDup(r.Text(r.U32(*pos)));
                // Raised entry by entry, so eventCount never covers a pointer that has not been
                // set.
                key->eventCount = j + 1;
                *pos += 4;
            }
        }
        if (!r.ok()) {
            DropMap(map);
            return false;
        }
        // Event keyframes are stored with length 0 whatever the header says. A refusal by the
        // store is not an error here.
        AddOrDrop(q->messageEventKeyframes, SnapToEnd(h.frame, q->length), 0.0f, h.stretch, h.disabled, map);
    }
    return true;
}

bool ReadMomentKeys(SequenceReader& r, uint64_t* pos, CSequence* q) {
    int32_t n = 0;
    if (!ReadListCount(r, pos, 20, &n)) return false;
    for (int32_t i = 0; i < n; ++i) {
        Header h;
        if (!ReadHeader(r, pos, 8, &h)) return false;
        auto* map = new KeyChannelMap(1);
        for (int32_t c = 0; c < h.channels && r.ok(); ++c) {
            auto* key = new CMomentEventKey();
            key->channel = r.I32(*pos);
            const int32_t count = r.I32(*pos + 4);
            *pos += 8;
            // The name's offset is present only for a count above 0, so a channel entry takes 12
            // bytes with a name and 8 without.
            if (count > 0) {
                key->eventName = MemStrDup(r.Text(r.U32(*pos)));
                *pos += 4;
            }
            PutKey(map, key);
        }
        if (!r.ok()) {
            DropMap(map);
            return false;
        }
        AddOrDrop(q->momentKeyframes, SnapToEnd(h.frame, q->length), 0.0f, h.stretch, h.disabled, map);
    }
    return true;
}

// Fills the sequence in file order: fixed fields, message keyframes, tracks, event functions,
// moment keyframes. The length must be set before either event list is read, because their frames
// are snapped to it. On false the sequence is left partly filled.
bool ReadRecord(SequenceReader& r, CSequence* q, uint64_t at) {
    // The 36 bytes are the 32 of the fixed fields plus the message list's count.
    if (!r.Fits(at, 36)) return r.Fail("a sequence record lies outside the file");
    q->name = MemStrDup(r.Text(r.U32(at)));
    q->loopmode = r.I32(at + 4);
    q->playbackSpeed = r.F32(at + 8);
    q->playbackSpeedType = r.I32(at + 12);
    q->length = r.F32(at + 16);
    q->xorigin = static_cast<float>(r.I32(at + 20));
    q->yorigin = static_cast<float>(r.I32(at + 24));
    q->volume = r.F32(at + 28);
    uint64_t pos = at + 32;
    if (!ReadMessageKeys(r, &pos, q)) return false;
    int32_t nTracks = 0;
    if (!ReadListCount(r, &pos, 32, &nTracks)) return false;
    for (int32_t i = 0; i < nTracks; ++i) {
        CSequenceBaseTrack* t = ReadTrack(r, &pos, 0);
        if (t == nullptr) return false;
        q->AddTrackFront(t);
    }
    int32_t nFunctions = 0;
    if (!ReadListCount(r, &pos, 8, &nFunctions)) return false;
    q->eventFunctionCount = 0;
    for (int32_t i = 0; i < nFunctions; ++i, pos += 8) {
        const int32_t event = r.I32(pos);
        const char* function = r.Text(r.U32(pos + 4));
        if (!r.ok()) return false;
        // The loop header moves pos, so an entry without a function name is still stepped over.
        if (function == nullptr || function[0] == '\0') continue;
        int32_t id = -1;
        if (event != -1 && g_sequenceScriptHooks.findFunction != nullptr &&
            g_sequenceScriptHooks.findFunction(function, &id))
            q->eventFunctions.Insert(event, id);
        // Counts each entry that names a function, also one whose event is -1 or whose function
        // was not found, so it can exceed the number of entries in eventFunctions.
        ++q->eventFunctionCount;
    }
    return ReadMomentKeys(r, &pos, q) && r.ok();
}

// A method value of a function id with no bound self; unset when none is made.
RValue MethodOf(int32_t functionId) {
    // Calls the script builtin with an undefined self and the function id as a real. Callers must
    // test the result for VALUE_STRUCT before using it, since no method may have been made.
    RValue made;
    BuiltinHandler method = ScriptHooks_MethodBuiltin();
    if (method == nullptr) return made;
    made.kind = VALUE_UNDEFINED;
    RValue args[2];
    args[0].kind = VALUE_UNDEFINED;
    args[1].InitReal(static_cast<double>(functionId));
    args[1].flags = 0;
    method(made, nullptr, nullptr, 2, args);
    return made;
}

}  // namespace

bool Sequence_ReadRecord(CSequence* sequence, const uint8_t* image, size_t imageSize, size_t recordOffset) {
    g_loadError = nullptr;
    // Having no sequence or no image counts as nothing to read: it succeeds and leaves no error.
    if (sequence == nullptr || image == nullptr) return true;
    SequenceReader r{image, imageSize};
    if (ReadRecord(r, sequence, recordOffset)) return true;
    g_loadError = r.error != nullptr ? r.error : "a sequence record is broken";
    return false;
}

bool Sequence_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    g_loadError = nullptr;
    SequenceReader r{image, imageSize};
    auto fail = [&](const char* why) {
        r.Fail(why);
        g_loadError = r.error;
        return false;
    };
    // Tested first because length - 8 below is unsigned and would wrap for a shorter chunk. A
    // chunk of 20 bytes leaves 12 for the table, so at most 3 sequences.
    if (!r.Fits(chunkOffset, length) || length < 8) return fail("the sequence chunk is too short");
    const int32_t n = r.I32(chunkOffset + 4);
    if (n < 0 || static_cast<uint64_t>(n) * 4 > length - 8) return fail("the sequence count does not fit the chunk");
    for (int32_t i = 0; i < n; ++i) {
        // The table holds offsets from the start of the image, not from the chunk.
        const uint32_t at = r.U32(chunkOffset + 8 + 4ull * static_cast<uint32_t>(i));
        auto* q = new CSequence();
        SequenceManager::AddSequence(q);
        q->fromDataFile = 1;
        // The first broken record ends the load; the sequences added up to then stay with the
        // manager.
        if (!ReadRecord(r, q, at)) return fail(r.error != nullptr ? r.error : "a sequence record is broken");
    }
    return true;
}

const char* Sequence_LoadError() { return g_loadError != nullptr ? g_loadError : ""; }

// Turns the function ids and names kept by the load into method values on the sequences and moment
// keys. It has to run after the load and once the script hooks can find functions and make
// methods. A function that cannot be resolved is passed over, and the result is true regardless.
bool Sequence_PrepareAll() {
    for (int32_t i = 0; i < SequenceManager::SequenceSlots(); ++i) {
        CSequence* q = SequenceManager::GetSequence(i);
        if (q == nullptr) continue;
        q->eventFunctions.ForEach([q](const CHashMap<int32_t, int32_t>::Element& e) {
            const char* member = e.k >= 0 && e.k <= 6 ? Sequence_EventMemberName(e.k) : nullptr;
            if (member == nullptr) return;  // event indices outside 0 to 6 name no member
            RValue m = MethodOf(e.v);
            if (m.Kind() == VALUE_STRUCT) q->AddRValue(member, &m);
        });
        IKeyframeStore* moments = q->momentKeyframes;
        for (int32_t k = 0; moments != nullptr && k < moments->count; ++k) {
            // Only the first channel's key of each moment keyframe is resolved.
            auto* key = static_cast<CMomentEventKey*>(moments->keys[k]->GetFirstChannel());
            if (key == nullptr || key->eventName == nullptr) continue;
            int32_t id = -1;
            if (g_sequenceScriptHooks.findFunction != nullptr && g_sequenceScriptHooks.findFunction(key->eventName, &id)) {
                RValue m = MethodOf(id);
                if (m.Kind() == VALUE_STRUCT) {
                    key->AddRValue("event", &m);
                    GC_WriteBarrier(key, m.obj);
                }
            }
            // Released whether or not a function was found. The null makes a later pass skip this
            // key and prevents a second free.
            MemFree(key->eventName);
            key->eventName = nullptr;
        }
    }
    return true;
}
