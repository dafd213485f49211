/*
 * Plays Ogg Vorbis sounds through AL sources, streamed from disk or decoded from compressed bytes
 * in memory. The main thread posts command bits and pending values into a channel under its
 * thread's lock; COggThread::Step takes them, opens the decoder and keeps the channel's two AL
 * buffers filled, on a worker thread or, if that cannot be started, from COggAudio::Update. A
 * channel's state goes 0 idle, 1 opening, 2 open, 3 playing, 4 playing looped, 5 draining the last
 * buffers, and back to 0 in Stop. Once a channel is inactive, COggAudio::Update resets its voice.
 * Init has to run first, since no slot maps to a thread before it.
 */
#include "audio/al/OggAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/Audio_Sound.h"
#include "audio/Audio_System.h"
#include "audio/Audio_Voice.h"
#include "audio/al/AL.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "platform/Clock.h"
#include "platform/Files.h"

namespace {

// Two halves, because FillBuffer alternates between them: filling one leaves the samples of the
// previous fill untouched.
constexpr int kBlockBytes = 2 * kOggHalfBytes;
// Play, loop and seek combine as bits, but Step compares stop with the whole command, so a stop
// must never have other bits added to it.
constexpr uint32_t kCmdPlay = 1, kCmdLoop = 2, kCmdStop = kOggCommandStop, kCmdSeek = kOggCommandSeek;

// The memory data of a channel: the sound's compressed bytes.
const uint8_t* MemData(const SOggChannel* c) { return c->sound != nullptr ? c->sound->compressedData : nullptr; }
// Without a sound the size is 0, so the read callback reports end of data.
int64_t MemSize(const SOggChannel* c) { return c->sound != nullptr ? c->sound->compressedSize : 0; }

// Positional: ov_callbacks expects read, seek, close, tell in this order.
const ov_callbacks kMemCallbacks = {OggMem_Read, OggMem_Seek, OggMem_Close, OggMem_Tell};

// Opens the decoder on a file and moves the channel to state 2. Errors are reported only when a
// thread is given, because its error text is where they go.
bool Ogg_OpenFile(const char* path, SOggChannel* c, COggThread* t) {
    FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr) {
        if (t != nullptr) t->AppendError("Could not open Ogg file %s\n", path != nullptr ? path : "");
        return false;
    }
    // On success the decoder owns the FILE and ov_clear closes it; on failure it stays with the
    // caller, hence the fclose below.
    const int r = ov_open(f, &c->decoder, nullptr, 0);
    if (r != 0) {
        if (t != nullptr) t->AppendError("ov_open returned %d -> %s\n", r, OggErrorName(r));
        std::fclose(f);
        return false;
    }
    c->decoderOpen = true;
    c->state = 2;
    return true;
}

// The channel itself is the data source handed to the callbacks, so it must stay at the same
// address while the decoder is open. The read position is rewound first because opening reads the
// headers from the start.
bool Ogg_OpenMemory(SOggChannel* c, COggThread* t) {
    c->readPosition = 0;
    const int r = ov_open_callbacks(c, &c->decoder, nullptr, 0, kMemCallbacks);
    if (r != 0) {
        if (t != nullptr) t->AppendError("ov_open_callbacks returned %d -> %s\n", r, OggErrorName(r));
        return false;
    }
    c->decoderOpen = true;
    c->state = 2;
    return true;
}

bool OpenFor(SOggChannel* c, COggThread* t) {
    if (c->sound == nullptr) return false;
    if (c->sound->streamed) return Ogg_OpenFile(c->sound->filePath, c, t);
    return Ogg_OpenMemory(c, t);
}

// Copies the format out of the decoder. The loop setters turn seconds into frames with infoRate,
// so this has to run before them.
void ReadInfo(SOggChannel* c) {
    vorbis_info* vi = ov_info(&c->decoder, -1);
    if (vi != nullptr) {
        c->info = *vi;
        c->infoChannels = vi->channels;
        c->infoRate = static_cast<int32_t>(vi->rate);
    }
}

// Unqueues every buffer of the source and forgets the markers (lock held).
void UnqueueAll(SOggChannel* c) {
    // The source must be stopped first: AL lets only processed buffers be unqueued, and stopping
    // marks the whole queue processed.
    int32_t queued = 0;
    alGetSourcei(c->source, AL_BUFFERS_QUEUED, &queued);
    for (int i = 0; i < queued; ++i) {
        int32_t b = 0;
        alSourceUnqueueBuffers(c->source, 1, &b);
    }
    c->markers.clear();
}

