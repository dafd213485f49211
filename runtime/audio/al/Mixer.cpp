/*
 * Renders one period of audio in two passes. Mixer_Mix resamples each playing source into a
 * scratch block, adds it to its bus with gains that ramp from the last period's, lets the bus
 * mixer process the result and writes it in the device format. Mixer_Advance then moves the source
 * positions by the same fixed-point step and reports the sources that ended. The mix leaves the
 * positions alone, so each mixed period needs one advance with the same frame count. Both passes
 * hold the context lock while they touch sources.
 */
#include "audio/al/Mixer.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define TW_HAVE_MXCSR 1
#endif

#include "audio/al/AL.h"
#include "audio/al/Device.h"
#include "audio/al/EndOfPlayback.h"
#include "audio/effects/Audio_Bus.h"
#include "core/Console.h"
#include "platform/Clock.h"

namespace {

// Clock time at which the last completed mix finished, 0 for none. Start delays within a period
// are measured from it.
std::atomic<int64_t> g_lastMixTime{0};

// Messages from the mixing code wait here, so that the audio thread does not write to the console
// itself.
std::mutex g_messagesLock;
std::vector<std::string> g_messages;

void QueueMessage(const char* text) {
    std::lock_guard<std::mutex> lock(g_messagesLock);
    // Further messages are dropped at 256, which bounds the memory when nobody flushes.
    if (g_messages.size() < 256) g_messages.emplace_back(text);
}

// Denormal floats (reverb and filter tails decaying towards zero) are flushed
// to zero while a period mixes: they would otherwise slow the device thread
// down many times over. The caller's mode is restored afterwards.
struct FlushDenormals {
#ifdef TW_HAVE_MXCSR
    unsigned int saved;
    // 0x8040 sets two bits of the SSE control register: results that are denormal become zero, and
    // denormal operands are read as zero. The register belongs to the thread, so the object must
    // live on the thread that mixes.
    FlushDenormals() : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040); }
    ~FlushDenormals() { _mm_setcsr(saved); }
#endif
};

// The resampling step in 1/16384 frames.
uint32_t Step(const ALsource* s, const ALbuffer* b, const ALCdevice_struct* d) {
    // A 44100 Hz buffer on a 48000 Hz device at normal pitch gives 0.91875 x 16384 = 15052 after
    // truncation.
    const float step = s->pitchFactor * s->pitch * static_cast<float>(b->frequency) / static_cast<float>(d->frequency) *
                       16384.0f;
    // Written as a negation so that NaN also gives 0; a step of 0 holds the source on its frame.
    if (!(step > 0.0f)) return 0;
    // Converting a float beyond the range of the integer is undefined, so the step is capped
    // first.
    if (step >= 4294967295.0f) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(step);
}

// 8-bit samples are unsigned with silence at 128: 0 gives -1 and 255 gives about 0.992.
struct Decode8 {
    static float Get(const uint8_t* p) { return (static_cast<float>(*p) - 128.0f) * 0.0078125f; }
};
struct Decode16 {
    static float Get(const uint8_t* p) {
        int16_t v;
        // Copied bytewise because sample data need not be aligned for the wider type.
        std::memcpy(&v, p, 2);
        return static_cast<float>(v) * 0.000030517578f;
    }
};
struct DecodeFloat {
    static float Get(const uint8_t* p) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
};

// A position names its buffer too, since playing can cross into the next queued buffer within one
// period.
struct Position {
    const ALbuffer* buffer;
    uint32_t frame;
};

// The interpolation partner of a position.
Position Partner(const ALsource* s, Position p) {
    const uint32_t next = p.frame + 1;
    // The last frame of a loop blends into the loop's first: with a loop from 20 to 100, the
    // partner of frame 99 is 20. This avoids a click at the seam.
    if (s->looping && p.frame < p.buffer->loopEnd && next >= p.buffer->loopEnd) return {p.buffer, p.buffer->loopStart};
    if (next >= p.buffer->length) {
        if (p.buffer->queueNext != nullptr) return {p.buffer->queueNext, 0};
        // The very last frame is its own partner, so nothing is read past the data.
        return p;
    }
    return {p.buffer, next};
}

