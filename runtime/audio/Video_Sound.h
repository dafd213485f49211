// The sound track of the playing video: the clip's samples (stereo floats at
// the output's rate, from a VideoSampleSource that the decoder supplies) are
// streamed through one AL source of the engine's own mixer by a thread of its
// own, and kept in step with the picture clock.
//
// Keeping in step: every queued buffer knows the clip time of its first
// frame, so the clip time the mixer has reached is known; the thread compares
// it with the picture's position and, when they are further apart than the
// tolerance, pads the next buffer with silence (sound ahead) or skips samples
// (sound behind). On a clock that moves only when told to (tests), the thread
// runs one pass per player update and the update waits for it, so what is
// queued depends on the clock alone; on the real clock it runs every few
// milliseconds and judges by the smallest difference seen over a short window
// (the mixer's position moves in whole device periods).
//
// The AL objects exist while the sound is attached: from the first player
// update that finds an AL context (the audio system started) until the clip
// closes or the audio system shuts down (a later update attaches again).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct ALCcontext;

// The samples of a clip's sound track. Used by one thread at a time.
class VideoSampleSource {
public:
    virtual ~VideoSampleSource() = default;
    // The rate (frames a second) the samples are converted to; false when it
    // cannot be used.
    virtual bool SetRate(int rate) = 0;
    // Up to `frames` stereo frames (interleaved floats) into out; the clip
    // time (microseconds) of the first one in *start. 0 at the end of the
    // track or when it cannot be decoded further.
    virtual int Read(float* out, int frames, int64_t* start) = 0;
    // Moves to a clip time (microseconds): the next Read starts there. False
    // when it cannot (the track then goes on from where it stands).
    virtual bool Seek(int64_t micros) = 0;
};

// The picture clock: while running, the clip time at clock time t
// (microseconds, Clock_NowMicros) is position + (t - clock); else position.
struct VideoPictureClock {
    bool running = false;
    int64_t position = 0;
    int64_t clock = 0;
    int64_t At(int64_t now) const { return running ? position + (now - clock) : position; }
};

class VideoSound {
public:
    // Frames of one AL buffer and the buffers of the queue.
    static constexpr int kBufferFrames = 1024;
    static constexpr int kBuffers = 6;

    explicit VideoSound(std::unique_ptr<VideoSampleSource> samples);
    ~VideoSound();
    VideoSound(const VideoSound&) = delete;
    VideoSound& operator=(const VideoSound&) = delete;

    // Largest difference between sound and picture left alone (microseconds).
    void SetTolerance(int64_t micros);
    // Makes the AL source and buffers and starts the thread when an AL context
    // is current; true when attached.
    bool Attach();
    // Ends the thread and deletes the AL objects; the samples are kept for a
    // later Attach.
    void Detach();
    bool Attached() const { return m_thread.joinable(); }
    // The source's gain, 0 to 1 (a value outside is clamped; NaN is ignored).
    // Kept across attachments.
    void SetVolume(float volume);
    float Volume() const { return m_volume; }
    // The picture started, paused or resumed.
    void SetClock(const VideoPictureClock& clock);
    // The picture jumped (seek, loop): the queued sound is dropped and the
    // track goes on from the clock's position.
    void Restart(const VideoPictureClock& clock);
    // Runs one pass of the thread and waits for it (nothing when detached).
    void WaitForPass();
    // The AL source (0 when detached).
    int32_t Source() const { return m_sourceId; }

private:
    struct Queued {
        int index;          // into m_ids / m_data
        int64_t start;      // clip time of the buffer's first frame (microseconds)
        int64_t correction; // silence put in front (+) or samples skipped (-), microseconds
    };

    void Run();
    // One pass with m_lock held (released while decoding).
    void Pass(std::unique_lock<std::mutex>& lock);
    void Flush();
    // Fills one free buffer and queues it; false when the track has ended.
    bool Fill(std::unique_lock<std::mutex>& lock, int index);
    int64_t FramesToMicros(int64_t frames) const { return frames * 1000000 / m_rate; }
    int64_t MicrosToFrames(int64_t micros) const { return micros * m_rate / 1000000; }

    std::unique_ptr<VideoSampleSource> m_samples;
    int64_t m_tolerance = 20000;
    float m_volume = 1.0f;

    // Made by Attach, deleted by Detach (main thread); used by the thread.
    ALCcontext* m_context = nullptr;
    int32_t m_sourceId = 0;
    int32_t m_ids[kBuffers] = {};
    std::vector<float> m_data[kBuffers];
    int m_rate = 48000;
    std::thread m_thread;

    // The thread's own.
    std::deque<Queued> m_queued;
    std::vector<int> m_free;
    std::vector<float> m_scratch;
    int64_t m_nextClip = 0;   // clip time after the last frame read
    int64_t m_todo = 0;       // correction still to apply (microseconds)
    bool m_ended = false;
    bool m_touched = false;   // samples have been read since they were made
    std::deque<std::pair<int64_t, int64_t>> m_window;  // (clock, difference)

    // Shared between the main thread and the thread.
    std::mutex m_lock;
    std::condition_variable m_wake;
    VideoPictureClock m_clock;
    bool m_restart = false;
    bool m_quit = false;
    uint64_t m_passesAsked = 0;
    uint64_t m_passesDone = 0;
};