// Paces Step to about one pass per 16 ms: a pass of 5 ms sleeps 11, one of 20 ms goes straight on.
// It ends when Step reports that it has quit.
int64_t OggThreadEntry(Thread* record) {
    auto* t = static_cast<COggThread*>(record->userData);
    while (true) {
        const int64_t began = Clock_NowMicros();
        if (t->Step()) break;
        const int64_t took = (Clock_NowMicros() - began) / 1000;
        const int64_t wait = 16 - took;
        if (wait > 0) Thread_Sleep(static_cast<int>(wait));
    }
    return 0;
}

}  // namespace

// Passes no thread, so a failure to open shows only in the return value.
bool Ogg_OpenChannel(SOggChannel* c) {
    if (!OpenFor(c, nullptr)) return false;
    ReadInfo(c);
    return true;
}

// ---- memory callbacks ----

size_t OggMem_Read(void* dest, size_t size, size_t count, void* channel) {
    auto* c = static_cast<SOggChannel*>(channel);
    const uint8_t* data = MemData(c);
    const int64_t left = MemSize(c) - c->readPosition;
    if (data == nullptr || left <= 0 || size == 0) return 0;
    // Clamped to what is left: a request for 8500 bytes with 300 remaining copies 300, and the
    // next read returns 0.
    const size_t n = std::min<size_t>(size * count, static_cast<size_t>(left));
    std::memcpy(dest, data + c->readPosition, n);
    c->readPosition += static_cast<int64_t>(n);
    return n;
}

// Seeking exactly to the end is allowed, which the decoder uses to learn the stream's size. A
// target past the end fails but still parks the position at the end.
int OggMem_Seek(void* channel, ogg_int64_t offset, int whence) {
    auto* c = static_cast<SOggChannel*>(channel);
    const int64_t size = MemSize(c);
    int64_t p = 0;
    if (whence == SEEK_SET) p = offset;
    else if (whence == SEEK_CUR) p = c->readPosition + offset;
    else if (whence == SEEK_END) p = size + offset;
    else return -1;
    if (p > size) {
        c->readPosition = size;
        return -1;
    }
    // A position before the start is refused and leaves the position as it was.
    if (p < 0) return -1;
    c->readPosition = p;
    return 0;
}

long OggMem_Tell(void* channel) { return static_cast<long>(static_cast<SOggChannel*>(channel)->readPosition); }
int OggMem_Close(void*) { return 0; }

const char* OggErrorName(int code) {
    switch (code) {
        case -1: return "The call returned a 'false' status.";
        case -3:
            return "There was an interruption in the data (one of: garbage between pages, loss of sync followed by "
                   "recapture, or a corrupt page)";
        case -128: return "A read from media returned an error.";
        case -129: return "Internal logic fault; indicates a bug or heap/stack corruption.";
        case -130: return "The bitstream makes use of a feature not implemented in this library version.";
        case -131: return "Invalid argument value.";
        case -132: return "Bitstream/page/packet is not Vorbis data.";
        case -133: return "Invalid Vorbis bitstream header.";
        case -134: return "Vorbis version mismatch.";
        case -135: return "Packet data submitted to vorbis_synthesis is not audio data.";
        case -136: return "Invalid packet submitted to vorbis_synthesis.";
        case -137: return "Invalid stream section supplied to libvorbis/libvorbisfile, or the requested link is corrupt.";
        case -138: return "Bitstream is not seekable.";
        default: return "Unknown return/error code.";
    }
}

// ---- channel ----

SOggChannel::~SOggChannel() {
    // Only the decoder's own flag guards this, so a temporary channel that never ran Setup still
    // closes its stream when it goes out of scope.
    CloseDecoder();
    if (buffers[0] != 0 || buffers[1] != 0) alDeleteBuffers(2, buffers);
    MemFree(block);
}

bool SOggChannel::Setup(int32_t src, int32_t s) {
    source = src;
    slot = s;
    Audio_CheckALError("SOggChannel before alGenBuffers");
    alGenBuffers(2, buffers);
    if (Audio_CheckALError("SOggChannel alGenBuffers") != 0) return false;
    block = static_cast<uint8_t*>(MemAlloc(kBlockBytes));
    return true;
}

// May be called repeatedly: the flag keeps ov_clear from running on a decoder that is not open.
void SOggChannel::CloseDecoder() {
    if (decoderOpen) ov_clear(&decoder);
    decoderOpen = false;
}

// Converts seconds to a frame and keeps it in 0 to end - 1, so the loop holds at least one frame.
// At 44100 Hz, 1.5 s is frame 66150; with a loop end of 50000 it becomes 49999.
void SOggChannel::SetLoopStart(double s) {
    const int64_t e = loopEnd > 0 ? loopEnd : total;
    const int64_t last = e <= 1 ? 0 : e - 1;
    const int64_t v = static_cast<int64_t>(std::floor(s * infoRate));
    loopStart = std::min(std::max<int64_t>(0, v), last);
}

