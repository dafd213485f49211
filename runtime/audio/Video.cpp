/*
 * Keeps the one video player and carries a clip from opening to shutdown, while a backend does the
 * decoding. The script-facing calls and the per-frame update use the player directly; the backend
 * pushes sizes, frames and states back through functions that take the mutex or work on atomics. A
 * close is only recorded when asked for. The update then lets the backend work, applies a pending
 * volume, closes and releases the backend and posts the end event, so without updates a clip never
 * shuts down.
 */
#include "audio/Video.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Console.h"
#include "data/DsMap.h"
#include "network/Async_Events.h"

namespace {

// The state and the close flag are atomic because backend threads reach them without the lock. The
// frame and size fields need the mutex, and the rest has no protection and belongs to the main
// thread.
struct VideoPlayer {
    VideoBackend* backend = nullptr;
    // Written on the main thread and by the backend's events (any thread).
    std::atomic<int> state{VIDEO_OPENING};
    // A close asked for (script, end of the clip, an error event) that the
    // update has not carried out yet: no event that comes in meanwhile can
    // lose it.
    std::atomic<bool> closeRequested{false};
    // Video_Open does not reset this, so the flag carries over to the next clip for as long as the
    // player is kept.
    bool loop = false;
    double currentVolume = -1.0;
    double requestedVolume = 1.0;
    int width = 1280, height = 720;
    std::vector<uint8_t> frame;
    int frameW = 0, frameH = 0;
};

// The player. The main thread alone replaces it, under "VIDEOMutex"; the
// backend's calls, which may come on its own threads, take a reference under
// the same lock, so a player dropped by a failed open is never reached
// through a stale pointer.
std::shared_ptr<VideoPlayer> g_player;
VideoBackendFactory g_factory = nullptr;
// "VIDEOMutex": the player pointer, the frame and the size.
std::mutex g_videoMutex;
std::atomic<void (*)(int)> g_stateObserver{nullptr};

// The returned copy holds a reference, so the player outlives the lock even if DropPlayer resets
// the global pointer meanwhile.
std::shared_ptr<VideoPlayer> Shared() {
    std::lock_guard<std::mutex> lock(g_videoMutex);
    return g_player;
}

// Stores without looking at the old state; the observer then runs on the calling thread, after the
// store.
void Enter(VideoPlayer& p, int state) {
    p.state.store(state);
    if (void (*observer)(int) = g_stateObserver.load()) observer(state);
}

// The flag goes up before the state, so a request still reaches the update if another state is
// stored over this one.
void RequestClose(VideoPlayer& p) {
    p.closeRequested.store(true);
    Enter(p, VIDEO_CLOSE_REQUESTED);
}

// Takes no lock, since Close may wait for a backend thread that is itself waiting for the mutex.
// After a normal shutdown the backend has already been closed once, so Close must tolerate a
// second call.
void ReleaseBackend() {
    if (g_player == nullptr || g_player->backend == nullptr) return;
    g_player->backend->Close();
    delete g_player->backend;
    g_player->backend = nullptr;
}

// The backend (its threads and everything it made) goes first, then the player.
void DropPlayer() {
    if (g_player == nullptr) return;
    ReleaseBackend();
    std::lock_guard<std::mutex> lock(g_videoMutex);
    g_player.reset();
}

void PostEvent(const char* type) {
    const int32_t map = DsMap_CreateFromPairs({{"type", 0.0, type}});
    Async_PostMapEvent(map, VIDEO_ASYNC_EVENT);
}

}  // namespace

void Video_SetBackendFactory(VideoBackendFactory factory) { g_factory = factory; }

