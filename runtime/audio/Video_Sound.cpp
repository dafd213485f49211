#include "audio/Video_Sound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "audio/al/AL.h"
#include "audio/al/Device.h"
#include "platform/Clock.h"

namespace {

// The thread's pass interval on the real clock.
constexpr auto kPassInterval = std::chrono::milliseconds(5);
// On the real clock the difference is judged by its smallest value over this
// long (longer than any device period), once that much has been seen.
constexpr int64_t kWindowMicros = 250000;
constexpr int64_t kWindowNeeded = 200000;
// Behind by more than this, the track seeks rather than decoding its way on.
constexpr int64_t kSkipBySeekMicros = 2000000;
constexpr int64_t kNone = std::numeric_limits<int64_t>::min();

bool ManualClockInUse() {
    ClockSource* c = Clock_GetSource();
    return c != nullptr && c->Manual();
}

}  // namespace

VideoSound::VideoSound(std::unique_ptr<VideoSampleSource> samples) : m_samples(std::move(samples)) {}

VideoSound::~VideoSound() { Detach(); }

void VideoSound::SetTolerance(int64_t micros) { m_tolerance = micros > 0 ? micros : 1; }

bool VideoSound::Attach() {
    if (Attached()) return true;
    ALCcontext* context = alcGetCurrentContext();
    if (context == nullptr || m_samples == nullptr) return false;
    const int rate = context->device != nullptr && context->device->frequency > 0 ? context->device->frequency : 48000;
    if (!m_samples->SetRate(rate)) return false;
    int32_t source = 0;
    alGenSources(1, &source);
    if (source == 0) return false;
    int32_t ids[kBuffers] = {};
    alGenBuffers(kBuffers, ids);
    for (int32_t id : ids) {
        if (id == 0) {
            alDeleteBuffers(kBuffers, ids);
            alDeleteSources(1, &source);
            return false;
        }
    }
    // Heard as it is: no distance, no panning.
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    alSourcei(source, AL_NO_PANNING, 1);
    alSourcef(source, AL_GAIN, m_volume);
    m_context = context;
    m_rate = rate;
    m_sourceId = source;
    m_queued.clear();
    m_free.clear();
    for (int i = 0; i < kBuffers; ++i) {
        m_ids[i] = ids[i];
        m_data[i].assign(static_cast<size_t>(kBufferFrames) * 2, 0.0f);
        m_free.push_back(i);
    }
    m_todo = 0;
    m_ended = false;
    m_window.clear();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_quit = false;
        // The track starts where the picture stands (a later attachment, or
        // one made after the picture moved on).
        m_restart = m_touched || m_clock.position != 0 || m_clock.running;
        m_passesAsked = m_passesDone = 0;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

void VideoSound::Detach() {
    if (!Attached()) return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
    // A context that has gone (audio closed without telling the player) took
    // the source and buffers with it.
    if (alcGetCurrentContext() == m_context) {
        Flush();
        alDeleteSources(1, &m_sourceId);
        alDeleteBuffers(kBuffers, m_ids);
    }
    m_context = nullptr;
    m_sourceId = 0;
    for (int32_t& id : m_ids) id = 0;
    m_queued.clear();
    m_free.clear();
}

void VideoSound::SetVolume(float volume) {
    if (std::isnan(volume)) return;
    m_volume = std::clamp(volume, 0.0f, 1.0f);
    if (m_sourceId != 0) alSourcef(m_sourceId, AL_GAIN, m_volume);
}

void VideoSound::SetClock(const VideoPictureClock& clock) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_clock = clock;
        // Paused at once; playing again is the thread's (it knows whether
        // anything is queued).
        if (!clock.running && m_sourceId != 0) alSourcePause(m_sourceId);
    }
    m_wake.notify_all();
}

void VideoSound::Restart(const VideoPictureClock& clock) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_clock = clock;
        m_restart = true;
    }
    m_wake.notify_all();
}

void VideoSound::WaitForPass() {
    if (!Attached()) return;
    std::unique_lock<std::mutex> lock(m_lock);
    const uint64_t asked = ++m_passesAsked;
    m_wake.notify_all();
    m_wake.wait(lock, [&] { return m_passesDone >= asked || m_quit; });
}

void VideoSound::Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_quit) {
        if (ManualClockInUse()) {
            // Passes only when asked; the clock may be swapped meanwhile.
            if (!m_wake.wait_for(lock, std::chrono::milliseconds(100),
                                 [&] { return m_quit || m_passesAsked > m_passesDone; }))
                continue;
        } else {
            m_wake.wait_for(lock, kPassInterval);
        }
        if (m_quit) break;
        const uint64_t asked = m_passesAsked;
        Pass(lock);
        m_passesDone = asked;
        m_wake.notify_all();
    }
}

// Stops the source and takes every buffer off it (m_lock held, or the thread
// joined).
void VideoSound::Flush() {
    alSourceStop(m_sourceId);
    int32_t queued = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_QUEUED, &queued);
    if (queued > 0) {
        int32_t ids[kBuffers] = {};
        alSourceUnqueueBuffers(m_sourceId, std::min(queued, kBuffers), ids);
    }
    // Back to the start of an empty queue.
    alSourcei(m_sourceId, AL_BUFFER, 0);
    for (const Queued& q : m_queued) m_free.push_back(q.index);
    m_queued.clear();
}