// Zero or a negative time means the end of the stream. Otherwise the end is kept at least one
// frame after the loop start: with 100000 frames, a start of 44100 and 0.5 s at 44100 Hz, 22050 is
// raised to 44101.
void SOggChannel::SetLoopEnd(double s) {
    int64_t e = static_cast<int64_t>(std::floor(s * infoRate));
    if (e <= 0) e = total;
    loopEnd = std::min(total, std::max(std::min(total, loopStart + 1), e));
}

// Decodes up to one half block into the AL buffer, wrapping at the loop end as often as needed,
// and returns the bytes filled. 0 means end of stream or a decode error, and callers take it as
// the end of playback. The caller must not hold the lock, since it is taken here.
int SOggChannel::FillBuffer(COggThread* t, int32_t buffer, bool loop) {
    uint8_t* half = block + currentHalf * kOggHalfBytes;
    const int f = std::max(1, infoChannels) * 2;
    int64_t c = nextPosition;
    int64_t ls = 0, L = 0;
    {
        // The main thread can move the loop points at any time; one copy keeps them consistent for
        // this whole fill, and decoding then runs without the lock.
        MutexLock l(t->lock);
        ls = loopStart;
        L = loopEnd > 0 ? loopEnd : total;
    }
    // Pairs of frame offset in the buffer and stream position, so a play offset can be mapped back
    // to the stream across loop wraps.
    std::vector<OggMark> marks{{0, c}};
    int filled = 0;
    // Seeks back to the loop start and marks the stream position the next
    // frame of the buffer plays from; false (reported) when the seek fails.
    auto wrapToLoopStart = [&](const char* call, int64_t* position) {
        if (!Ogg_Seek(t, &decoder, ls, call)) return false;
        *position = ov_pcm_tell(&decoder);
        marks.push_back({filled / f, *position});
        return true;
    };
    bool abandoned = false;
    int emptyWraps = 0;
    while (filled < kOggHalfBytes) {
        int request = kOggHalfBytes - filled;
        // A lead-in before the loop start plays through once. A position already at or past the
        // loop end plays on to the end of the stream instead of wrapping.
        const bool inLoop = ls <= c && c < L;
        if (loop && inLoop) {
            // Stops the request at the loop end so no frame beyond it is heard: mono at frame 900
            // with the end at 1000 asks for at most 100 frames, 200 bytes.
            const int64_t frames = std::min<int64_t>((kOggHalfBytes - filled) / f, L - c);
            request = static_cast<int>(frames) * f;
        }
        // Happens when the space left is smaller than one frame.
        if (request <= 0) break;
        const long r = Ogg_Decode(t, &decoder, half + filled, request);
        // A decode error drops what this fill had gathered, so the function returns 0.
        if (r < 0) {
            abandoned = true;
            break;
        }
        if (r == 0) {
            // A loop whose body yields nothing would spin: two empty wraps end the fill.
            if (loop && inLoop && ++emptyWraps < 2) {
                if (!wrapToLoopStart("ov_raw_seek", &c)) break;
                continue;
            }
            break;
        }
        emptyWraps = 0;
        filled += static_cast<int>(r);
        int64_t p = ov_pcm_tell(&decoder);
        // Reaching the loop end inside a fill seeks back at once and keeps filling, which leaves
        // no gap at the seam.
        if (loop && p >= L && c < L && !wrapToLoopStart("ov_pcm_seek", &p)) break;
        c = p;
    }
    if (abandoned) filled = 0;
    if (filled > 0) {
        // Samples, next position and markers change together under the lock, so a reader holding
        // it never sees a marker list that disagrees with the position. An empty fill adds no
        // marker entry.
        MutexLock l(t->lock);
        alBufferData(buffer, infoChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, half, filled, infoRate);
        nextPosition = ov_pcm_tell(&decoder);
        markers.push_back(std::move(marks));
    }
    currentHalf ^= 1;
    return filled;
}

