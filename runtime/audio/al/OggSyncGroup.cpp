/*
 * Mixes several Ogg tracks in lockstep into one AL source, so that they stay aligned and only
 * their gains change while they play. The main thread posts a command, adds tracks and refreshes
 * gains under the group's lock. Step, on the group's own thread or from the audio tick, takes
 * these over, decodes each open track, adds it into a mix block and queues that block on the
 * source. Two blocks alternate, each uploaded when AL hands a played buffer back. Status,
 * position, errors and the failed flag travel back under the same lock, and destroying a group
 * ends its thread before anything is freed.
 */
#include "audio/al/OggSyncGroup.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/Audio_Sound.h"
#include "audio/Audio_System.h"
#include "audio/al/AL.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "platform/Clock.h"
#include "script/Debug_Overlay.h"

namespace {

int32_t SourceState(int32_t source) {
    int32_t st = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &st);
    return st;
}

// Runs Step about every 16 ms: a step that took 5 ms is followed by an 11 ms sleep, one of 16 ms
// or more by none. That is ample for the queue, since a full 16384-byte stereo buffer at 44100 Hz
// lasts about 93 ms. The loop ends when Step reports that it has finished the group.
int64_t SyncThreadEntry(Thread* record) {
    auto* g = static_cast<COggSyncGroup*>(record->userData);
    while (true) {
        const int64_t began = Clock_NowMicros();
        if (g->Step()) break;
        const int64_t took = (Clock_NowMicros() - began) / 1000;
        const int64_t wait = 16 - took;
        if (wait > 0) Thread_Sleep(static_cast<int>(wait));
    }
    return 0;
}

// State 0 also takes the track out of the activity test in Step, so a group whose tracks are all
// closed drains its queue and stops.
void CloseTrack(SSyncTrack* t) {
    t->channel.CloseDecoder();
    t->channel.state = 0;
}

}  // namespace

// ---- the group ----

COggSyncGroup::COggSyncGroup(int32_t slot, int32_t capacity, bool loop) : index(slot), looping(loop) {
    for (int32_t i = 0; i < capacity; ++i) {
        auto* t = new SSyncTrack();
        // Room for two halves: FillSyncBuffer decodes into one and flips currentHalf after each
        // successful fill.
        t->channel.block = static_cast<uint8_t*>(MemAlloc(2 * kOggHalfBytes));
        tracks.push_back(t);
    }
    for (uint8_t*& b : mixBlocks) b = static_cast<uint8_t*>(MemAlloc(kSyncBlockBytes));
    alGenBuffers(2, alBuffers);
    alGenSources(1, &source);
    alSourcef(source, AL_GAIN, 0.0f);
    alSourcei(source, AL_DISTANCE_MODEL, 0);
    alSourcei(source, AL_NO_PANNING, 1);
}

// The group's thread must have ended before this runs, as it uses the source, blocks and tracks
// freed here. The source is stopped and its buffers detached first because AL refuses to delete a
// buffer that is still attached to a source.
COggSyncGroup::~COggSyncGroup() {
    if (source != 0) {
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        alDeleteSources(1, &source);
    }
    alDeleteBuffers(2, alBuffers);
    for (uint8_t* b : mixBlocks) MemFree(b);
    for (SSyncTrack* t : tracks) delete t;
}

// The group's lock is taken inside Ogg_AppendError, so call this without holding it.
void COggSyncGroup::AppendError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Ogg_AppendError(lock, errorText, errorFlag, format, args);
    va_end(args);
}

// Publishes how far the group has been decoded, in frames, which is ahead of what is heard by the
// queued buffers. The furthest track leads, limited to the longest track's length: tracks at 3000
// and 5000 with totals of 3000 and 9000 give 5000.
void COggSyncGroup::UpdatePosition() {
    int64_t largest = 0, largestTotal = 0;
    for (int32_t i = 0; i < takenTracks; ++i) {
        largest = std::max(largest, tracks[static_cast<size_t>(i)]->position);
        largestTotal = std::max(largestTotal, tracks[static_cast<size_t>(i)]->trackTotal);
    }
    MutexLock l(lock);
    position = std::min(largest, largestTotal);
}

