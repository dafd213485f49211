// The video player: at most one, made by the first open and kept for the
// process. Its state machine, loop flag, volume requests and latest frame
// (32-bit pixels under "VIDEOMutex") live here; decoding is done by a
// backend behind a small interface (audio/VideoDecoder on FFmpeg), made
// anew for each clip and released when the player shuts down. Every start of
// playback posts "video_start", the shut-down "video_end" (asynchronous
// Other event 70, a map with the one key "type").
#pragma once
#include <cstddef>
#include <cstdint>

// The asynchronous event subtype of "video_start" and "video_end".
constexpr int32_t VIDEO_ASYNC_EVENT = 70;

enum VideoState : int {
    VIDEO_OPENING = 1,
    VIDEO_PLAYING = 2,
    VIDEO_STOPPED = 4,
    VIDEO_PAUSED = 5,
    VIDEO_CLOSE_REQUESTED = 6,
    VIDEO_CLOSING = 7,
    VIDEO_CLOSED = 8,
    VIDEO_SHUT_DOWN = 9,
};

// What a decoder offers the player. Times are in 100-nanosecond units.
class VideoBackend {
public:
    virtual ~VideoBackend() = default;
    // Opens the clip; false when it cannot be played.
    virtual bool Open(const char* path) = 0;
    // Starts at a position, or at the current one for -1; false on failure
    // (its error code in *error).
    virtual bool Start(int64_t position, uint32_t* error) = 0;
    virtual void Pause() = 0;
    virtual void Close() = 0;
    virtual bool CanSeek() const = 0;
    virtual int64_t Duration() const = 0;
    // The presentation clock; false when there is none or it cannot be read.
    virtual bool ClockTime(int64_t* time) const = 0;
    // The audio channels' volume control; false when the clip has none.
    virtual bool HasVolumeControl() const = 0;
    virtual float ChannelVolume() const = 0;
    virtual void SetAllChannelVolumes(float volume) = 0;
    // Called on the main thread at the start of every player update (once a
    // frame): a decoder that presents frames by the clock does it here.
    virtual void Update() {}
    // The audio system is shutting down: every AL object of the clip goes
    // (a later update may make them again).
    virtual void ReleaseSound() {}
};

// Makes the backend for a new player. The default has no decoder: every
// open fails. Tests and the media layer install theirs.
using VideoBackendFactory = VideoBackend* (*)();
void Video_SetBackendFactory(VideoBackendFactory factory);

// Opens a clip (see the video builtins); refused while a player exists that
// is not shut down.
void Video_Open(const char* path);
// 0 while a player exists whose state is not 9, else -1.
int Video_GetOpenState();
int Video_GetWidth();
int Video_GetHeight();
// Copies at most w * h * 4 bytes of the latest frame into out; false without one.
bool Video_CopyFrame(uint8_t* out, int w, int h);
void Video_SetLoop(bool loop);
bool Video_IsLooping();
double Video_GetDuration();
double Video_GetPosition();
int Video_GetStatus();
double Video_GetVolume();
void Video_SetVolume(double volume);
void Video_SeekTo(double milliseconds);
void Video_Pause();
void Video_Resume();
void Video_Close();
// The per-frame update: lets the backend present its frame, applies a
// pending volume and carries out a close request (closing, closed, shut
// down: the backend is released, "video_end" posted).
void Video_Update();

// ---- the backend's side ----
// The clip's frame size; the player starts at 1280 x 720.
void Video_SetFrameSize(int w, int h);
// Stores a frame (w * h * 4 bytes) as the latest one.
void Video_DeliverFrame(const uint8_t* pixels, int w, int h);
// Sets the state from the backend's events (any thread): playing posts
// "video_start"; 6 asks for the close (an error, a lost output); 8 reports
// the close done. A close that was asked for is never undone by a playing,
// paused or stopped event that comes in at the same moment.
void Video_SetState(int state);
// The end of the clip (main thread): a looping player starts again at 0,
// another is asked to close (the next updates shut it down).
void Video_ReachedEnd();
int Video_GetState();

// Drops the player (tests, shutdown).
void Video_Reset();

// Called by the audio system's shutdown before its AL context goes.
void Video_ReleaseSound();

// Tests: called with every state the player enters, in order (main thread or
// the backend's thread); null to stop.
void Video_SetStateObserver(void (*observer)(int state));