// Begins playback on a decoder that is already open: sets the start position and loop points,
// fills both buffers, queues them and plays. Entered without the lock held.
void SOggChannel::Start(COggThread* t) {
    ReadInfo(this);
    buffersPlayed = 0;
    alSourcei(source, AL_BUFFER, 0);
    if (uint32_t e = alGetError()) t->AppendError("AL Error %x detaching buffer", e);
    // Looping is done by seeking in FillBuffer. An AL source that loops never reports its queued
    // buffers as processed, so Update would get nothing to refill.
    alSourcei(source, AL_LOOPING, 0);
    if (uint32_t e = alGetError()) t->AppendError("AL Error %x set looping to false", e);
    // A start at or past the end seeks to the end of the data; the first fill is then empty and
    // the channel stops at once.
    if (startMs > 0) {
        const int64_t totalMs = ov_time_total(&decoder, -1);
        if (startMs > totalMs) startMs = totalMs;
        if (startMs < totalMs) ov_time_seek(&decoder, startMs);
        else ov_raw_seek(&decoder, ov_raw_total(&decoder, -1));
    }
    nextPosition = ov_pcm_tell(&decoder);
    {
        MutexLock l(t->lock);
        total = ov_pcm_total(&decoder, -1);
        // The old stream's points are cleared first so they cannot clamp the new ones. The end is
        // set before the start because SetLoopStart clamps against it.
        loopStart = 0;
        loopEnd = 0;
        SetLoopEnd(takenLoopEnd);
        SetLoopStart(takenLoopStart);
    }
    // The playing state is set once the stream's figures are known: the main
    // thread reads them (under the lock) only in a playing state.
    state = looping ? 4 : 3;
    currentHalf = 0;
    const int first = FillBuffer(t, buffers[0], looping != 0);
    if (first == 0) {
        // Stop takes the lock itself, so it runs before the lock is taken here.
        Stop(t);
        MutexLock l(t->lock);
        active = false;
        return;
    }
    const int second = FillBuffer(t, buffers[1], looping != 0);
    MutexLock l(t->lock);
    // A sound that fits into one half leaves the second fill empty, and then only the first buffer
    // is queued.
    alSourceQueueBuffers(source, second > 0 ? 2 : 1, buffers);
    alSetPlayMask(listenerMask);
    alSourcePlay(source);
    alSourceListenerMask(source, listenerMask);
}

// Refills the buffers the source has finished with, and ends the channel once it has nothing more
// to play.
void SOggChannel::Update(COggThread* t, bool loop) {
    int32_t processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (int i = 0; i < processed; ++i) {
        int32_t b = 0;
        {
            MutexLock l(t->lock);
            alSourceUnqueueBuffers(source, 1, &b);
            // Markers are pushed in fill order and buffers are queued in that order too, so the
            // front entry belongs to the buffer just unqueued.
            if (!markers.empty()) markers.pop_front();
        }
        ++buffersPlayed;
        if (b == 0) continue;
        if (FillBuffer(t, b, loop) == 0) {
            // Nothing left to decode: the channel is not stopped yet, because the other buffer may
            // still be playing.
            state = 5;
        } else {
            MutexLock l(t->lock);
            alSourceQueueBuffers(source, 1, &b);
        }
    }
    int32_t st = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &st);
    if (st != AL_STOPPED) return;
    // The source ran dry before the refill arrived, although the stream goes on, so it is started
    // again on the new buffers. A paused source is not AL_STOPPED and has already returned above.
    if (state != 5) {
        MutexLock l(t->lock);
        alSetPlayMask(listenerMask);
        alSourcePlay(source);
        alSourceListenerMask(source, listenerMask);
        return;
    }
    Stop(t);
    MutexLock l(t->lock);
    active = false;
}

// Leaves active alone, since Step also calls this to make room for a new sound whose active flag
// is already set. Callers that end playback clear the flag themselves.
void SOggChannel::Stop(COggThread* t) {
    if (state == 0) return;
    if (source >= 0) {
        MutexLock l(t->lock);
        alSourceStop(source);
        UnqueueAll(this);
    }
    CloseDecoder();
    state = 0;
    buffersPlayed = 0;
}

// ---- thread ----

void Ogg_AppendError(Mutex& lock, char (&text)[2048], bool& flag, const char* format, va_list args) {
    // Formats before taking the lock to hold it briefly. A message is cut at 255 characters, and
    // text past the 2048-byte buffer is dropped.
    char line[256];
    std::vsnprintf(line, sizeof line, format, args);
    MutexLock l(lock);
    const size_t used = std::strlen(text);
    std::snprintf(text + used, sizeof text - used, "%s", line);
    flag = true;
}

COggThread::~COggThread() {
    for (SOggChannel* c : channels) delete c;
}

void COggThread::AppendError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Ogg_AppendError(lock, errorText, errorFlag, format, args);
    va_end(args);
}