// Decodes up to 16384 bytes of one track and adds them to the current mix block, returning the
// bytes added. The block must have been zeroed before the first track of a round, since each call
// adds to what is there. Zero means that nothing was mixed, after a decode error or at the end of
// the stream, and both callers then close the track.
int COggSyncGroup::FillSyncBuffer(SSyncTrack* t) {
    SOggChannel& c = t->channel;
    uint8_t* half = c.block + c.currentHalf * kOggHalfBytes;
    int filled = 0;
    int emptyWraps = 0;
    while (filled < kOggHalfBytes) {
        const long r = Ogg_Decode(this, &c.decoder, half + filled, kOggHalfBytes - filled);
        // An error drops whatever this call had already decoded, because nothing has reached the
        // mix block yet.
        if (r < 0) return 0;
        if (r == 0) {
            // The end of the stream: a looping track starts over; a track that
            // yields nothing after a wrap ends the fill instead of spinning.
            if (!looping || t->trackTotal <= 0 || ++emptyWraps > 1) break;
            // At the end the decoder stands at the total, so the remainder is 0 and decoding goes
            // on from the start within the same buffer.
            if (!Ogg_Seek(this, &c.decoder, ov_pcm_tell(&c.decoder) % t->trackTotal, "ov_pcm_seek")) break;
            continue;
        }
        // Only wraps in a row without data count, so a very short track may loop many times inside
        // one buffer.
        emptyWraps = 0;
        filled += static_cast<int>(r);
    }
    if (filled == 0) return 0;
    // The gain slides from the last buffer's value to the current one to avoid a step. From 0 to 1
    // over 8192 values, value 4096 is scaled by 0.5; the next buffer starts at exactly 1.
    const float current = t->gain;
    const float previous = t->previousGain;
    const int n = filled / 2;
    const auto* in = reinterpret_cast<const int16_t*>(half);
    auto* out = reinterpret_cast<int16_t*>(mixBlocks[mixIndex]);
    for (int i = 0; i < n; ++i) {
        const double g = previous + (current - previous) * static_cast<double>(i) / n;
        // The sum is formed in double and clamped before the cast, so loud tracks saturate instead
        // of wrapping around: 30000 plus 10000 gives 32767.
        const double sum = std::trunc(g * in[i] + out[i]);
        out[i] = static_cast<int16_t>(std::clamp(sum, -32767.0, 32767.0));
    }
    t->previousGain = current;
    // A frame is one 16-bit value per channel, so a full stereo buffer advances the position by
    // 16384 / 4 = 4096 frames.
    const int frameBytes = std::max(1, c.infoChannels) * 2;
    t->position += filled / frameBytes;
    // Follows the wrap the decoder made above: with a total of 44100, position 44000 plus 4096
    // frames becomes 3996, which is where the decoder now stands.
    if (looping && t->trackTotal > 0) t->position %= t->trackTotal;
    c.currentHalf ^= 1;
    return filled;
}

// Adds one buffer of every open track to the block at mixIndex, which the caller has zeroed, then
// publishes the new position. A track added during playback has no open decoder yet and is skipped
// until the next StartPlaying.
void COggSyncGroup::FillAllTracks() {
    for (int32_t i = 0; i < takenTracks; ++i) {
        SSyncTrack* t = tracks[static_cast<size_t>(i)];
        SOggChannel& c = t->channel;
        if (!c.active || !c.decoderOpen) continue;
        ++c.buffersPlayed;
        // The position counter decides: a decoder standing elsewhere is moved to it before
        // decoding, which keeps the tracks aligned. A position at or past the total is not sought.
        if (ov_pcm_tell(&c.decoder) != t->position && t->position < t->trackTotal) ov_pcm_seek(&c.decoder, t->position);
        if (FillSyncBuffer(t) == 0) {
            c.state = 5;
            CloseTrack(t);
            MutexLock l(lock);
            c.active = false;
        }
    }
    UpdatePosition();
}