// Resamples with linear interpolation into interleaved floats and returns the frames written,
// fewer than asked when the sound runs out. It works on copies of the position and fraction. The
// step is taken from the first buffer and kept for the whole call.
template <typename Decode, int Channels, int Bytes>
int MixT(float* out, int frames, const ALbuffer* buffer, const ALsource* source, const ALCdevice_struct* device) {
    const uint32_t step = Step(source, buffer, device);
    uint32_t frac = source->fraction;
    Position pos{buffer, source->offset};
    if (pos.frame >= buffer->length) return 0;
    Position partner = Partner(source, pos);
    constexpr int kFrameBytes = Channels * Bytes;
    for (int f = 0; f < frames; ++f) {
        const float t = static_cast<float>(frac) * (1.0f / 16384.0f);
        const uint8_t* a = pos.buffer->data + static_cast<uint64_t>(pos.frame) * kFrameBytes;
        const uint8_t* b = partner.buffer->data + static_cast<uint64_t>(partner.frame) * kFrameBytes;
        for (int c = 0; c < Channels; ++c)
            out[f * Channels + c] = (1.0f - t) * Decode::Get(a + c * Bytes) + t * Decode::Get(b + c * Bytes);
        // 64-bit, as fraction plus step may pass 32 bits. The low 14 bits are the new fraction and
        // the rest whole frames: 16000 + 15052 = 31052 moves one frame and leaves 14668.
        const uint64_t moved = static_cast<uint64_t>(frac) + step;
        frac = static_cast<uint32_t>(moved & 0x3FFF);
        const uint64_t before = pos.frame;
        uint64_t after = before + (moved >> 14);
        const ALbuffer* buf = pos.buffer;
        // Wraps only when this step crosses the loop end from before it; a position already beyond
        // plays on to the end of the buffer.
        if (source->looping && before < buf->loopEnd && buf->loopEnd <= after) {
            // The remainder handles steps longer than the loop, and an empty loop counts as one
            // frame to avoid dividing by zero. With a loop from 20 to 100, frame 103 becomes 23.
            const uint64_t loopLength = buf->loopEnd > buf->loopStart ? buf->loopEnd - buf->loopStart : 1;
            after = buf->loopStart + (after - buf->loopEnd) % loopLength;
        } else {
            // A loop, since a large step can pass over several short buffers.
            while (after >= buf->length) {
                // Frame f has already been written, so it counts.
                if (buf->queueNext == nullptr) return f + 1;
                after -= buf->length;
                buf = buf->queueNext;
            }
        }
        pos = {buf, static_cast<uint32_t>(after)};
        partner = Partner(source, pos);
    }
    return frames;
}

using MixFunction = int (*)(float*, int, const ALbuffer*, const ALsource*, const ALCdevice_struct*);

// [channels 0..2][bytes 0..4]
const MixFunction kMixFunctions[3][5] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, Mix_Mono8, Mix_Mono16, nullptr, Mix_MonoFloat},
    {nullptr, Mix_Stereo8, Mix_Stereo16, nullptr, Mix_StereoFloat},
};