// One pass over the channels: takes the posted commands under the lock, then carries them out with
// the lock held only for short stretches, so the main thread rarely waits on decoding. Returns
// true once it has quit.
bool COggThread::Step() {
    const size_t n = channels.size();
    bool quitNow = false;
    {
        MutexLock l(lock);
        for (size_t i = 0; i < n; ++i) {
            SOggChannel* c = channels[i];
            commandCopies[i] = c->command;
            if (c->command != 0) {
                // Pending values are adopted only with a play command, so posting the next sound
                // does not disturb the one still being decoded.
                if (c->command & kCmdPlay) {
                    c->sound = c->pendingSound;
                    c->voice = c->pendingVoice;
                    c->takenLoopStart = c->pendingLoopStart;
                    c->takenLoopEnd = c->pendingLoopEnd;
                }
                // Seconds become whole milliseconds, the unit of the decoder's seek call: 1.25
                // becomes 1250.
                msCopies[i] = static_cast<int64_t>(c->seconds * 1000.0);
            }
            // Cleared under the same lock as the copy, so a command posted after this point waits
            // for the next pass and is not lost.
            c->command = 0;
        }
        quitNow = quit;
    }
    if (quitNow) {
        MutexLock l(lock);
        for (SOggChannel* c : channels) {
            if (c->state != 0) c->Stop(this);
            c->active = false;
        }
        // COggAudio::Update skips records that are no longer made.
        made = false;
        return true;
    }
    for (size_t i = 0; i < n; ++i) {
        SOggChannel* c = channels[i];
        const uint32_t cmd = commandCopies[i];
        const int32_t st = c->state;
        if (st == 1) continue;
        if (st == 2) {
            c->Start(this);
            continue;
        }
        if (cmd == 0 && st == 0) continue;
        // A play also stops what the channel was doing, but only a stop clears active.
        if ((cmd & kCmdPlay) || cmd == kCmdStop) {
            if (c->state != 0) c->Stop(this);
            if (cmd == kCmdStop) {
                MutexLock l(lock);
                c->active = false;
            }
        }
        if (cmd & kCmdPlay) {
            // A seek combined with play gives the start position and causes no separate seek.
            c->startMs = (cmd & kCmdSeek) ? msCopies[i] : 0;
            c->state = 1;
            c->looping = (cmd & kCmdLoop) ? 1 : 0;
            if (OpenFor(c, this)) {
                c->Start(this);
            } else {
                // With active cleared, the next COggAudio::Update resets the voice of a sound that
                // could not be opened.
                c->state = 0;
                MutexLock l(lock);
                c->active = false;
            }
        } else if ((cmd & kCmdSeek) && cmd != kCmdStop && c->state != 0) {
            // A seek rebuilds the queue from the new position. The source state is remembered
            // because refilling has to play the source, and a paused one is paused again at the
            // end.
            int32_t was = 0;
            alGetSourcei(c->source, AL_SOURCE_STATE, &was);
            {
                MutexLock l(lock);
                alSourceStop(c->source);
                // The markers go with the buffers, as they describe positions from before the
                // seek.
                UnqueueAll(c);
            }
            c->buffersPlayed = 0;
            ov_time_seek(&c->decoder, msCopies[i]);
            c->nextPosition = ov_pcm_tell(&c->decoder);
            c->currentHalf = 0;
            const bool loop = c->state == 4;
            // Seeking to the end leaves nothing to fill, which ends the channel.
            if (c->FillBuffer(this, c->buffers[0], loop) == 0) {
                c->Stop(this);
                MutexLock l(lock);
                c->active = false;
            } else {
                const int second = c->FillBuffer(this, c->buffers[1], loop);
                MutexLock l(lock);
                alSourceQueueBuffers(c->source, second > 0 ? 2 : 1, c->buffers);
                alSetPlayMask(c->listenerMask);
                alSourcePlay(c->source);
                alSourceListenerMask(c->source, c->listenerMask);
                // The new buffers play from their start (the offset is a
                // float property: the integer setter refuses it).
                alSourcef(c->source, AL_SAMPLE_OFFSET, 0.0f);
                if (was == AL_PAUSED) alSourcePause(c->source);
            }
        }
        if (c->state != 0) c->Update(this, c->state == 4);
    }
    return false;
}

// ---- manager ----

COggAudio& COggAudio::Get() {
    static COggAudio manager;
    return manager;
}

// Rounds the channel count down to a multiple of the thread count: 30 voices on 4 threads give 28
// channels, 7 per thread. The threads themselves are made on first use by ThreadForSlot.
void COggAudio::Init(int32_t threadCount, int32_t voices) {
    m_threadCount = threadCount > 0 ? threadCount : 4;
    m_channels = voices - voices % m_threadCount;
    m_threads.assign(static_cast<size_t>(m_threadCount), nullptr);
}