// Takes played buffers off the source without refilling them. After alSourceStop every queued
// buffer counts as processed, so the queue is then emptied.
void COggSyncGroup::UnqueueProcessed() {
    int32_t processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (int32_t i = 0; i < processed; ++i) {
        int32_t b = 0;
        alSourceUnqueueBuffers(source, 1, &b);
    }
}

// Restarts every taken track from its first frame. Block 0 is mixed while the tracks are opened
// and block 1 by FillAllTracks, so playback begins with two full buffers queued. A track without a
// sound, or one that cannot be opened, fails the whole group.
void COggSyncGroup::StartPlaying() {
    for (uint8_t* b : mixBlocks) std::memset(b, 0, kSyncBlockBytes);
    mixIndex = 0;
    for (int32_t i = 0; i < takenTracks; ++i) tracks[static_cast<size_t>(i)]->position = 0;
    {
        MutexLock l(lock);
        position = 0;
    }
    for (int32_t i = 0; i < takenTracks; ++i) {
        SSyncTrack* t = tracks[static_cast<size_t>(i)];
        SOggChannel& c = t->channel;
        // With both gains equal the first buffer has no ramp and starts at the track's present
        // gain.
        t->previousGain = t->gain;
        // A stream a stop left open is closed before it opens again.
        CloseTrack(t);
        if (c.sound == nullptr || !Ogg_OpenChannel(&c)) {
            AppendError("failed to open stream file!");
            MutexLock l(lock);
            failed = true;
            return;
        }
        {
            MutexLock l(lock);
            c.active = true;
        }
        c.state = looping ? 4 : 3;
        c.buffersPlayed = 0;
        {
            // Under the lock: the sync debug display reads it on the main thread.
            MutexLock l(lock);
            t->trackTotal = ov_pcm_total(&c.decoder, -1);
        }
        c.currentHalf = 0;
        if (FillSyncBuffer(t) == 0) {
            CloseTrack(t);
            MutexLock l(lock);
            c.active = false;
        }
    }
    // The first track sets rate and format for the mix. Samples are added value by value without
    // conversion, so the other tracks need the same rate and channel count to sound right.
    const SOggChannel& first = tracks[0]->channel;
    {
        MutexLock l(lock);
        rate = first.infoRate;
        format = first.infoChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    }
    UpdatePosition();
    // The source must let go of both buffers before they are filled, as AL rejects alBufferData on
    // a buffer that is still queued.
    alSourceStop(source);
    UnqueueProcessed();
    // Nothing of an earlier run is left: the source plays from the first frame.
    alSourcei(source, AL_BUFFER, 0);
    alBufferData(alBuffers[0], format, mixBlocks[0], kSyncBlockBytes, rate);
    mixIndex = 1;
    FillAllTracks();
    alBufferData(alBuffers[1], format, mixBlocks[1], kSyncBlockBytes, rate);
    alSourceQueueBuffers(source, 2, alBuffers);
    alSourcef(source, AL_SAMPLE_OFFSET, 0.0f);
    alSourcef(source, AL_GAIN, 1.0f);
    alSourcePlay(source);
    // Buffer 0 finishes first, so block 0 is the next to be mixed again. AL has copied its data by
    // now, so the block can be reused.
    mixIndex = 0;
    MutexLock l(lock);
    status = SYNC_PLAYING;
}

