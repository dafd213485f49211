// The AL-style audio layer: sources, buffers, the listener and the spatial
// calculation. Every call takes the current context's "ALC" lock for its
// whole duration; errors are only recorded.
#include "audio/al/AL.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "audio/al/Device.h"
#include "core/MemoryManager.h"

namespace {

// Calls made from several threads meet in these globals. The public source, buffer and listener
// calls load the current context once, hold its lock until they return, and find their object by
// id in the context's lists. The error code and the tick time are atomics of their own, so they
// can be read without that lock. With no current context, setters do nothing and getters leave
// their output untouched.
std::atomic<ALCcontext*> g_currentContext{nullptr};
std::atomic<uint32_t> g_lastError{0};
std::atomic<int64_t> g_tickTime{0};

constexpr float kPi = 3.1415927f;

// Records the code twice: in the context, when there is one, and in the global that alGetError
// reads. A later error overwrites an earlier one that has not been fetched yet.
void SetError(ALCcontext* context, uint32_t code) {
    if (context != nullptr) context->lastError = code;
    g_lastError.store(code);
}

// Holds the current context's lock for a call; `context` is null without one.
struct ContextLock {
    // The context is loaded once and kept, so the destructor unlocks the same object that was
    // locked even if another context becomes current during the call. VideoSound::Pass calls
    // alSourceUnqueueBuffers while it already holds this lock, so the lock has to let its own
    // thread take it again.
    ALCcontext* context;
    ContextLock() : context(g_currentContext.load()) {
        if (context != nullptr) context->lock.Lock();
    }
    ~ContextLock() {
        if (context != nullptr) context->lock.Unlock();
    }
    // A copy would unlock the same context a second time.
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;
};

// Both comparisons must hold, and a comparison with NaN is false, so alSourcef needs no separate
// NaN test. With hi at the largest float, infinity is refused as well.
bool InRange(float v, float lo, float hi) { return v >= lo && v <= hi; }  // false for NaN

// The object a getter reads, or null with the getter's error recorded: no
// output is AL_INVALID_VALUE, no such object AL_INVALID_NAME; nothing without
// a context.
template <class T>
T* ForQuery(ContextLock& l, const void* out, T* found) {
    // The lookup passed as found has already run at this point. It copes with a missing context
    // because AL_FindSource and AL_FindBuffer return null for one.
    if (l.context == nullptr) return nullptr;
    if (out == nullptr) {
        SetError(l.context, AL_INVALID_VALUE);
        return nullptr;
    }
    // Reached with a valid output pointer, so when both the pointer and the id are bad the error
    // is AL_INVALID_VALUE.
    if (found == nullptr) SetError(l.context, AL_INVALID_NAME);
    return found;
}

// Float to int32 toward zero, saturating (NaN gives 0).
int32_t SaturateToInt(double v) {
    if (std::isnan(v)) return 0;
    // Converting a floating value that int32 cannot hold is undefined in C++, so both ends are
    // caught before the cast. For example 3e9 gives 2147483647, and -2.7 gives -2.
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Truncated non-negative value as a frame count, at most `limit`.
uint32_t FramesAtMost(double v, uint32_t limit) {
    // Written as a negated comparison so that NaN gives 0 along with zero and negative values. The
    // limit is tested before the cast for the same reason as in SaturateToInt: with a limit of
    // 1000, 999.9 gives 999 and 5e12 gives 1000.
    if (!(v > 0.0)) return 0;
    if (v >= static_cast<double>(limit)) return limit;
    return static_cast<uint32_t>(v);
}

void FreeBuffer(ALbuffer* b) {
    // The sample block is released only when alBufferOwnData marked it as the buffer's own;
    // otherwise it stays with whoever passed it to alBufferData. The name comes from strdup, which
    // is why it goes back through std::free and not the MemoryManager.
    if ((b->flags & AL_BUFFER_OWNS_DATA) != 0 && b->data != nullptr) MemoryManager::Free(const_cast<uint8_t*>(b->data));
    std::free(b->name);
    delete b;
}

// Unlinks the buffer from the queue of the source it is on.
void UnlinkFromQueue(ALsource* s, ALbuffer* b) {
    // A missing neighbour means the buffer was at that end of the queue, so the source's head or
    // tail moves instead. The source's counters and currentBuffer are not touched here; the
    // callers adjust them. The buffer must really be on this source's queue, or another queue's
    // head or tail would go stale.
    if (b->queuePrev != nullptr) b->queuePrev->queueNext = b->queueNext;
    else s->queueHead = b->queueNext;
    if (b->queueNext != nullptr) b->queueNext->queuePrev = b->queuePrev;
    else s->queueTail = b->queuePrev;
    b->queueNext = b->queuePrev = nullptr;
}

// Walks the links from the head, because a buffer does not record which source it is queued on.
bool OnQueue(const ALsource* s, const ALbuffer* b) {
    for (const ALbuffer* q = s->queueHead; q != nullptr; q = q->queueNext)
        if (q == b) return true;
    return false;
}

// ---- vector helpers for the spatial calculation ----
float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
void Normalize(float* v) {
    // A zero vector stays zero instead of being divided by zero. Source_CalcParams depends on this
    // for sources without a direction and for sources exactly at the listener.
    const float len = std::sqrt(Dot(v, v));
    if (len > 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}
void ToListener(const float* v, const float* right, const float* up, const float* at, float* out) {
    // Projects onto the listener's axes. The forward axis is negated, so what lies ahead has a
    // negative z: a point 5 units ahead becomes (0, 0, -5).
    const float x = Dot(v, right), y = Dot(v, up), z = -Dot(v, at);
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

}  // namespace

// Returns 0 for an unknown format. A caller that divides by the frame size must rule that out
// first, as alBufferData does with its own format switch. More formats are listed here than
// alBufferData accepts.
int Format_BytesPerSample(int32_t format) {
    switch (format) {
        case AL_FORMAT_MONO8: case AL_FORMAT_STEREO8: case AL_FORMAT_QUAD8: case AL_FORMAT_51CHN8:
        case AL_FORMAT_61CHN8: case AL_FORMAT_71CHN8: case AL_FORMAT_QUAD8_LOKI:
            return 1;
        case AL_FORMAT_MONO16: case AL_FORMAT_STEREO16: case AL_FORMAT_QUAD16: case AL_FORMAT_51CHN16:
        case AL_FORMAT_61CHN16: case AL_FORMAT_71CHN16: case AL_FORMAT_QUAD16_LOKI:
            return 2;
        case AL_FORMAT_QUAD32: case AL_FORMAT_51CHN32: case AL_FORMAT_61CHN32: case AL_FORMAT_71CHN32:
        case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_STEREO_FLOAT32:
            return 4;
        case AL_FORMAT_MONO_DOUBLE_EXT: case AL_FORMAT_STEREO_DOUBLE_EXT:
            return 8;
        default:
            return 0;
    }
}

// Must cover the same formats as Format_BytesPerSample, since the two results are multiplied into
// the size of one frame. Stereo float gives 4 * 2 = 8 bytes.
int Format_Channels(int32_t format) {
    switch (format) {
        case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_MONO_DOUBLE_EXT:
            return 1;
        case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16: case AL_FORMAT_STEREO_FLOAT32: case AL_FORMAT_STEREO_DOUBLE_EXT:
            return 2;
        case AL_FORMAT_QUAD8: case AL_FORMAT_QUAD16: case AL_FORMAT_QUAD32: case AL_FORMAT_QUAD8_LOKI:
        case AL_FORMAT_QUAD16_LOKI:
            return 4;
        case AL_FORMAT_51CHN8: case AL_FORMAT_51CHN16: case AL_FORMAT_51CHN32:
            return 6;
        case AL_FORMAT_61CHN8: case AL_FORMAT_61CHN16: case AL_FORMAT_61CHN32:
            return 7;
        case AL_FORMAT_71CHN8: case AL_FORMAT_71CHN16: case AL_FORMAT_71CHN32:
            return 8;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------
// Context

ALCcontext* Context_Create(ALCdevice_struct* device) {
    // The context keeps a pointer to the device and is not made current here;
    // alcMakeContextCurrent has to follow before the al calls act on it.
    auto* context = new ALCcontext();
    context->device = device;
    return context;
}

void Context_Destroy(ALCcontext* context) {
    if (context == nullptr) return;
    ALCcontext* expected = context;
    // Clears the current pointer only if it still names this context, so destroying one context
    // does not detach another that has been made current. The exchange overwrites its first
    // argument on failure, hence the separate variable.
    g_currentContext.compare_exchange_strong(expected, nullptr);
    for (ALsource* s : context->sources) delete s;
    // Deleted sources are parked in freeSources rather than freed, so both lists have to be
    // emptied here.
    for (ALsource* s : context->freeSources) delete s;
    for (ALbuffer* b : context->buffers) FreeBuffer(b);
    delete context;
}

bool alcMakeContextCurrent(ALCcontext* context) {
    // Only the pointer changes hands: the previous context keeps its sources and buffers, and ids
    // are then looked up in the new one. Null leaves no current context.
    g_currentContext.store(context);
    return true;
}

ALCcontext* alcGetCurrentContext() { return g_currentContext.load(); }

// Reads and clears in one atomic step, so an error recorded by another thread at that moment is
// not lost between the two. The copy in the context's lastError stays as it is.
uint32_t alGetError() { return g_lastError.exchange(0); }

void alDistanceModel(int32_t model) {
    ContextLock l;
    if (l.context == nullptr) return;
    // Accepts 0 and the whole run of values from AL_INVERSE_DISTANCE to
    // AL_EXPONENT_DISTANCE_SCALED, so the constants in between must stay contiguous.
    // Source_CalcParams reads the source's own model, which alSourcei sets with AL_DISTANCE_MODEL.
    if (model == 0 || (model >= AL_INVERSE_DISTANCE && model <= AL_EXPONENT_DISTANCE_SCALED))
        l.context->distanceModel = model;
    else
        SetError(l.context, AL_INVALID_VALUE);
}

void alSetPlayMask(int32_t mask) {
    ContextLock l;
    // Takes effect at the next alSourcePlay, which copies the mask into the source. Sources
    // already playing keep the mask they have.
    if (l.context != nullptr) l.context->playMask = mask;
}

void AL_SetError(uint32_t code) {
    ContextLock l;
    SetError(l.context, code);
}

void AL_ForgetBus(AudioBus* bus) {
    ContextLock l;
    if (l.context == nullptr || bus == nullptr) return;
    // Parked sources are searched too, because alGenSources hands them out again without resetting
    // their bus, and the old pointer would come back with them.
    for (auto* group : {&l.context->sources, &l.context->freeSources})
        for (ALsource* s : *group)
            if (s->bus == bus) s->bus = nullptr;
}

// alSourcePlay stamps this value into the source, so sources started between two calls of this
// function share the same play time.
void AL_SetTickTime(int64_t micros) { g_tickTime.store(micros); }
int64_t AL_GetTickTime() { return g_tickTime.load(); }

// The caller must hold the context's lock, and keep holding it while it uses the pointer. Sources
// that were deleted sit in freeSources and are not found, so calls with their id do nothing.
ALsource* AL_FindSource(ALCcontext* context, int32_t id) {
    if (context == nullptr) return nullptr;
    for (ALsource* s : context->sources)
        if (s->id == id) return s;
    return nullptr;
}

ALbuffer* AL_FindBuffer(ALCcontext* context, int32_t id) {
    // Id 0 stands for no buffer, which lets callers pass zero-filled id arrays without a check of
    // their own.
    if (context == nullptr || id == 0) return nullptr;
    for (ALbuffer* b : context->buffers)
        if (b->id == id) return b;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Sources

void alGenSources(int n, int32_t* ids) {
    ContextLock l;
    // Without a context the ids are left as they were. VideoSound::Attach sets its id to 0
    // beforehand and takes a remaining 0 as failure.
    if (l.context == nullptr || ids == nullptr) return;
    for (int i = 0; i < n; ++i) {
        ALsource* s;
        if (!l.context->freeSources.empty()) {
            s = l.context->freeSources.back();
            l.context->freeSources.pop_back();
            // A reused source keeps its old id and, apart from this factor, its old fields: gain,
            // position, state and the rest are as the last user left them. A caller has to set
            // whatever it relies on.
            s->pitchFactor = 1.0f;
        } else {
            s = new ALsource();
            s->id = l.context->nextSourceId++;
        }
        l.context->sources.push_back(s);
        ids[i] = s->id;
    }
}

void alDeleteSources(int n, const int32_t* ids) {
    ContextLock l;
    if (l.context == nullptr || ids == nullptr) return;
    for (int i = 0; i < n; ++i) {
        auto& list = l.context->sources;
        auto it = std::find_if(list.begin(), list.end(), [&](ALsource* s) { return s->id == ids[i]; });
        if (it == list.end()) continue;
        ALsource* s = *it;
        list.erase(it);
        // The object is kept for reuse with its queue links intact, which is why alDeleteBuffers
        // also looks through freeSources. An unknown id is skipped without an error.
        l.context->freeSources.push_back(s);
    }
}

void alSourcef(int32_t id, int32_t param, float value) {
    ContextLock l;
    ALsource* s = AL_FindSource(l.context, id);
    if (s == nullptr) return;
    const float kMax = std::numeric_limits<float>::max();
    // The first switch picks the permitted range and rejects unknown parameters; the second stores
    // the value. A new parameter therefore needs an entry in both. Values out of range are refused
    // with AL_INVALID_VALUE, not clamped.
    float lo = 0.0f, hi = kMax;
    switch (param) {
        case AL_CONE_INNER_ANGLE: case AL_CONE_OUTER_ANGLE: hi = 360.0f; break;
        case AL_MIN_GAIN: case AL_MAX_GAIN: case AL_CONE_OUTER_GAIN: case AL_DOPPLER_FACTOR: hi = 1.0f; break;
        case AL_PITCH: case AL_GAIN: case AL_REFERENCE_DISTANCE: case AL_ROLLOFF_FACTOR: case AL_MAX_DISTANCE:
        case AL_SEC_OFFSET: case AL_SAMPLE_OFFSET: case AL_BYTE_OFFSET:
            break;
        default:
            SetError(l.context, AL_INVALID_ENUM);
            return;
    }
    if (!InRange(value, lo, hi)) {
        SetError(l.context, AL_INVALID_VALUE);
        return;
    }
    switch (param) {
        case AL_CONE_INNER_ANGLE: s->coneInnerAngle = value; break;
        case AL_CONE_OUTER_ANGLE: s->coneOuterAngle = value; break;
        // Zero passes the range check and is raised to 0.001, so the stored pitch stays above
        // zero.
        case AL_PITCH: s->pitch = value < 0.001f ? 0.001f : value; break;
        case AL_GAIN: s->gain = value; break;
        case AL_MIN_GAIN: s->minGain = value; break;
        case AL_MAX_GAIN: s->maxGain = value; break;
        case AL_REFERENCE_DISTANCE: s->referenceDistance = value; break;
        case AL_ROLLOFF_FACTOR: s->rolloffFactor = value; break;
        case AL_MAX_DISTANCE: s->maxDistance = value; break;
        case AL_CONE_OUTER_GAIN: s->coneOuterGain = value; break;
        case AL_SEC_OFFSET:
            // The offset is kept in frames, so seconds need the buffer's rate: 0.5 at 48000 gives
            // frame 24000, cut to the buffer's length. Without a current buffer there is nothing
            // to measure against and the call has no effect.
            if (s->currentBuffer != nullptr)
                s->offset = FramesAtMost(static_cast<double>(value) * s->currentBuffer->frequency,
                                         s->currentBuffer->length);
            break;
        case AL_SAMPLE_OFFSET:
            if (s->currentBuffer != nullptr) s->offset = FramesAtMost(value, s->currentBuffer->length);
            break;
        case AL_DOPPLER_FACTOR: s->dopplerFactor = value; break;
        // AL_BYTE_OFFSET ends up here: it is accepted and range checked, but changes nothing.
        default: break;
    }
}

void alSource3f(int32_t id, int32_t param, float x, float y, float z) {
    ContextLock l;
    ALsource* s = AL_FindSource(l.context, id);
    if (s == nullptr) return;
    float* v = nullptr;
    switch (param) {
        case AL_POSITION: v = s->position; break;
        case AL_DIRECTION: v = s->direction; break;
        case AL_VELOCITY: v = s->velocity; break;
        default: SetError(l.context, AL_INVALID_ENUM); return;
    }
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void alSourcei(int32_t id, int32_t param, int32_t value) {
    ContextLock l;
    ALsource* s = AL_FindSource(l.context, id);
    if (s == nullptr) return;
    switch (param) {
        case AL_SOURCE_RELATIVE:
        case AL_LOOPING:
            if (value != 0 && value != 1) {
                SetError(l.context, AL_INVALID_VALUE);
                return;
            }
            (param == AL_LOOPING ? s->looping : s->relative) = static_cast<uint8_t>(value);
            return;
        case AL_BUFFER: {
            // A playing or paused source refuses a change of buffer, so it must be stopped first.
            // VideoSound::Flush therefore calls alSourceStop before it sets the buffer to 0.
            if (s->state != AL_INITIAL && s->state != AL_STOPPED) {
                SetError(l.context, AL_INVALID_VALUE);
                return;
            }
            if (value == 0) {
                // Resets the playing position and the processed count but leaves the queue links
                // and buffersQueued alone. Queued buffers have to be taken off with
                // alSourceUnqueueBuffers, as VideoSound::Flush does beforehand.
                s->currentBuffer = nullptr;
                s->offset = 0;
                s->buffersProcessed = 0;
                return;
            }
            ALbuffer* b = AL_FindBuffer(l.context, value);
            s->currentBuffer = b;
            if (b != nullptr) s->offset = 0;
            else s->buffersProcessed = 0;
            return;
        }
        // Stored without a check. A value that Source_CalcParams does not know falls to its
        // default case, which means no attenuation by distance.
        case AL_DISTANCE_MODEL: s->distanceModel = value; return;
        case AL_NO_PANNING: s->noPanning = value != 0 ? 1 : 0; return;
        default: SetError(l.context, AL_INVALID_ENUM); return;
    }
}

void alSourced(int32_t id, int32_t param, double seconds) {
    ContextLock l;
    ALsource* s = AL_FindSource(l.context, id);
    if (s == nullptr) return;
    if (param != AL_LOOP_START && param != AL_LOOP_END) {
        SetError(l.context, AL_INVALID_ENUM);
        return;
    }
    // The loop points belong to the buffer, not the source, so a change here shows in other
    // sources that use the same buffer. New data through alBufferData resets them to the whole
    // length.
    ALbuffer* b = s->currentBuffer;
    if (b == nullptr) return;
    const double frames = static_cast<double>(b->frequency) * seconds;
    if (param == AL_LOOP_START) {
        const uint32_t end = b->loopEnd != 0 ? b->loopEnd : b->length;
        // Keeps the start at least one frame before the end, so the loop is not empty. With an end
        // of 400 and a request for frame 500, the start becomes 399.
        const uint32_t last = end < 2 ? 0 : end - 1;
        b->loopStart = FramesAtMost(frames, last);
    } else {
        uint32_t e = FramesAtMost(frames, b->length);
        // An end of zero, which negative and NaN inputs also turn into, means the end of the
        // buffer.
        if (e == 0) e = b->length;
        // The end is held at least one frame past the start and at most at the buffer's length.
        // With a start of 30000 in a buffer of 96000 frames, a requested end of 24000 becomes
        // 30001.
        const uint32_t lowest = std::min<uint32_t>(b->length, b->loopStart + 1);
        b->loopEnd = std::min(b->length, std::max(lowest, e));
    }
}

void alGetSourcef(int32_t id, int32_t param, float* out) {
    ContextLock l;
    ALsource* s = ForQuery(l, out, AL_FindSource(l.context, id));
    if (s == nullptr) return;
    // Offsets are reported for playing and paused sources; in other states they read as 0 whatever
    // the offset field still holds.
    const bool live = s->state == AL_PLAYING || s->state == AL_PAUSED;
    switch (param) {
        case AL_CONE_INNER_ANGLE: *out = s->coneInnerAngle; break;
        case AL_CONE_OUTER_ANGLE: *out = s->coneOuterAngle; break;
        case AL_REFERENCE_DISTANCE: *out = s->referenceDistance; break;
        case AL_ROLLOFF_FACTOR: *out = s->rolloffFactor; break;
        case AL_MAX_DISTANCE: *out = s->maxDistance; break;
        case AL_DOPPLER_FACTOR: *out = s->dopplerFactor; break;
        case AL_PITCH: *out = s->pitch; break;
        // Reads back mixedGain, not the gain that alSourcef stores, so a value just set need not
        // be the one returned.
        case AL_GAIN: *out = s->mixedGain; break;
        case AL_MIN_GAIN: *out = s->minGain; break;
        case AL_MAX_GAIN: *out = s->maxGain; break;
        case AL_CONE_OUTER_GAIN: *out = s->coneOuterGain; break;
        case AL_SEC_OFFSET:
            *out = live && s->currentBuffer != nullptr && s->currentBuffer->frequency > 0
                       ? static_cast<float>(s->offset) / static_cast<float>(s->currentBuffer->frequency)
                       : 0.0f;
            break;
        case AL_SAMPLE_OFFSET: *out = live ? static_cast<float>(s->offset) : 0.0f; break;
        case AL_BYTE_OFFSET: *out = 0.0f; break;
        default: SetError(l.context, AL_INVALID_ENUM); break;
    }
}

void alGetSourcei(int32_t id, int32_t param, int32_t* out) {
    ContextLock l;
    ALsource* s = ForQuery(l, out, AL_FindSource(l.context, id));
    if (s == nullptr) return;
    const bool live = s->state == AL_PLAYING || s->state == AL_PAUSED;
    switch (param) {
        case AL_CONE_INNER_ANGLE: *out = SaturateToInt(s->coneInnerAngle); break;
        case AL_CONE_OUTER_ANGLE: *out = SaturateToInt(s->coneOuterAngle); break;
        case AL_REFERENCE_DISTANCE: *out = SaturateToInt(s->referenceDistance); break;
        case AL_ROLLOFF_FACTOR: *out = SaturateToInt(s->rolloffFactor); break;
        case AL_MAX_DISTANCE: *out = SaturateToInt(s->maxDistance); break;
        case AL_DOPPLER_FACTOR: *out = SaturateToInt(s->dopplerFactor); break;
        case AL_SEC_OFFSET:
            *out = live && s->currentBuffer != nullptr && s->currentBuffer->frequency > 0
                       ? SaturateToInt(static_cast<float>(s->offset) / static_cast<float>(s->currentBuffer->frequency))
                       : 0;
            break;
        case AL_SAMPLE_OFFSET: *out = live ? SaturateToInt(static_cast<double>(s->offset)) : 0; break;
        case AL_BYTE_OFFSET: *out = 0; break;
        case AL_SOURCE_RELATIVE: *out = s->relative; break;
        case AL_LOOPING: *out = s->looping; break;
        case AL_SOURCE_STATE: *out = s->state; break;
        case AL_BUFFERS_QUEUED: *out = s->buffersQueued; break;
        case AL_BUFFERS_PROCESSED: *out = s->buffersProcessed; break;
        case AL_SOURCE_TYPE: *out = s->sourceType; break;
        case AL_DISTANCE_MODEL: *out = s->distanceModel; break;
        // Tells whether a buffer is current, as 1 or 0; it is not the buffer's id.
        case AL_BUFFER: *out = s->currentBuffer != nullptr ? 1 : 0; break;
        default: SetError(l.context, AL_INVALID_ENUM); break;
    }
}

void alSourcePlay(int32_t id) {
    ContextLock l;
    ALsource* s = AL_FindSource(l.context, id);
    if (s == nullptr) return;
    s->state = AL_PLAYING;
    // The mask is taken afresh at each play, so alSourceListenerMask has to be called after this
    // to give a source a mask of its own. The offset and the current buffer are left alone here,
    // also when the source was paused.
    s->listenerMask = l.context->playMask;
    s->playTime = g_tickTime.load();
    s->firstMix = 1;
    s->startDelayFrames = 0;
}

void alSourcePause(int32_t id) {
    ContextLock l;
    // The earlier state is not looked at, so a stopped source becomes paused as well, and
    // alSourcei then refuses AL_BUFFER until alSourceStop is called.
    if (ALsource* s = AL_FindSource(l.context, id)) s->state = AL_PAUSED;
}

void alSourceStop(int32_t id) {
    ContextLock l;
    ALsource* s = AL_FindSource(l.context, id);
    if (s == nullptr) return;
    // Counts the whole queue as processed, which is what lets alSourceUnqueueBuffers take off
    // every buffer after a stop. Without it, buffers not yet played would be refused.
    s->buffersProcessed = s->buffersQueued;
    s->state = AL_STOPPED;
}

void alSourceQueueBuffers(int32_t id, int n, const int32_t* ids) {
    ContextLock l;
    ALsource* s = AL_FindSource(l.context, id);
    if (s == nullptr || ids == nullptr) return;
    for (int i = 0; i < n; ++i) {
        ALbuffer* b = AL_FindBuffer(l.context, ids[i]);
        if (b == nullptr) continue;
        // A buffer sits on at most one queue: one already queued somewhere is
        // skipped rather than relinked (which would break the other queue).
        bool queued = b->queuePrev != nullptr || b->queueNext != nullptr;
        // A buffer alone on its queue has no neighbours, so its links look the same as those of an
        // unqueued one. Comparing it with the queue heads finds that case.
        if (!queued)
            for (ALsource* other : l.context->sources)
                if (other->queueHead == b) queued = true;
        if (queued) continue;
        b->queuePrev = s->queueTail;
        b->queueNext = nullptr;
        if (s->queueTail != nullptr) s->queueTail->queueNext = b;
        else s->queueHead = b;
        s->queueTail = b;
        ++s->buffersQueued;
    }
    // Starts a source that has no current buffer at the head of its queue. This is needed for the
    // first buffer queued, and again after unqueuing has removed the current one.
    if (s->currentBuffer == nullptr) s->currentBuffer = s->queueHead;
}

void alSourceUnqueueBuffers(int32_t id, int n, int32_t* ids) {
    ContextLock l;
    ALsource* s = AL_FindSource(l.context, id);
    if (s == nullptr || n <= 0) return;
    // The request is refused as a whole rather than cut down: with 2 processed buffers, asking for
    // 3 removes none and leaves ids unwritten.
    if (n > s->buffersProcessed) {
        SetError(l.context, AL_INVALID_VALUE);
        return;
    }
    int removed = 0;
    for (; removed < n && s->queueHead != nullptr; ++removed) {
        ALbuffer* b = s->queueHead;
        UnlinkFromQueue(s, b);
        if (ids != nullptr) ids[removed] = b->id;
        // The source must not go on pointing at a buffer that left its queue, because the caller
        // may now refill or delete it.
        if (s->currentBuffer == b) s->currentBuffer = nullptr;
    }
    // Subtracts what was really removed, which can be fewer than n if the queue runs out first.
    s->buffersQueued -= removed;
    s->buffersProcessed -= removed;
}

void alSourceListenerMask(int32_t id, int32_t mask) {
    ContextLock l;
    if (ALsource* s = AL_FindSource(l.context, id)) s->listenerMask = mask;
}

void alSourceBus(int32_t id, AudioBus* bus) {
    ContextLock l;
    if (ALsource* s = AL_FindSource(l.context, id)) s->bus = bus;
}

// ---------------------------------------------------------------------------
// Buffers

void alGenBuffers(int n, int32_t* ids) {
    ContextLock l;
    if (l.context == nullptr || ids == nullptr) return;
    for (int i = 0; i < n; ++i) {
        auto* b = new ALbuffer();
        // Buffer ids count upward and are not handed out again after deletion, unlike source ids.
        // An old buffer id therefore does not come to mean another buffer.
        b->id = l.context->nextBufferId++;
        l.context->buffers.push_back(b);
        ids[i] = b->id;
    }
}

void alDeleteBuffers(int n, const int32_t* ids) {
    ContextLock l;
    if (l.context == nullptr || ids == nullptr) return;
    for (int i = 0; i < n; ++i) {
        auto& list = l.context->buffers;
        auto it = std::find_if(list.begin(), list.end(), [&](ALbuffer* b) { return b->id == ids[i] && ids[i] != 0; });
        // A buffer with a lock count is left in place without an error, as is an unknown id. Id 0
        // is ignored too, so a partly filled id array can be passed, as VideoSound::Attach does
        // when it gives up.
        if (it == list.end() || (*it)->lockCount != 0) continue;
        ALbuffer* b = *it;
        // A source still holding the buffer lets go of it, so that the mixer
        // never reads freed memory (deleted sources included: they may come back).
        for (auto* group : {&l.context->sources, &l.context->freeSources})
            for (ALsource* s : *group) {
                if (s->currentBuffer == b) s->currentBuffer = nullptr;
                if (OnQueue(s, b)) {
                    UnlinkFromQueue(s, b);
                    if (s->buffersQueued > 0) --s->buffersQueued;
                    // The removed buffer may have been one of the processed ones. Capping the
                    // count keeps it from exceeding the queue length, which alSourceUnqueueBuffers
                    // relies on when it checks a request.
                    if (s->buffersProcessed > s->buffersQueued) s->buffersProcessed = s->buffersQueued;
                }
            }
        list.erase(it);
        FreeBuffer(b);
    }
}

void alBufferData(int32_t id, int32_t format, const void* data, int32_t size, int32_t frequency) {
    ContextLock l;
    if (l.context == nullptr) return;
    ALbuffer* b = AL_FindBuffer(l.context, id);
    // The arguments are checked before the buffer is changed, so a refused call leaves the old
    // samples in place.
    if (b == nullptr || size <= 0 || b->lockCount != 0 || data == nullptr || frequency <= 0) {
        SetError(l.context, AL_INVALID_VALUE);
        return;
    }
    switch (format) {
        case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16:
        case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_STEREO_FLOAT32: case AL_FORMAT_MONO_DOUBLE_EXT:
        case AL_FORMAT_STEREO_DOUBLE_EXT:
            break;
        default:
            SetError(l.context, AL_INVALID_ENUM);
            return;
    }
    const int frameBytes = Format_BytesPerSample(format) * Format_Channels(format);
    // Only whole frames are accepted. The format switch above has let through formats with a known
    // size, so the divisor is not zero. For stereo float, 8192 bytes at 8 bytes a frame give a
    // length of 1024.
    if (size % frameBytes != 0) {
        SetError(l.context, AL_INVALID_VALUE);
        return;
    }
    // A block the buffer owned is released when new data replaces it.
    if ((b->flags & AL_BUFFER_OWNS_DATA) != 0 && b->data != nullptr && b->data != data) {
        // Freed only if the new pointer differs, since handing the same block in again would
        // otherwise leave the buffer with released memory. The ownership flag goes too: the new
        // block belongs to the caller until alBufferOwnData is called.
        MemoryManager::Free(const_cast<uint8_t*>(b->data));
        b->flags &= ~AL_BUFFER_OWNS_DATA;
    }
    // The samples are not copied. The caller must keep the block alive and in place until the
    // buffer gets new data or is deleted; VideoSound does so by keeping one vector per buffer.
    b->data = static_cast<const uint8_t*>(data);
    b->size = size;
    b->format = format;
    b->frequency = frequency;
    b->frameBytes = frameBytes;
    b->length = static_cast<uint32_t>(size / frameBytes);
    b->loopStart = 0;
    b->loopEnd = b->length;
}

void alBufferOwnData(int32_t id) {
    ContextLock l;
    // Call this after alBufferData, because replacing an owned block clears the flag. The block
    // must come from the MemoryManager, which is what will free it.
    if (ALbuffer* b = AL_FindBuffer(l.context, id)) b->flags |= AL_BUFFER_OWNS_DATA;
}

void alBufferName(int32_t id, const char* text) {
    ContextLock l;
    ALbuffer* b = AL_FindBuffer(l.context, id);
    if (b == nullptr) return;
    // The old name is released before the new one is copied, so text must not point into it. Null
    // removes the name.
    std::free(b->name);
    b->name = text != nullptr ? strdup(text) : nullptr;
}

void alGetBufferi(int32_t id, int32_t param, int32_t* out) {
    ContextLock l;
    ALbuffer* b = ForQuery(l, out, AL_FindBuffer(l.context, id));
    if (b == nullptr) return;
    switch (param) {
        case AL_FREQUENCY: *out = b->frequency; break;
        case AL_BITS: *out = Format_BytesPerSample(b->format) * 8; break;
        case AL_CHANNELS: *out = Format_Channels(b->format); break;
        case AL_SIZE: *out = b->size; break;
        default: SetError(l.context, AL_INVALID_ENUM); break;
    }
}

bool alIsBuffer(int32_t id) {
    ContextLock l;
    return AL_FindBuffer(l.context, id) != nullptr;
}

// ---------------------------------------------------------------------------
// Listener

void alListener3f(int32_t param, float x, float y, float z) {
    ContextLock l;
    if (l.context == nullptr) return;
    float* v = param == AL_POSITION ? l.context->listenerPosition
               : param == AL_VELOCITY ? l.context->listenerVelocity
                                      : nullptr;
    if (v == nullptr) {
        SetError(l.context, AL_INVALID_ENUM);
        return;
    }
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void alListenerf(int32_t param, float value) {
    ContextLock l;
    if (l.context == nullptr) return;
    if (param != AL_GAIN) {
        SetError(l.context, AL_INVALID_ENUM);
        return;
    }
    // The negated test refuses NaN as well as negative values. There is no upper limit, so the
    // listener can amplify.
    if (!(value >= 0.0f)) {
        SetError(l.context, AL_INVALID_VALUE);
        return;
    }
    l.context->listenerGain = value;
}

void alListenerfv(int32_t param, const float* values) {
    ContextLock l;
    if (l.context == nullptr) return;
    if (values == nullptr) {
        SetError(l.context, AL_INVALID_VALUE);
        return;
    }
    switch (param) {
        case AL_POSITION: std::memcpy(l.context->listenerPosition, values, 3 * sizeof(float)); break;
        case AL_VELOCITY: std::memcpy(l.context->listenerVelocity, values, 3 * sizeof(float)); break;
        case AL_GAIN:
            if (!(values[0] >= 0.0f)) SetError(l.context, AL_INVALID_VALUE);
            else l.context->listenerGain = values[0];
            break;
        case AL_ORIENTATION:
            // Orientation takes six floats, the forward vector and then the up vector, so the
            // array must be twice as long as for a position. They need not be unit length;
            // Source_CalcParams normalizes its own copies.
            std::memcpy(l.context->listenerAt, values, 3 * sizeof(float));
            std::memcpy(l.context->listenerUp, values + 3, 3 * sizeof(float));
            break;
        default: SetError(l.context, AL_INVALID_ENUM); break;
    }
}

// ---------------------------------------------------------------------------
// Spatial calculation

void Source_CalcParams(const ALsource* source, const ALCcontext* context, const ALCdevice_struct* device, float gain,
                       ALsourceParams* out, bool panning) {
    float pos[3], vel[3], dir[3], lvel[3];
    // A relative source is already given in the listener's space, so nothing is transformed and
    // the listener counts as standing still. After either branch the listener is at the origin,
    // facing negative z.
    if (source->relative) {
        std::memcpy(pos, source->position, sizeof pos);
        std::memcpy(vel, source->velocity, sizeof vel);
        std::memcpy(dir, source->direction, sizeof dir);
        lvel[0] = lvel[1] = lvel[2] = 0.0f;
    } else {
        float at[3], up[3], right[3];
        std::memcpy(at, context->listenerAt, sizeof at);
        std::memcpy(up, context->listenerUp, sizeof up);
        Normalize(at);
        Normalize(up);
        // With a forward and an up vector that are parallel, the product is zero and Normalize
        // leaves it so; the sideways part of every transformed vector is then 0.
        Cross(at, up, right);
        Normalize(right);
        const float p[3] = {source->position[0] - context->listenerPosition[0],
                            source->position[1] - context->listenerPosition[1],
                            source->position[2] - context->listenerPosition[2]};
        ToListener(p, right, up, at, pos);
        ToListener(source->velocity, right, up, at, vel);
        ToListener(source->direction, right, up, at, dir);
        ToListener(context->listenerVelocity, right, up, at, lvel);
    }

    const float d = std::sqrt(Dot(pos, pos));
    // With the listener at the origin, the way from source to listener is the negated position.
    // The cone and the Doppler shift both use this unit vector.
    float toListener[3] = {-pos[0], -pos[1], -pos[2]};
    Normalize(toListener);
    Normalize(dir);

    // Attenuation.
    const float ref = source->referenceDistance, maxd = source->maxDistance, r = source->rolloffFactor;
    // Holds the distance between the reference and the maximum for the clamped and scaled models.
    // If the reference exceeds the maximum the range is empty, so those cases test the order first
    // and otherwise leave a at 1.
    const float dc = std::min(std::max(d, ref), maxd);
    float a = 1.0f;
    auto inverse = [&](float dist) {
        // With a reference of 1, a rolloff of 1 and a distance of 4, v is 4 and the gain 0.25. A v
        // of zero or less would give an infinite or negative gain, so a then stays 1.
        const float v = ref + r * (dist - ref);
        if (ref > 0.0f && v > 0.0f) a = ref / v;
    };
    auto linear = [&](float dist) {
        // Falls in a straight line: reference 1, maximum 11 and rolloff 1 give 1 - 5 / 10 = 0.5 at
        // distance 6. A rolloff above 1 can take it below zero; the minimum gain applied later
        // catches that.
        if (maxd != ref) a = 1.0f - r * (std::min(dist, maxd) - ref) / (maxd - ref);
    };
    auto exponent = [&](float dist) {
        // With a distance of four times the reference, a rolloff of 1 gives 0.25 and a rolloff of
        // 2 gives 0.0625. The guard avoids a division by zero and zero raised to a negative power.
        if (dist > 0.0f && ref > 0.0f) a = std::pow(dist / ref, -r);
    };
    switch (source->distanceModel) {
        case AL_INVERSE_DISTANCE: inverse(d); break;
        case AL_INVERSE_DISTANCE_CLAMPED: if (ref <= maxd) inverse(dc); break;
        case AL_LINEAR_DISTANCE: linear(d); break;
        case AL_LINEAR_DISTANCE_CLAMPED: if (ref <= maxd) linear(dc); break;
        case AL_EXPONENT_DISTANCE: exponent(d); break;
        case AL_EXPONENT_DISTANCE_CLAMPED: if (ref <= maxd) exponent(dc); break;
        case AL_INVERSE_DISTANCE_SCALED: {
            // The inverse curve times a factor that reaches 0 at the maximum distance, so the
            // sound fades out fully there. With reference 1, maximum 10 and rolloff 1, distance 4
            // gives about 0.85 * 0.25 = 0.21, and distance 10 gives 0.
            const float v = ref + r * (dc - ref);
            if (ref < maxd && ref > 0.0f && v > 0.0f)
                a = std::pow((maxd - dc) / (maxd - ref), dc / maxd) * ref / v;
            break;
        }
        case AL_EXPONENT_DISTANCE_SCALED:
            if (ref < maxd && ref > 0.0f) a = std::pow((maxd - dc) / (maxd - ref), dc / maxd) * std::pow(dc / ref, -r);
            break;
        default: break;
    }

    // Cone.
    const float cosTheta = std::max(-1.0f, std::min(1.0f, Dot(toListener, dir)));
    const float theta = std::acos(cosTheta) * 180.0f / kPi;
    const float inner = source->coneInnerAngle, outer = source->coneOuterAngle;
    float c = 1.0f;
    // Theta runs from 0 to 180 and is compared with the cone angles directly. Between them the
    // gain is interpolated: inner 60, outer 120, outer gain 0.2 and theta 90 give 1 - 0.8 * 30 /
    // 60 = 0.6. Equal angles are handled apart to avoid dividing by zero.
    if (theta >= inner && theta <= outer)
        c = inner == outer ? 1.0f : 1.0f + (source->coneOuterGain - 1.0f) * (theta - inner) / (outer - inner);
    else if (theta > outer)
        c = source->coneOuterGain;

    // The minimum is applied after the maximum and so wins if the two conflict. The listener's
    // gain comes last, so the result can lie outside the source's limits.
    float g = std::min(source->maxGain, gain * a * c);
    g = std::max(source->minGain, g);
    g *= context->listenerGain;

    const int channels = std::min(std::max(device->channelCount, 0), AL_MAX_CHANNELS);
    // Entries beyond the device's channels are cleared as well, so nothing from an earlier use of
    // out remains.
    for (float& v : out->gains) v = 0.0f;
    // Skips the speaker placement and the Doppler shift. The distance and cone factors are already
    // part of g and still apply.
    if (source->noPanning) {
        for (int i = 0; i < channels; ++i) out->gains[i] = g;
        out->pitchFactor = 1.0f;
        return;
    }

    // Doppler.
    const float D = source->dopplerFactor * context->dopplerFactor;
    if (D == 0.0f) {
        out->pitchFactor = 1.0f;
    } else {
        const float s = context->speedOfSound * context->dopplerVelocity;
        const float vmax = s / D;
        // Keeps the speeds short of the point where s - D * v reaches zero, which would make the
        // ratio below infinite or flip its sign.
        auto bound = [&](float v) {
            if (v >= vmax) return vmax - 1.0f;
            if (v <= -vmax) return 1.0f - vmax;
            return v;
        };
        const float vs = bound(Dot(toListener, vel));
        const float vl = bound(Dot(toListener, lvel));
        // Positive speeds point from source to listener, so an approaching source raises the
        // pitch: with s 340, D 1, a still listener and vs 34 the factor is 340 / 306, about 1.11.
        // A listener moving away from the source has a positive vl and lowers it.
        out->pitchFactor = (s - D * vl) / (s - D * vs);
    }

    // Speaker gains.
    float x = pos[0], z = pos[2];
    // Inside the reference distance the position is divided by the reference instead of the
    // distance, so the vector is shorter than 1 and the sound spreads over the speakers as the
    // source comes close.
    const float scale = std::max(d, ref);
    if (scale > 0.0f) {
        x /= scale;
        z /= scale;
    }
    const float re = -z, im = x;
    const float q = std::fabs(im) + std::fabs(re);
    // Maps the direction to one of 512 table steps: 0 ahead, 128 right, 256 behind, 384 left. Each
    // quarter uses the share of the sideways part, not a true angle; the two lines that follow
    // mirror it to the back and to the left.
    int p = q > 0.0f ? static_cast<int>(128.0f * std::fabs(im) / q + 0.5f) : 0;
    if (re < 0.0f) p = 256 - p;
    if (im < 0.0f) p = 512 - p;
    // A source just left of straight ahead gives 512 - 0 = 512, one past the table, and has to
    // wrap to 0.
    p = ((p % 512) + 512) % 512;
    // Height is left out of this length, so a source overhead is mostly ambient. At half the
    // reference distance straight ahead, directional is 0.5, and with 4 channels each gets 0.5 / 2
    // = 0.25 of ambient sound on top of its panned share.
    const float directional = std::sqrt(x * x + z * z);
    const float ambient = channels > 0 ? (1.0f - directional) / std::sqrt(static_cast<float>(channels)) : 0.0f;
    for (int i = 0; i < channels; ++i) {
        // The output position is mapped to a speaker number, which indexes the panning table. The
        // low-frequency speaker, numbers outside the table and calls without panning get the plain
        // gain.
        const int k = device->channelOrder[i];
        if (k == SPEAKER_LFE || !panning || k < 0 || k >= AL_MAX_CHANNELS)
            out->gains[i] = g;
        else
            out->gains[i] = (directional * device->panning[p][k] + ambient) * g;
    }
}