// Slots are dealt round the threads: with 4 threads, slot 9 is channel 2 of thread 1. The record
// and its channels are created on first use; null means the slot has no channel.
COggThread* COggAudio::ThreadForSlot(int32_t slot, int32_t* channelIndex) {
    if (slot < 0 || m_threads.empty()) return nullptr;
    const int32_t ti = slot % m_threadCount;
    const int32_t perThread = m_channels / m_threadCount;
    if (channelIndex != nullptr) *channelIndex = slot / m_threadCount;
    if (slot / m_threadCount >= perThread) return nullptr;
    COggThread*& t = m_threads[ti];
    if (t != nullptr) return t;
    // The highest slot this thread would serve must exist, since its channels each take the source
    // of their slot.
    const int32_t lastSlot = ti + m_threadCount * (perThread - 1);
    if (perThread <= 0 || lastSlot >= Audio_GetChannelCount()) return nullptr;
    auto* rec = new COggThread();
    rec->firstSlot = ti;
    for (int32_t c = 0; c < perThread; ++c) {
        auto* ch = new SOggChannel();
        const int32_t s = ti + m_threadCount * c;
        ch->Setup(Audio_SourceForSlot(s), s);
        rec->channels.push_back(ch);
    }
    // Step indexes both arrays by channel, so their sizes must match the channel list before the
    // thread starts.
    rec->commandCopies.assign(rec->channels.size(), 0);
    rec->msCopies.assign(rec->channels.size(), 0);
    rec->made = true;
    rec->lastPollTime = Clock_NowMicros();
    t = rec;
    if (!m_polling) {
        rec->threadStarted = rec->thread.Start(OggThreadEntry, rec, "OggThread", 2);
        if (!rec->threadStarted) {
            DebugConsole->Output("Error %d creating ogg thread, swapping to main thread polling\n",
                                 static_cast<int>(rec->thread.lastError));
            // From here on COggAudio::Update calls Step on the main thread, and records made later
            // start no thread.
            m_polling = true;
        }
    }
    return t;
}

// Unlike ThreadForSlot, this never creates a thread; it finds only channels that already exist.
SOggChannel* COggAudio::FindChannel(int32_t slot, int32_t group) {
    if (group != -1 || slot < 0 || m_threads.empty()) return nullptr;
    COggThread* t = m_threads[slot % m_threadCount];
    const size_t ci = static_cast<size_t>(slot / m_threadCount);
    if (t == nullptr || ci >= t->channels.size()) return nullptr;
    return t->channels[ci];
}

// Posts a play command for the voice's slot and returns the channel's index within its thread, not
// the slot, or -1 on failure. Opening and decoding happen later in Step, so a bad stream is not
// reported here.
int32_t COggAudio::PlaySound(cAudio_Sound* sound, CNoise* voice, int32_t group) {
    if (group >= 0) return AddSyncTrack(sound, group);
    if (sound->streamed && sound->filePath == nullptr) {
        DebugConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                             sound->fileName != nullptr ? sound->fileName : "");
        return -1;
    }
    int32_t ci = 0;
    COggThread* t = ThreadForSlot(voice->slot, &ci);
    if (t == nullptr) return -1;
    SOggChannel* c = t->channels[static_cast<size_t>(ci)];
    MutexLock l(t->lock);
    // Assigned rather than combined, so a play replaces a stop or seek still waiting.
    c->command = kCmdPlay;
    const float offset = Voice_GetStartOffset(voice);
    if (offset > 0.0f) {
        c->command |= kCmdSeek;
        c->seconds = offset;
    }
    if (voice->loop) c->command |= kCmdLoop;
    c->listenerMask = voice->listenerMask;
    c->pendingSound = sound;
    c->pendingVoice = voice;
    c->pendingLoopStart = voice->loopStart;
    c->pendingLoopEnd = voice->loopEnd;
    // Set before the thread has seen the command, so that COggAudio::Update does not take the
    // voice for finished.
    c->active = true;
    c->buffersPlayed = 0;
    alBufferName(c->buffers[0], sound->fileName);
    alBufferName(c->buffers[1], sound->fileName);
    return ci;
}

// Acts on the source directly, without a command: a paused source finishes no buffers, so the
// channel simply waits.
void COggAudio::PauseChannel(int32_t slot) {
    const int32_t src = Audio_SourceForSlot(slot);
    int32_t st = 0;
    alGetSourcei(src, AL_SOURCE_STATE, &st);
    if (st == AL_PLAYING) alSourcePause(src);
}

void COggAudio::ResumeChannel(int32_t slot, CNoise* voice) {
    const int32_t src = Audio_SourceForSlot(slot);
    int32_t st = 0;
    alGetSourcei(src, AL_SOURCE_STATE, &st);
    if (st != AL_PAUSED) return;
    alSetPlayMask(voice != nullptr ? voice->listenerMask : 1);
    alSourcePlay(src);
}