// One round of the group's work: take over what the main thread posted, carry out the command,
// then refill played buffers. True means that the group is finished and must not be stepped again.
bool COggSyncGroup::Step() {
    int32_t cmd = 0;
    bool leave = false;
    {
        // Everything shared is copied in one go, so the rest of the round works on a fixed track
        // count and fixed gains without holding the lock while decoding. Clearing the command
        // makes it act once.
        MutexLock l(lock);
        cmd = command;
        command = 0;
        leave = quit || failed;
        takenTracks = trackCount;
        for (int32_t i = 0; i < takenTracks; ++i) {
            SOggChannel& c = tracks[static_cast<size_t>(i)]->channel;
            if (c.pendingSound != nullptr) {
                c.sound = c.pendingSound;
                c.pendingSound = nullptr;
            }
            tracks[static_cast<size_t>(i)]->gain = tracks[static_cast<size_t>(i)]->sharedGain;
        }
    }
    if (leave) {
        Finish();
        return true;
    }
    const int32_t state = SourceState(source);
    int32_t st = 0;
    {
        MutexLock l(lock);
        st = status;
    }
    // The decoders stay open after a stop; StartPlaying closes and reopens them.
    if (cmd == SYNC_CMD_STOP) {
        alSourceStop(source);
        UnqueueProcessed();
        for (int32_t i = 0; i < takenTracks; ++i) tracks[static_cast<size_t>(i)]->position = 0;
        MutexLock l(lock);
        position = 0;
        status = st = SYNC_STOPPED;
    } else if (cmd == SYNC_CMD_PAUSE) {
        if (state == AL_PLAYING) alSourcePause(source);
        MutexLock l(lock);
        status = st = SYNC_PAUSED;
    } else if (cmd == SYNC_CMD_RESUME) {
        if (state == AL_PAUSED) alSourcePlay(source);
        MutexLock l(lock);
        // A start is dropped while the source is playing, but a paused group starts again from the
        // beginning.
        status = st = SYNC_PLAYING;
    } else if (cmd == SYNC_CMD_START && state != AL_PLAYING && takenTracks > 0) {
        StartPlaying();
        MutexLock l(lock);
        // The failed flag ends the group on the next step; meanwhile the audio tick may see it and
        // destroy the group.
        if (failed) return false;
        st = status;
    }
    // While any track is still open, each played buffer is mixed anew and queued again. Once all
    // are closed, the buffers left in the queue play out, and the status turns to stopped only
    // when the queue is empty.
    if (st == SYNC_PLAYING) {
        bool anyActive = false;
        for (int32_t i = 0; i < takenTracks; ++i) {
            const int32_t s = tracks[static_cast<size_t>(i)]->channel.state;
            if (s >= 1 && s <= 4) anyActive = true;
        }
        if (anyActive) {
            int32_t processed = 0;
            alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
            for (int32_t i = 0; i < processed; ++i) {
                int32_t b = 0;
                alSourceUnqueueBuffers(source, 1, &b);
                if (b == 0) continue;
                // Tracks are added into the block, so the sound of its last use has to be cleared
                // first.
                std::memset(mixBlocks[mixIndex], 0, kSyncBlockBytes);
                FillAllTracks();
                alBufferData(b, format, mixBlocks[mixIndex], kSyncBlockBytes, rate);
                alSourceQueueBuffers(source, 1, &b);
                mixIndex ^= 1;
            }
            // AL stops a source that runs out of buffers, so it is started again after the refill.
            // The first restart in a stretch of playing is not counted: three restarts add two to
            // underruns.
            if (SourceState(source) != AL_PLAYING) {
                alSourcePlay(source);
                if (restartedInStretch) ++underruns;
                restartedInStretch = true;
            }
        } else {
            UnqueueProcessed();
            int32_t queued = 0;
            alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
            if (queued == 0) {
                MutexLock l(lock);
                status = SYNC_STOPPED;
            }
        }
    } else {
        restartedInStretch = false;
    }
    return false;
}

// Called from Step, or by DestroySyncGroup when the group has no thread. The finished flag makes a
// second call harmless, as when a polled group has failed and ended in Step before it is
// destroyed.
void COggSyncGroup::Finish() {
    if (finished) return;
    const int32_t state = SourceState(source);
    if (state == AL_PLAYING || state == AL_PAUSED) alSourceStop(source);
    alSourceStop(source);
    UnqueueProcessed();
    for (int32_t i = 0; i < takenTracks; ++i) {
        SSyncTrack* t = tracks[static_cast<size_t>(i)];
        if (t->channel.state != 0 || t->channel.decoderOpen) CloseTrack(t);
        MutexLock l(lock);
        t->channel.active = false;
    }
    finished = true;
    running = false;
}

// ---- the manager's part ----