void Video_Open(const char* path) {
    // A close alone does not free the player: until Video_Update has taken the state to 9, a new
    // open is refused.
    if (g_player != nullptr && g_player->state != VIDEO_SHUT_DOWN) {
        DebugConsole->Output("Please close video player before attempting to play a new one\n");
        return;
    }
    // The player is kept; the shut-down clip's backend is already released.
    if (g_player == nullptr) {
        std::lock_guard<std::mutex> lock(g_videoMutex);
        g_player = std::make_shared<VideoPlayer>();
    }
    ReleaseBackend();
    g_player->closeRequested = false;
    Enter(*g_player, VIDEO_OPENING);
    // The unequal pair (-1 against 1) makes the update send full volume once the new clip has a
    // volume control; the last clip's volume is not kept.
    g_player->currentVolume = -1.0;
    g_player->requestedVolume = 1.0;
    {
        std::lock_guard<std::mutex> lock(g_videoMutex);
        g_player->width = 1280;
        g_player->height = 720;
        g_player->frame.clear();
    }
    g_player->backend = g_factory != nullptr ? g_factory() : nullptr;
    // The mutex must not be held here: a backend may call Video_SetFrameSize from inside Open, and
    // the mutex is not recursive.
    if (g_player->backend == nullptr || path == nullptr || !g_player->backend->Open(path)) {
        // Whatever the failed open made is closed and released with the
        // backend before the player goes.
        DebugConsole->Output("Video player being freed\n");
        DropPlayer();
    }
}

int Video_GetOpenState() { return g_player != nullptr && g_player->state != VIDEO_SHUT_DOWN ? 0 : -1; }

int Video_GetWidth() {
    std::lock_guard<std::mutex> lock(g_videoMutex);
    return g_player != nullptr ? g_player->width : 0;
}

int Video_GetHeight() {
    std::lock_guard<std::mutex> lock(g_videoMutex);
    return g_player != nullptr ? g_player->height : 0;
}

bool Video_CopyFrame(uint8_t* out, int w, int h) {
    std::lock_guard<std::mutex> lock(g_videoMutex);
    if (g_player == nullptr || g_player->frame.empty() || out == nullptr || w <= 0 || h <= 0) return false;
    const size_t want = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    // Bytes are copied in sequence with no scaling or row matching. A 100 x 100 request takes up
    // to 40000 bytes, and a smaller frame leaves the rest of out untouched.
    const size_t n = want < g_player->frame.size() ? want : g_player->frame.size();
    std::memcpy(out, g_player->frame.data(), n);
    return true;
}

void Video_SetLoop(bool loop) {
    if (g_player != nullptr) g_player->loop = loop;
}

bool Video_IsLooping() { return g_player != nullptr && g_player->loop; }

double Video_GetDuration() {
    if (g_player == nullptr || g_player->backend == nullptr) return 0.0;
    // 10000 units of 100 ns make a millisecond, and the integer division drops the fraction:
    // 12345678 gives 1234.
    return static_cast<double>(g_player->backend->Duration() / 10000);
}

double Video_GetPosition() {
    int64_t t = 0;
    if (g_player == nullptr || g_player->backend == nullptr || !g_player->backend->ClockTime(&t)) return 0.0;
    return static_cast<double>(t / 10000);
}

int Video_GetStatus() {
    if (g_player == nullptr) return 0;
    // Script status numbers differ from VideoState: paused is 5 there but 3 here. Stopped and
    // every closing state read as 0, the same as no player.
    switch (g_player->state) {
    case VIDEO_OPENING: return 1;
    case VIDEO_PLAYING: return 2;
    case VIDEO_PAUSED: return 3;
    default: return 0;
    }
}

double Video_GetVolume() {
    if (g_player == nullptr || g_player->backend == nullptr || !g_player->backend->HasVolumeControl()) return 1.0;
    return g_player->backend->ChannelVolume();
}

void Video_SetVolume(double volume) {
    if (g_player == nullptr || volume == g_player->currentVolume) return;
    // Without a volume control only the request changes, and Video_Update sends it once the
    // control appears.
    g_player->requestedVolume = volume;
    if (g_player->backend != nullptr && g_player->backend->HasVolumeControl()) {
        g_player->currentVolume = volume;
        g_player->backend->SetAllChannelVolumes(static_cast<float>(volume));
    }
}

void Video_SeekTo(double milliseconds) {
    if (g_player == nullptr || g_player->backend == nullptr) return;
    if (!g_player->backend->CanSeek()) {
        DebugConsole->Output("Error seeking video (No capability)\n");
        return;
    }
    uint32_t error = 0;
    // Milliseconds become 100 ns units: 1500 gives 15000000.
    if (!g_player->backend->Start(static_cast<int64_t>(milliseconds * 10000.0), &error))
        DebugConsole->Output("Error seeking video 0x%x\n", error);
}

void Video_Pause() {
    if (g_player != nullptr && g_player->backend != nullptr) g_player->backend->Pause();
}