namespace {
// Runs change on the channel of a slot under its thread's lock; a slot with
// no channel is left alone.
template <class Change>
void ChangeChannel(COggAudio& audio, int32_t slot, Change&& change) {
    // ThreadForSlot may create the thread here, so even a change to an unused slot can set one up.
    int32_t ci = 0;
    COggThread* t = audio.ThreadForSlot(slot, &ci);
    if (t == nullptr) return;
    MutexLock l(t->lock);
    change(*t->channels[static_cast<size_t>(ci)]);
}
}  // namespace

void COggAudio::StopChannel(int32_t slot) {
    // Overwrites whatever is waiting, so a play not yet taken is cancelled.
    ChangeChannel(*this, slot, [](SOggChannel& c) { c.command = kCmdStop; });
}

void COggAudio::SetChannelPosition(int32_t slot, double seconds) {
    ChangeChannel(*this, slot, [seconds](SOggChannel& c) {
        // A waiting stop wins. Otherwise the seek joins the waiting command, and a play not yet
        // taken starts at this position.
        if (c.command == kCmdStop) return;
        c.command |= kCmdSeek;
        c.seconds = seconds;
    });
}

void COggAudio::SetChannelLoopStart(int32_t slot, double seconds) {
    ChangeChannel(*this, slot, [seconds](SOggChannel& c) {
        // From state 3 the rate and length are known and seconds can become frames. Before that
        // the value waits in seconds for Start to convert.
        if (c.state >= 3) c.SetLoopStart(seconds);
        else c.pendingLoopStart = seconds;
    });
}

void COggAudio::SetChannelLoopEnd(int32_t slot, double seconds) {
    ChangeChannel(*this, slot, [seconds](SOggChannel& c) {
        if (c.state >= 3) c.SetLoopEnd(seconds);
        else c.pendingLoopEnd = seconds;
    });
}

void COggAudio::SetChannelLooping(int32_t slot, bool flag) {
    ChangeChannel(*this, slot, [flag](SOggChannel& c) {
        c.looping = flag ? 1 : 0;
        int32_t st = c.state;
        // Exchanged only if the state is still what was read: the decoding thread may move it to 5
        // or 0 meanwhile, and a plain store would bring a finished channel back to playing.
        if (st == 3 || st == 4) c.state.compare_exchange_strong(st, 3 + (flag ? 1 : 0));
    });
}

void COggAudio::GetInfo(cAudio_Sound* sound) {
    if (sound == nullptr) return;
    // Resolved first so the path is kept in the sound; Ogg_FetchInfo maps a missing path only for
    // its own use.
    if (sound->streamed && sound->filePath == nullptr) Ogg_ResolvePath(sound);
    Ogg_FetchInfo(sound);
}

// Main-thread upkeep: prints the errors the threads collected, runs Step where polling is used,
// and resets voices whose channel has finished. The voices are indexed by slot.
void COggAudio::Update(std::vector<CNoise*>& voices) {
    const int64_t now = Clock_NowMicros();
    for (COggThread* t : m_threads) {
        if (t == nullptr || !t->made) continue;
        {
            MutexLock l(t->lock);
            if (t->errorFlag) {
                DebugConsole->Output("Error (thread index %d): %s", t->firstSlot, t->errorText);
                t->errorText[0] = 0;
                t->errorFlag = false;
            }
        }
        // Polls at most once per 15 ms, close to the pace of the worker thread.
        if (m_polling && now - t->lastPollTime > 15000) {
            t->lastPollTime = now;
            t->Step();
        }
        for (SOggChannel* c : t->channels) {
            if (c->slot < 0 || static_cast<size_t>(c->slot) >= voices.size()) continue;
            CNoise* v = voices[static_cast<size_t>(c->slot)];
            if (v == nullptr || !v->active || !v->isOgg) continue;
            bool channelActive = false;
            {
                MutexLock l(t->lock);
                // A command still waiting counts as active, so a voice is not reset before Step
                // has handled it.
                channelActive = c->active || c->command != 0;
            }
            if (!channelActive) Voice_Reset(v);
        }
    }
    UpdateSyncGroups();
}

bool COggAudio::AnyThreadRunning() {
    for (COggThread* t : m_threads)
        if (t != nullptr && t->threadStarted && t->thread.running.load()) return true;
    return false;
}

// Raises quit under the lock and lets one last Step stop the sources and close the decoders, on
// the thread or, without one, right here. Only then is the record deleted, which also deletes its
// AL buffers.
void COggAudio::Shutdown() {
    for (COggThread*& t : m_threads) {
        if (t == nullptr) continue;
        {
            MutexLock l(t->lock);
            t->quit = true;
        }
        if (t->threadStarted) t->thread.WaitForExit();
        else t->Step();
        delete t;
        t = nullptr;
    }
}

