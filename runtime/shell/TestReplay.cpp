/*
 * Makes a replayed run repeatable and comparable with another. The installer swaps in a manually
 * stepped clock; then the hook after each frame counts it, writes a line hashing the current room
 * and the random state, and may stop the run once playback has ended. Closing clears the file, the
 * tried flag and the frame count, so the next run numbers from 1 again, while the clock object
 * stays for reuse.
 */
#include "shell/TestReplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Random.h"
#include "platform/Clock.h"
#include "shell/input/IO_Record.h"
#include "world/Instance.h"
#include "world/Room_Class.h"
#include "world/MainLoop.h"
#include "world/Room_Main.h"
#include "world/Run_Main.h"

namespace {

ManualClock* g_stepped = nullptr;
FILE* g_digest = nullptr;
bool g_digestTried = false;
int64_t g_frame = 0;

// Unset, empty and exactly "0" are off; other text is on, even "00" or "false".
bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != 0 && std::strcmp(v, "0") != 0;
}

// FNV-1a over 64 bits.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void Add(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
    template <class T>
    void Add(const T& v) {
        Add(&v, sizeof v);
    }
};

}  // namespace

bool TestReplay_InstallSteppedClock() {
    const char* v = std::getenv("TW_TEST_STEPPED_CLOCK");
    if (v == nullptr || *v == 0) return false;
    // A later call keeps the existing clock and its reading. Text with no leading number, or a
    // negative one, starts at 0.
    if (g_stepped == nullptr) {
        char* end = nullptr;
        const long long start = std::strtoll(v, &end, 10);
        g_stepped = new ManualClock(end != v && start >= 0 ? start : 0);
    }
    // The frame loop's thread moves it; a restart runs on the same thread.
    g_stepped->DriveFromThisThread();
    Clock_SetSource(g_stepped);
    if (Set("TW_TEST_NO_DRAW")) Run_SetDrawEnabled(false);
    return true;
}

uint64_t TestReplay_FrameDigest() {
    Digest d;
    if (CRoom* room = Room_GetCurrent()) {
        const int32_t index = Room_GetCurrentIndex();
        d.Add(index);
        // The hash depends on list order: the same instances linked in another order give another
        // digest.
        for (CInstance* i = room->active.head; i != nullptr; i = i->nextInRoom) {
            d.Add(i->id);
            d.Add(i->object_index);
            d.Add(i->x);
            d.Add(i->y);
        }
    }
    RandomState r;
    Random_SaveState(&r);
    d.Add(r);
    return d.h;
}

void TestReplay_AfterFrame() {
    ++g_frame;
    if (!g_digestTried) {
        // Set before the open, so a failed open is reported once and not retried every frame.
        g_digestTried = true;
        if (const char* path = std::getenv("TW_TEST_FRAME_DIGEST"); path != nullptr && *path != 0) {
            g_digest = std::fopen(path, "w");
            if (g_digest == nullptr) std::fprintf(stderr, "Unable to write the frame digest to %s\n", path);
        }
    }
    if (g_digest != nullptr)
        std::fprintf(g_digest, "%lld %d %016llx\n", static_cast<long long>(g_frame),
                     Room_GetCurrent() != nullptr ? Room_GetCurrentIndex() : -1,
                     static_cast<unsigned long long>(TestReplay_FrameDigest()));
    // Checked after the digest line is written, so the stopping frame is still recorded.
    if (InputFile_IsPlayback() && InputFile_PlaybackEnded() && Set("TW_TEST_END_WITH_PLAYBACK")) Run_SetRunning(false);
}

void TestReplay_Close() {
    if (g_digest != nullptr) std::fclose(g_digest);
    g_digest = nullptr;
    g_digestTried = false;
    g_frame = 0;
}