// Gain of source channel j on device channel k (stereo sources; mono is 1).
void ChannelMatrix(const ALCdevice_struct* d, float m[2][AL_MAX_CHANNELS]) {
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < AL_MAX_CHANNELS; ++k) m[j][k] = 0.0f;
    const int n = d->channelCount;
    if (n == 1) {
        // On a mono device each side is scaled by 0.707, so that the two together do not simply
        // double.
        m[0][0] = m[1][0] = 0.70710677f;
        return;
    }
    if (n != 2 && n != 4 && n != 6 && n != 7 && n != 8) return;
    // Goes by the speaker each device channel carries, so channelOrder must already hold the
    // device's channel order. On six channels the left source channel feeds front left and back
    // left in full and the centre at 0.707, while the low-frequency channel gets nothing.
    for (int k = 0; k < n && k < AL_MAX_CHANNELS; ++k) {
        const int s = d->channelOrder[k];
        if (s == SPEAKER_FRONT_LEFT || (n >= 4 && s == SPEAKER_BACK_LEFT)) m[0][k] = 1.0f;
        if (s == SPEAKER_FRONT_RIGHT || (n >= 4 && s == SPEAKER_BACK_RIGHT)) m[1][k] = 1.0f;
        if ((n >= 6 && s == SPEAKER_FRONT_CENTER) || (n == 7 && s == SPEAKER_BACK_CENTER))
            m[0][k] = m[1][k] = 0.70710677f;
        if (n == 8 && s == SPEAKER_SIDE_LEFT) m[0][k] = 0.5f;
        if (n == 8 && s == SPEAKER_SIDE_RIGHT) m[1][k] = 0.5f;
    }
}

// `count` is in samples over all channels, not in frames.
void WriteOutput(const ALCdevice_struct* d, const float* mix, void* out, uint64_t count) {
    const int bytes = Format_BytesPerSample(d->format);
    if (bytes == 2) {
        auto* o = static_cast<int16_t*>(out);
        for (uint64_t i = 0; i < count; ++i) {
            float v = mix[i] * 32768.0f;
            // NaN would slip through the limits below, as its comparisons are false, and
            // converting it to an integer is undefined.
            if (!(v == v)) v = 0.0f;
            // Full scale 1.0 becomes 32768, one more than fits, so it is held at 32767. Float
            // output is copied without limiting.
            v = v < -32768.0f ? -32768.0f : (v > 32767.0f ? 32767.0f : v);
            o[i] = static_cast<int16_t>(v);
        }
    } else if (bytes == 4) {
        std::memcpy(out, mix, count * sizeof(float));
    }
}

}  // namespace

int Mix_Mono8(float* out, int frames, const ALbuffer* b, const ALsource* s, const ALCdevice_struct* d) {
    return MixT<Decode8, 1, 1>(out, frames, b, s, d);
}
int Mix_Mono16(float* out, int frames, const ALbuffer* b, const ALsource* s, const ALCdevice_struct* d) {
    return MixT<Decode16, 1, 2>(out, frames, b, s, d);
}
int Mix_MonoFloat(float* out, int frames, const ALbuffer* b, const ALsource* s, const ALCdevice_struct* d) {
    return MixT<DecodeFloat, 1, 4>(out, frames, b, s, d);
}
int Mix_Stereo8(float* out, int frames, const ALbuffer* b, const ALsource* s, const ALCdevice_struct* d) {
    return MixT<Decode8, 2, 1>(out, frames, b, s, d);
}
int Mix_Stereo16(float* out, int frames, const ALbuffer* b, const ALsource* s, const ALCdevice_struct* d) {
    return MixT<Decode16, 2, 2>(out, frames, b, s, d);
}
int Mix_StereoFloat(float* out, int frames, const ALbuffer* b, const ALsource* s, const ALCdevice_struct* d) {
    return MixT<DecodeFloat, 2, 4>(out, frames, b, s, d);
}

int64_t Mixer_GetLastMixTime() { return g_lastMixTime.load(); }
// Writes only over 0, so it cannot replace the time of a real mix.
void Mixer_SetLastMixTimeIfUnset(int64_t now) {
    int64_t expected = 0;
    g_lastMixTime.compare_exchange_strong(expected, now);
}
void Mixer_ResetLastMixTime() { g_lastMixTime.store(0); }