// ---- whole sounds and information ----

void Ogg_ResolvePath(cAudio_Sound* sound) {
    if (sound == nullptr || sound->fileName == nullptr) return;
    char path[1024];
    File_MapToBundle(path, sizeof path, sound->fileName);
    if (File_ExistsInBundle(sound->fileName)) {
        // The old path is replaced only when the file exists; otherwise the sound keeps what it
        // had.
        MemFree(sound->filePath);
        sound->filePath = MemStrDup(path);
    }
}

// Decodes the sound's compressed bytes in one go into a new AL buffer and returns its id, or 0 on
// failure. The local channel closes the decoder on every return.
int32_t DecompressOgg(cAudio_Sound* sound) {
    if (sound == nullptr || sound->compressedData == nullptr) return 0;
    const char* name = sound->fileName != nullptr ? sound->fileName : "";
    DebugConsole->Output("Decoding ogg %s ...\n", name);
    SOggChannel c;
    c.sound = sound;
    const int r = ov_open_callbacks(&c, &c.decoder, nullptr, 0, kMemCallbacks);
    if (r != 0) {
        DebugConsole->Output("Error %d opening ogg stream for %s\n", r, name);
        return 0;
    }
    c.decoderOpen = true;
    ReadInfo(&c);
    const int64_t total = ov_pcm_total(&c.decoder, -1);
    // 16-bit samples: 10 seconds of stereo at 44100 Hz are 441000 frames of 4 bytes, 1764000
    // bytes.
    const int64_t frameBytes = c.infoChannels == 1 ? 2 : 4;
    // 64-bit size: a negative total or one past the AL layer's 32-bit sizes fails.
    const int64_t size = total * frameBytes;
    if (total <= 0 || size > 0x7FFFFFFF || c.infoRate <= 0) {
        DebugConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n",
                             static_cast<int>(std::clamp<int64_t>(size, INT32_MIN, INT32_MAX)), name);
        return 0;
    }
    auto* pcm = static_cast<uint8_t*>(MemAllocNoClear(static_cast<size_t>(size)));
    int64_t got = 0;
    // One ov_read returns only part of the stream, so it repeats until the expected size is
    // reached, the data ends or an error comes.
    while (got < size) {
        int section = 0;
        const long n = ov_read(&c.decoder, reinterpret_cast<char*>(pcm + got),
                               static_cast<int>(std::min<int64_t>(size - got, 1 << 20)), &section);
        if (n < 0) DebugConsole->Output("ov_read error: %d\n", static_cast<int>(n));
        if (n <= 0) break;
        got += n;
    }
    // A short decode is reported but still used, with the bytes that were decoded; only an empty
    // one fails.
    if (got != size)
        DebugConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", static_cast<int>(got),
                             static_cast<int>(size));
    int32_t id = 0;
    alGenBuffers(1, &id);
    alBufferData(id, c.infoChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm, static_cast<int32_t>(got),
                 c.infoRate);
    if (Audio_CheckALError("DecompressOgg: alBufferData") != 0 || got == 0) {
        alDeleteBuffers(1, &id);
        MemFree(pcm);
        return 0;
    }
    return id;
}

// Opens the stream just to read its format and length. If it cannot be opened, the sound's fields
// stay unchanged.
void Ogg_FetchInfo(cAudio_Sound* sound) {
    if (sound == nullptr) return;
    SOggChannel c;
    c.sound = sound;
    if (sound->streamed) {
        if (sound->filePath == nullptr) {
            char path[1024];
            File_MapToBundle(path, sizeof path, sound->fileName != nullptr ? sound->fileName : "");
            if (!File_ExistsInBundle(sound->fileName != nullptr ? sound->fileName : "")) {
                DebugConsole->Output("can't find file for %s at %s\n", sound->fileName != nullptr ? sound->fileName : "",
                                     path);
                return;
            }
            if (!Ogg_OpenFile(path, &c, nullptr)) return;
        } else if (!Ogg_OpenFile(sound->filePath, &c, nullptr)) {
            return;
        }
    } else if (!Ogg_OpenMemory(&c, nullptr)) {
        return;
    }
    ReadInfo(&c);
    const int64_t total = ov_pcm_total(&c.decoder, -1);
    // -131 is the decoder's answer when the total is not available, as for an unseekable stream,
    // and gives length 0. Otherwise 441000 frames at 44100 Hz give 10 seconds.
    sound->length = total == -131 || c.infoRate <= 0 ? 0.0f : static_cast<float>(static_cast<double>(total) / c.infoRate);
    sound->sampleRate = c.infoRate;
    sound->channels = c.infoChannels;
    sound->lengthSamples = total;
}