int32_t COggAudio::SyncGroupCapacity() const {
    // Integer division: 30 channels over 4 threads allow 7 tracks per group.
    return m_threadCount > 0 ? m_channels / m_threadCount : 0;
}

COggSyncGroup* COggAudio::SyncGroup(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= m_groups.size()) return nullptr;
    return m_groups[static_cast<size_t>(index)];
}

// The first empty slot is reused, so with slots 0 and 2 taken the new group gets index 1. If the
// thread cannot start, the group still works: threadStarted stays false and UpdateSyncGroups steps
// it instead.
int32_t COggAudio::CreateSyncGroup(bool looping) {
    size_t slot = 0;
    while (slot < m_groups.size() && m_groups[slot] != nullptr) ++slot;
    if (slot == m_groups.size()) m_groups.push_back(nullptr);
    auto* g = new COggSyncGroup(static_cast<int32_t>(slot), SyncGroupCapacity(), looping);
    m_groups[slot] = g;
    g->lastPollTime = Clock_NowMicros();
    if (!m_polling) {
        g->running = true;
        g->threadStarted = g->thread.Start(SyncThreadEntry, g, "Ogg Sync Thread", 0);
        if (!g->threadStarted) {
            g->running = false;
            DebugConsole->Output("Error %d creating ogg thread\n", static_cast<int>(g->thread.lastError));
        }
    } else {
        g->running = true;
    }
    return static_cast<int32_t>(slot);
}

// The order matters: quit is set under the lock, the thread is waited for with the lock released
// so that Step can take it, and only then is the group deleted. The slot is nulled rather than
// erased, which keeps the indices of the other groups valid.
void COggAudio::DestroySyncGroup(int32_t index) {
    COggSyncGroup* g = SyncGroup(index);
    if (g == nullptr) return;
    {
        MutexLock l(g->lock);
        g->quit = true;
    }
    if (g->threadStarted) g->thread.WaitForExit();
    else g->Finish();
    {
        MutexLock l(g->lock);
        // Prints errors raised since the last audio tick, which would otherwise vanish with the
        // group.
        if (g->errorFlag) DebugConsole->Output("%s", g->errorText);
    }
    delete g;
    m_groups[static_cast<size_t>(index)] = nullptr;
    if (m_debugGroup == index) m_debugGroup = -1;
}

void COggAudio::DestroyAllSyncGroups() {
    for (size_t i = 0; i < m_groups.size(); ++i) DestroySyncGroup(static_cast<int32_t>(i));
    m_groups.clear();
}

// The sound is left in pendingSound for Step to move across, so the channel's sound field is
// written only by the stepping side. A null sound is accepted with gain 1, but starting the group
// then fails it.
int32_t COggAudio::AddSyncTrack(cAudio_Sound* sound, int32_t index) {
    COggSyncGroup* g = SyncGroup(index);
    if (g == nullptr) return 0;
    MutexLock l(g->lock);
    if (g->trackCount >= static_cast<int32_t>(g->tracks.size())) {
        DebugConsole->Output("Warning: Audio sync groups cannot contain more than %d tracks.\n",
                             static_cast<int>(g->tracks.size()));
        return -1;
    }
    g->tracks[static_cast<size_t>(g->trackCount)]->sharedGain = sound != nullptr ? sound->gain.Get() : 1.0f;
    SOggChannel& c = g->tracks[static_cast<size_t>(g->trackCount)]->channel;
    c.active = true;
    c.listenerMask = 1;
    c.startMs = 0;
    c.pendingSound = sound;
    return g->trackCount++;
}

namespace {
// There is one command slot, not a queue: a pause followed by a resume before the next step leaves
// only the resume. A start is ignored while the group has no tracks. The status changes only once
// Step has run.
void PostCommand(COggSyncGroup* g, int32_t cmd) {
    if (g == nullptr) return;
    MutexLock l(g->lock);
    if (cmd == SYNC_CMD_START && g->trackCount < 1) return;
    g->command = cmd;
}
}  // namespace