void Video_Resume() {
    uint32_t error = 0;
    if (g_player != nullptr && g_player->backend != nullptr) g_player->backend->Start(-1, &error);
}

void Video_Close() {
    // After shutdown the backend is null, so closing again does nothing and posts no second end
    // event.
    if (g_player != nullptr && g_player->backend != nullptr) RequestClose(*g_player);
}

void Video_Update() {
    if (g_player == nullptr) return;
    // Runs first because the backend may reach the end of the clip in here; the close that
    // requests is then carried out in this same call.
    if (g_player->backend != nullptr && g_player->state != VIDEO_SHUT_DOWN) g_player->backend->Update();
    if (g_player->requestedVolume != g_player->currentVolume && g_player->backend != nullptr &&
        g_player->backend->HasVolumeControl()) {
        g_player->currentVolume = g_player->requestedVolume;
        g_player->backend->SetAllChannelVolumes(static_cast<float>(g_player->currentVolume));
    }
    VideoPlayer& p = *g_player;
    // Either sign is enough. The exchange consumes the flag, so one request closes one clip.
    if (p.backend != nullptr && (p.closeRequested.exchange(false) || p.state == VIDEO_CLOSE_REQUESTED)) {
        Enter(p, VIDEO_CLOSING);
        // The decoders close at once, so the clip is closed when this returns.
        p.backend->Close();
        Enter(p, VIDEO_CLOSED);
    }
    // Also reached when the backend itself reported VIDEO_CLOSED. Moving to 9 first keeps this
    // block from running twice for one clip.
    if (p.state == VIDEO_CLOSED) {
        Enter(p, VIDEO_SHUT_DOWN);
        ReleaseBackend();
        {
            // Cleared only after the backend is gone, so none of its threads can store a late
            // frame.
            std::lock_guard<std::mutex> lock(g_videoMutex);
            g_player->frame.clear();
        }
        // The state is already 9 here, so a handler of this event can open the next clip.
        PostEvent("video_end");
    }
}

void Video_SetFrameSize(int w, int h) {
    std::lock_guard<std::mutex> lock(g_videoMutex);
    if (g_player == nullptr || w <= 0 || h <= 0) return;
    g_player->width = w;
    g_player->height = h;
}

void Video_DeliverFrame(const uint8_t* pixels, int w, int h) {
    std::lock_guard<std::mutex> lock(g_videoMutex);
    if (g_player == nullptr || pixels == nullptr || w <= 0 || h <= 0) return;
    // The pixels are copied, so the caller may reuse its buffer on return.
    g_player->frame.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    g_player->frameW = w;
    g_player->frameH = h;
}

void Video_SetState(int state) {
    const std::shared_ptr<VideoPlayer> p = Shared();
    if (p == nullptr) return;
    if (state == VIDEO_CLOSED) {
        Enter(*p, VIDEO_CLOSED);
        return;
    }
    if (state == VIDEO_CLOSE_REQUESTED) {
        RequestClose(*p);
        return;
    }
    // Playing, paused or stopped: never over a close that was asked for or
    // is under way.
    int current = p->state.load();
    do {
        // When another thread changes the state first, the exchange fails and reloads current, and
        // this test runs again. A playing event that read 1 and then meets 6 therefore returns
        // without storing.
        if (p->closeRequested.load() || current >= VIDEO_CLOSE_REQUESTED) return;
    } while (!p->state.compare_exchange_weak(current, state));
    // The exchange above has already stored the state, so only the observer part of Enter is
    // repeated.
    if (void (*observer)(int) = g_stateObserver.load()) observer(state);
    if (state == VIDEO_PLAYING) PostEvent("video_start");
}

int Video_GetState() { return g_player != nullptr ? g_player->state.load() : 0; }

void Video_ReachedEnd() {
    if (g_player == nullptr) return;
    uint32_t error = 0;
    // If the restart fails, as on a clip that cannot seek, control falls through and the looping
    // clip closes like any other.
    if (g_player->loop && g_player->backend != nullptr && g_player->backend->Start(0, &error)) return;
    RequestClose(*g_player);
}

void Video_Reset() { DropPlayer(); }

void Video_ReleaseSound() {
    if (g_player != nullptr && g_player->backend != nullptr) g_player->backend->ReleaseSound();
}

void Video_SetStateObserver(void (*observer)(int state)) { g_stateObserver.store(observer); }