void VideoSound::Pass(std::unique_lock<std::mutex>& lock) {
    // The audio system is going away: its shutdown detaches the sound.
    if (alcGetCurrentContext() != m_context) return;
    if (m_restart) {
        m_restart = false;
        Flush();
        const int64_t target = std::max<int64_t>(m_clock.At(Clock_NowMicros()), 0);
        lock.unlock();
        const bool sought = (!m_touched && target == 0) || m_samples->Seek(target);
        lock.lock();
        if (sought) m_nextClip = target;
        m_touched = true;
        m_ended = false;
        m_todo = 0;
        m_window.clear();
        // A newer request came in while seeking: the next pass serves it.
        if (m_restart || m_quit) return;
    }

    // Buffers the mixer is done with go back to the free list; the clip time
    // the mixer has reached is read in the same moment.
    int32_t state = AL_INITIAL;
    int64_t mixed = kNone;
    {
        MutexLock al(m_context->lock);
        ALsource* s = AL_FindSource(m_context, m_sourceId);
        if (s == nullptr) return;
        const int processed = std::min<int>(s->buffersProcessed, static_cast<int>(m_queued.size()));
        if (processed > 0) {
            int32_t ids[kBuffers] = {};
            alSourceUnqueueBuffers(m_sourceId, processed, ids);
            for (int i = 0; i < processed; ++i) {
                m_free.push_back(m_queued.front().index);
                m_queued.pop_front();
            }
        }
        state = s->state;
        if (state == AL_PLAYING && s->currentBuffer != nullptr && !m_queued.empty() &&
            s->currentBuffer->id == m_ids[m_queued.front().index])
            mixed = m_queued.front().start + FramesToMicros(s->offset);
    }

    // How far the sound is from the picture, less the corrections already
    // queued that the mixer has not reached yet.
    const int64_t now = Clock_NowMicros();
    if (mixed != kNone && m_clock.running && m_todo == 0) {
        int64_t pending = 0;
        for (size_t i = 1; i < m_queued.size(); ++i) pending += m_queued[i].correction;
        const int64_t difference = mixed - m_clock.At(now) - pending;
        int64_t judged = difference;
        if (!ManualClockInUse()) {
            m_window.emplace_back(now, difference);
            while (m_window.front().first < now - kWindowMicros) m_window.pop_front();
            judged = 0;
            if (now - m_window.front().first >= kWindowNeeded) {
                judged = m_window.front().second;
                for (const auto& entry : m_window) judged = std::min(judged, entry.second);
            }
        }
        if (judged > m_tolerance || judged < -m_tolerance) {
            m_todo = judged;
            m_window.clear();
        }
    }

    while (!m_free.empty() && !m_ended && !m_restart && !m_quit) {
        const int index = m_free.back();
        m_free.pop_back();
        if (!Fill(lock, index)) {
            m_free.push_back(index);
            break;
        }
    }
    if (m_restart || m_quit) return;

    if (m_clock.running) {
        if (state != AL_PLAYING && !m_queued.empty()) alSourcePlay(m_sourceId);
    } else if (state == AL_PLAYING) {
        alSourcePause(m_sourceId);
    }
}

bool VideoSound::Fill(std::unique_lock<std::mutex>& lock, int index) {
    std::vector<float>& data = m_data[index];
    int pad = 0;
    int64_t applied = 0;
    lock.unlock();
    if (m_todo > 0) {
        // Ahead: silence in front holds the track back.
        const int64_t frames = std::min<int64_t>(MicrosToFrames(m_todo), kBufferFrames);
        pad = static_cast<int>(frames);
        applied = FramesToMicros(pad);
        m_todo = pad < kBufferFrames ? 0 : m_todo - applied;
        std::fill(data.begin(), data.begin() + static_cast<ptrdiff_t>(pad) * 2, 0.0f);
    } else if (m_todo < 0) {
        // Behind: the track moves on by the difference.
        const int64_t behind = -m_todo;
        m_todo = 0;
        if (behind >= kSkipBySeekMicros) {
            if (m_samples->Seek(m_nextClip + behind)) {
                m_nextClip += behind;
                applied = -behind;
            }
        } else {
            int64_t left = MicrosToFrames(behind);
            m_scratch.resize(static_cast<size_t>(kBufferFrames) * 2);
            while (left > 0) {
                int64_t start = 0;
                const int n = m_samples->Read(m_scratch.data(), static_cast<int>(std::min<int64_t>(left, kBufferFrames)),
                                              &start);
                if (n <= 0) break;
                left -= n;
                applied -= FramesToMicros(n);
                m_nextClip = start + FramesToMicros(n);
            }
        }
    }
    int64_t start = m_nextClip;
    // A buffer of silence alone reads nothing.
    int n = pad < kBufferFrames
                ? m_samples->Read(data.data() + static_cast<ptrdiff_t>(pad) * 2, kBufferFrames - pad, &start)
                : 0;
    m_touched = true;
    lock.lock();
    if (n <= 0 && pad < kBufferFrames) {
        m_ended = true;
        if (pad == 0) return false;
        n = 0;
        start = m_nextClip;
    }
    m_nextClip = start + FramesToMicros(n);
    const int frames = pad + n;
    alBufferData(m_ids[index], AL_FORMAT_STEREO_FLOAT32, data.data(), frames * 2 * static_cast<int32_t>(sizeof(float)),
                 m_rate);
    alSourceQueueBuffers(m_sourceId, 1, &m_ids[index]);
    m_queued.push_back({index, start - FramesToMicros(pad), applied});
    return true;
}