void COggAudio::StartSyncGroup(int32_t index) { PostCommand(SyncGroup(index), SYNC_CMD_START); }
void COggAudio::StopSyncGroup(int32_t index) { PostCommand(SyncGroup(index), SYNC_CMD_STOP); }
void COggAudio::PauseSyncGroup(int32_t index) { PostCommand(SyncGroup(index), SYNC_CMD_PAUSE); }
void COggAudio::ResumeSyncGroup(int32_t index) { PostCommand(SyncGroup(index), SYNC_CMD_RESUME); }

bool COggAudio::SyncGroupIsPaused(int32_t index) {
    COggSyncGroup* g = SyncGroup(index);
    if (g == nullptr) return false;
    MutexLock l(g->lock);
    return g->status == SYNC_PAUSED;
}

// A paused group counts as playing too; SyncGroupIsPaused tells the two apart.
bool COggAudio::SyncGroupIsPlaying(int32_t index) {
    COggSyncGroup* g = SyncGroup(index);
    if (g == nullptr) return false;
    MutexLock l(g->lock);
    return g->status == SYNC_PLAYING || g->status == SYNC_PAUSED;
}

// Works back from the decoded position to the one being heard: the buffers not yet played are
// subtracted and the offset inside the queue is added. In stereo a buffer holds 8192 / 2 = 4096
// frames, so at position 8192 with two buffers waiting and offset 100 the result is frame 100,
// divided by the rate.
double COggAudio::SyncGroupPosition(int32_t index) {
    COggSyncGroup* g = SyncGroup(index);
    if (g == nullptr) return -1.0;
    MutexLock l(g->lock);
    const int32_t channels = g->format == AL_FORMAT_MONO16 ? 1 : g->format == AL_FORMAT_STEREO16 ? 2 : 0;
    if (g->rate <= 0 || channels == 0) return -1.0;
    int32_t offset = 0, queued = 0, processed = 0;
    alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
    alGetSourcei(g->source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(g->source, AL_BUFFERS_PROCESSED, &processed);
    const int32_t q = queued - processed;
    const int64_t samples = g->position + offset - (q >= 1 ? static_cast<int64_t>(q) * (8192 / channels) : 0);
    return static_cast<double>(samples) / g->rate;
}

// Gains are refreshed before a polled group is stepped, so that the step already mixes with them.
// Polled groups run at most once per 15 ms, given here in microseconds.
void COggAudio::UpdateSyncGroups() {
    const int64_t now = Clock_NowMicros();
    for (size_t i = 0; i < m_groups.size(); ++i) {
        COggSyncGroup* g = m_groups[i];
        if (g == nullptr) continue;
        {
            // The tracks' gains as the main thread's ramps have them.
            MutexLock l(g->lock);
            for (int32_t t = 0; t < g->trackCount && static_cast<size_t>(t) < g->tracks.size(); ++t) {
                SSyncTrack* track = g->tracks[static_cast<size_t>(t)];
                const cAudio_Sound* sound =
                    track->channel.sound != nullptr ? track->channel.sound : track->channel.pendingSound;
                if (sound != nullptr) track->sharedGain = sound->gain.Get();
            }
        }
        // A group without a thread of its own is run here.
        if (!g->threadStarted && !g->finished && now - g->lastPollTime > 15000) {
            g->lastPollTime = now;
            if (g->Step()) g->running = false;
        }
        bool failed = false;
        {
            MutexLock l(g->lock);
            if (g->errorFlag) {
                DebugConsole->Output("Error (thread index %d): %s", g->index, g->errorText);
                g->errorText[0] = 0;
                g->errorFlag = false;
            }
            failed = g->failed;
        }
        // Done after the lock is released, because destroying the group takes that lock and then
        // deletes it. The table keeps its length, so the loop can go on.
        if (failed) DestroySyncGroup(static_cast<int32_t>(i));
    }
}

// ---- the sync debug display ----

void COggAudio::DrawSyncDebug() {
    // Needs a debug group and the overlay's drawing helpers; otherwise nothing is drawn. An index
    // without a group shows only the table's length, which includes empty slots.
    const DebugOverlayDrawing& d = g_debugOverlayDrawing;
    if (m_debugGroup == -1 || d.drawTextOutlined == nullptr || d.fillRect == nullptr || d.lineHeight == nullptr)
        return;
    constexpr uint32_t kOutline = 0xFF000000u, kWhite = 0xFFFFFFFFu;
    const int32_t used = SyncGroupTableLength();
    COggSyncGroup* g = SyncGroup(m_debugGroup);
    if (g == nullptr) {
        d.drawTextOutlined(10.0f, 100.0f, kOutline, kWhite, "Audio Sync Count %d", static_cast<int>(used));
        return;
    }
    // What the group's thread shares, taken under its lock.
    struct Track {
        cAudio_Sound* sound;
        int64_t total;
    };
    // Copied so that drawing and Ogg_FetchInfo run without the lock and do not hold up the mixing
    // thread.
    std::vector<Track> shown;
    int64_t position = 0;
    int32_t channels = 1;
    {
        MutexLock l(g->lock);
        for (int32_t i = 0; i < g->trackCount && static_cast<size_t>(i) < g->tracks.size(); ++i) {
            const SOggChannel& c = g->tracks[static_cast<size_t>(i)]->channel;
            shown.push_back({c.sound != nullptr ? c.sound : c.pendingSound, g->tracks[static_cast<size_t>(i)]->trackTotal});
        }
        position = g->position;
        channels = g->format == AL_FORMAT_STEREO16 ? 2 : 1;
    }
    const float L = d.lineHeight();
    d.drawTextOutlined(10.0f, 100.0f, kOutline, kWhite, "Audio Sync Count %d Debug %d, %d channels, %d fails",
                       static_cast<int>(used), static_cast<int>(m_debugGroup), static_cast<int>(shown.size()),
                       static_cast<int>(g->underruns.load()));
    int32_t queued = 0, offset = 0;
    const int32_t state = SourceState(g->source);
    alGetSourcei(g->source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
    const float y = 100.0f + 2.0f * L;
    for (int32_t b = 0; b < queued; ++b) {
        const float x = 10.0f + 105.0f * static_cast<float>(b);
        d.fillRect(x, y, 100.0f, L, kWhite);
        // The marker on the first buffer turns the frame offset into bytes, 2 per channel, and
        // scales a block to the bar's 100 pixels, so half a block lands at 50.
        if (b == 0)
            d.fillRect(x + static_cast<float>(static_cast<double>(offset) * 200.0 * channels / kSyncBlockBytes), y, 1.0f,
                       L, 0xFF0000FFu);
    }
    d.drawTextOutlined(10.0f, y, kOutline, kWhite, "%d buffers queued", static_cast<int>(queued));
    float line = y + 2.0f * L;
    for (size_t i = 0; i < shown.size(); ++i, line += L) {
        cAudio_Sound* sound = shown[i].sound;
        // A sound whose rate is not known yet gets its stream information read here, so that the
        // line below can show it.
        if (sound != nullptr && sound->sampleRate <= 0) Ogg_FetchInfo(sound);
        // The colour shows the source's state, which all tracks share; while it plays, tracks with
        // a gain above 0.01 stand out from the silent ones.
        uint32_t colour;
        if (state == AL_INITIAL) colour = 0xFF00FFFFu;
        else if (state == AL_PAUSED) colour = 0xFFFF0000u;
        else if (state == AL_STOPPED) colour = 0xFFFF00FFu;
        else colour = sound != nullptr && sound->gain.Get() > 0.01f ? 0xFF00FF00u : 0xFF0000FFu;
        const long long total = state == AL_INITIAL || sound == nullptr ? 0 : static_cast<long long>(sound->lengthSamples);
        d.drawTextOutlined(10.0f, line, kOutline, colour, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)",
                           static_cast<int>(i),
                           sound != nullptr && sound->fileName != nullptr ? sound->fileName : "NULL", total,
                           sound != nullptr ? static_cast<int>(sound->channels) : 0,
                           sound != nullptr ? static_cast<int>(sound->sampleRate) : 0,
                           static_cast<long long>(shown[i].total), static_cast<long long>(position));
    }
}