void Mixer_FlushMessages() {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(g_messagesLock);
        // Takes the whole list in one swap and prints after the lock is released, so a mixing
        // thread never waits for the console.
        lines.swap(g_messages);
    }
    for (const std::string& line : lines) DebugConsole->Output("%s", line.c_str());
}

// Early returns leave `out` unwritten. With `panning` false the gains are applied without a ramp.
void Mixer_Mix(ALCdevice_struct* device, void* out, int frames, bool panning) {
    ALCcontext* context = alcGetCurrentContext();
    if (context == nullptr || device == nullptr || frames <= 0) return;
    if (AudioMixer_Get() == nullptr) return;
    FlushDenormals flush;
    // The mixer lock is taken before the context lock; code that needs both has to keep this order
    // or the threads can block each other. The mixer is fetched again below because it may have
    // gone before the lock was held.
    AudioMixer::Lock();
    context->lock.Lock();
    AudioMixer* mixer = AudioMixer_Get();
    AudioBus* mainBus = mixer != nullptr ? mixer->GetMainBus() : nullptr;
    if (mainBus == nullptr) {
        context->lock.Unlock();
        AudioMixer::Unlock();
        return;
    }

    // Kept per thread so that its memory is reused from period to period.
    thread_local std::vector<ALsource*> collected;
    collected.clear();
    int maxChannels = 1;
    for (ALsource* s : context->sources) {
        if (s->state != AL_PLAYING || s->currentBuffer == nullptr || (s->listenerMask & device->listenerMask) == 0)
            continue;
        collected.push_back(s);
        const int c = Format_Channels(s->currentBuffer->format);
        if (c > maxChannels) maxChannels = c;
    }

    // devChannels is the distance between frames in the bus buffers; outChannels limits the gain
    // loops to the size of the gain arrays.
    const uint32_t devChannels = static_cast<uint32_t>(device->channelCount > 0 ? device->channelCount : 1);
    const uint32_t outChannels = devChannels > AL_MAX_CHANNELS ? AL_MAX_CHANNELS : devChannels;
    mixer->PrepareBuffers(static_cast<uint32_t>(maxChannels), devChannels, static_cast<uint32_t>(frames));
    // The mix buffer serves as scratch for one source after another here, and takes the final mix
    // only after the last of them.
    float* scratch = mixer->GetMixBuffer()->data;
    float matrix[2][AL_MAX_CHANNELS];
    ChannelMatrix(device, matrix);
    const int64_t lastMix = g_lastMixTime.load();

    for (ALsource* s : collected) {
        ALbuffer* buffer = s->currentBuffer;
        // The choice is stored, so the source stays on the main bus until given another.
        if (s->bus == nullptr) s->bus = mainBus;
        // A bus the mixer did not prepare for this period (one made outside
        // the mixer) is passed over for the main bus.
        AudioBuffer* busBuffer = s->bus->GetBuffer();
        if (busBuffer->data == nullptr || busBuffer->channels != devChannels ||
            busBuffer->frames != static_cast<uint64_t>(frames))
            busBuffer = mainBus->GetBuffer();
        float* dest = busBuffer->data;

        int mixFrames = frames;
        int destOffset = 0;
        s->startDelayFrames = 0;
        // A source still at its first frame may have been started partway through the period. Its
        // delay since the last mix becomes a frame offset: 10 ms at 48000 Hz is 480, so in a block
        // of 1600 it plays 1120 frames from offset 480. Delays below one frame, or of a whole
        // block or more, start at offset 0.
        if (s->offset == 0 && lastMix != 0) {
            // 128-bit: a long gap at a high buffer rate must not overflow.
            const __int128 wide = static_cast<__int128>(s->playTime - lastMix) * buffer->frequency / 1000000;
            const int64_t h = wide > frames ? frames : (wide < 0 ? -1 : static_cast<int64_t>(wide));
            if (h >= 1 && h < frames) {
                mixFrames = frames - static_cast<int>(h);
                destOffset = static_cast<int>(h);
                // Despite its name this holds the frames played after the delay, 1120 in that
                // example, and Mixer_Advance moves the source by that many.
                s->startDelayFrames = mixFrames;
            }
        }

        const bool firstMix = s->firstMix != 0;
        // A new source has no earlier gains to ramp from. Taking the computed ones as the starting
        // point lets its attack sound at full level instead of fading in.
        if (firstMix) {
            s->mixedGain = s->gain;
            ALsourceParams first;
            Source_CalcParams(s, context, device, s->gain, &first, panning);
            std::memcpy(s->previousGains, first.gains, sizeof first.gains);
            s->previousPitchFactor = first.pitchFactor;
            s->firstMix = 0;
        }
        ALsourceParams params;
        Source_CalcParams(s, context, device, s->gain, &params, panning);

        const int srcChannels = Format_Channels(buffer->format);
        const int srcBytes = Format_BytesPerSample(buffer->format);
        const MixFunction fn =
            srcChannels <= 2 && srcBytes <= 4 ? kMixFunctions[srcChannels][srcBytes] : nullptr;
        if (fn == nullptr) {
            char line[96];
            std::snprintf(line, sizeof line, "no mixing function for %d source channels %d source bytes\n",
                          srcChannels, srcBytes);
            QueueMessage(line);
            // The source stays silent but still counts as playing, so Mixer_Advance moves it on
            // and its end is reported.
            continue;
        }
        // Must be set before the mixing function runs, as the step is computed from it.
        // Mixer_Advance reads the same value, which keeps both passes in agreement.
        s->pitchFactor = params.pitchFactor;
        const int n = fn(scratch, mixFrames, buffer, s, device);

        // Each source channel ramps from the period's starting gains to the
        // new ones over the frames of this source. A ramp leaves the gain it
        // reached in `previous`, so a later source channel feeding the same
        // device channel starts from there instead of ramping a second time.
        float* previous = panning ? s->previousGains : params.gains;
        for (int j = 0; j < srcChannels; ++j) {
            for (uint32_t k = 0; k < outChannels; ++k) {
                const float m = srcChannels == 1 ? 1.0f : matrix[j][k];
                const float start = m * previous[k];
                const float target = m * params.gains[k];
                // Divided by the frames planned, not those delivered, so a sound that ends early
                // keeps the same slope. Going from 0.2 to 0.6 over 1600 frames adds 0.00025 per
                // frame.
                const float inc = firstMix ? 0.0f : (target - start) / static_cast<float>(mixFrames);
                float* d = dest + static_cast<uint64_t>(destOffset) * devChannels + k;
                const float* x = scratch + j;
                // A change per frame of about one float epsilon or less is treated as a constant
                // gain.
                if (std::fabs(inc) > 1.1920929e-7f) {
                    for (int f = 0; f < n; ++f)
                        d[static_cast<uint64_t>(f) * devChannels] += (start + static_cast<float>(f) * inc) * x[f * srcChannels];
                    // `previous` holds gains before the channel matrix: the
                    // value reached is divided by m (never 0 here, the ramp
                    // would be flat).
                    previous[k] = n == mixFrames ? params.gains[k] : (start + static_cast<float>(n) * inc) / m;
                } else {
                    // About -60 dB: too quiet to be worth mixing.
                    if (std::fabs(start) <= 0.001f) continue;
                    int f = 0;
                    for (; f + 4 <= n; f += 4) {
                        d[static_cast<uint64_t>(f) * devChannels] += start * x[f * srcChannels];
                        d[static_cast<uint64_t>(f + 1) * devChannels] += start * x[(f + 1) * srcChannels];
                        d[static_cast<uint64_t>(f + 2) * devChannels] += start * x[(f + 2) * srcChannels];
                        d[static_cast<uint64_t>(f + 3) * devChannels] += start * x[(f + 3) * srcChannels];
                    }
                    // The up to three frames left over from the blocks of four.
                    for (; f < n; ++f) d[static_cast<uint64_t>(f) * devChannels] += start * x[f * srcChannels];
                }
            }
        }
        // Replaces whatever the ramps left behind, so the next period starts from this period's
        // targets even if the source ran short.
        std::memcpy(s->previousGains, params.gains, sizeof params.gains);
        s->previousPitchFactor = params.pitchFactor;
        s->mixedGain = s->gain;
    }

    AudioBuffer* mix = mixer->GetMixBuffer();
    // Has to follow the source loop: the scratch samples are no longer needed, and the block now
    // takes the device's channel count.
    mix->Prepare(devChannels, static_cast<uint32_t>(frames));
    mixer->Process(mix->data, devChannels, static_cast<uint32_t>(frames));
    if (out != nullptr) WriteOutput(device, mix->data, out, static_cast<uint64_t>(devChannels) * frames);

    // Set only after a completed mix and while the locks are still held, so the next period
    // measures its start delays from here.
    g_lastMixTime.store(Clock_NowMicros());
    AudioMixer::Unlock();
    context->lock.Unlock();
}

// Moves playing sources whatever their listener mask, so a source this device does not hear still
// runs on and ends.
void Mixer_Advance(ALCdevice_struct* device, int frames) {
    ALCcontext* context = alcGetCurrentContext();
    if (context == nullptr || device == nullptr) return;
    thread_local std::vector<int32_t> ended;
    ended.clear();
    context->lock.Lock();
    for (ALsource* s : context->sources) {
        if (s->state != AL_PLAYING || s->currentBuffer == nullptr) continue;
        // The frames the mix of this period played the source for: fewer when
        // it started inside the period. The mix sets the delay afresh for every
        // period it mixes the source in; the advance only reads it.
        const int n = s->startDelayFrames > 0 ? s->startDelayFrames : frames;
        // The whole period in one 64-bit step, equal to the frame-by-frame sum: 1600 x 15052 =
        // 24083200 is 1469 frames with 15104 left as the fraction.
        const uint64_t c = static_cast<uint64_t>(n) * Step(s, s->currentBuffer, device) + s->fraction;
        const uint64_t moved = c >> 14;
        uint64_t offset = static_cast<uint64_t>(s->offset) + moved;
        s->fraction = static_cast<uint32_t>(c & 0x3FFF);
        // Repeats until the offset lies inside a buffer, as one period can use up several short
        // queued buffers.
        for (;;) {
            const ALbuffer* b = s->currentBuffer;
            // Offset minus `moved` is the position before the period, so a source that began
            // beyond the loop end is not pulled back.
            if (s->looping && offset >= b->loopEnd && offset - moved < b->loopEnd) {
                const uint64_t loopLength = b->loopEnd > b->loopStart ? b->loopEnd - b->loopStart : 1;
                offset = (offset - b->loopEnd) % loopLength + b->loopStart;
                continue;
            }
            if (offset < b->length) break;
            if (s->queueHead != nullptr && b->queueNext != nullptr) {
                offset -= b->length;
                s->currentBuffer = b->queueNext;
                // Counts used-up queue buffers.
                ++s->buffersProcessed;
                continue;
            }
            // The end: a queued source has used up its last buffer too.
            if (s->queueHead != nullptr) {
                ++s->buffersProcessed;
                s->currentBuffer = nullptr;
            }
            // A source without a queue keeps its currentBuffer; the reset offset puts it back at
            // the first frame.
            s->state = AL_STOPPED;
            offset = 0;
            s->fraction = 0;
            ended.push_back(s->id);
            break;
        }
        s->offset = static_cast<uint32_t>(offset);
    }
    context->lock.Unlock();
    // Reported after the context lock is released, so the end-of-playback lock is not taken inside
    // it.
    if (!ended.empty()) EndOfPlayback_SourcesEnded(ended.data(), static_cast<int>(ended.size()));
}
