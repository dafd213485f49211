// The "Audio Debug!" display of the debug overlay (flag 0x10): one row per
// source of the current context in list order, with its buffer, queue
// counts, mixed gain, buffer name and play offset, and a box per queued
// buffer with a marker at the play position on the current one. Drawn on the
// main thread through the overlay's helpers, under the context lock, so the
// device thread never changes a source while its row is drawn.
#include <cstdint>

#include "audio/Audio_Voice.h"
#include "audio/al/AL.h"
#include "audio/al/Mixer.h"
#include "script/Debug_Overlay.h"

namespace {

constexpr uint32_t kOutline = 0x0FF00000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBoxText = 0xFFFF0000u;

// The row colour of a source's state; 0 for states that get no row.
uint32_t RowColour(int32_t state) {
    switch (state) {
        case AL_PLAYING: return 0xFFFFFFFFu;
        case AL_PAUSED: return 0xFF00FFFFu;
        case AL_STOPPED: return 0xFF0000FFu;
        default: return 0;
    }
}

// Voice slot id - 1 exists and is active: the source belongs to a voice.
bool Attached(int32_t id) {
    const std::vector<CNoise*>& voices = Audio_VoiceTable();
    const int64_t slot = static_cast<int64_t>(id) - 1;
    if (slot < 0 || slot >= static_cast<int64_t>(voices.size())) return false;
    const CNoise* v = voices[static_cast<size_t>(slot)];
    return v != nullptr && v->active != 0;
}

}  // namespace

void AudioDebug_DrawSources() {
    const DebugOverlayDrawing& d = g_debugOverlayDrawing;
    if (d.drawTextOutlined == nullptr || d.fillRect == nullptr || d.textWidth == nullptr || d.lineHeight == nullptr)
        return;
    ALCcontext* context = alcGetCurrentContext();
    if (context == nullptr) return;
    const float L = d.lineHeight();
    const float w3 = static_cast<float>(d.textWidth("MMM", 3));
    const float w5 = static_cast<float>(d.textWidth("MMMMM", 5));
    const float w8 = static_cast<float>(d.textWidth("MMMMMMMM", 8));
    MutexLock hold(context->lock);
    d.drawTextOutlined(10.0f, 100.0f, kOutline, kWhite, "Audio Debug!");
    d.drawTextOutlined(10.0f, 100.0f + L, kOutline, kWhite, "Active Sources");
    float y = 100.0f + 2.0f * L;
    for (const ALsource* s : context->sources) {
        const uint32_t colour = RowColour(s->state);
        if (colour == 0) continue;
        const bool attached = Attached(s->id);
        const ALbuffer* current = s->currentBuffer;
        d.drawTextOutlined(10.0f, y, kOutline, colour, "%d", s->id);
        d.drawTextOutlined(10.0f + w3, y, kOutline, colour, "%d",
                           attached && current != nullptr ? current->id : -1);
        d.drawTextOutlined(10.0f + 2.0f * w3, y, kOutline, colour, "%d", s->buffersProcessed);
        d.drawTextOutlined(10.0f + 3.0f * w3, y, kOutline, colour, "%d", s->buffersQueued);
        d.drawTextOutlined(10.0f + 4.0f * w3, y, kOutline, colour, "%d", static_cast<int>(s->mixedGain * 65536.0f));
        d.drawTextOutlined(10.0f + 4.0f * w3 + w5, y, kOutline, colour, "%-10s",
                           attached && current != nullptr && current->name != nullptr ? current->name : "none");
        d.drawTextOutlined(10.0f + 4.0f * w3 + w5 + 2.0f * w8, y, kOutline, colour, "%08x", s->offset);
        float x = 10.0f + 4.0f * w3 + w5 + 3.0f * w8;
        for (const ALbuffer* b = s->queueHead; b != nullptr; b = b->queueNext, x += 105.0f) {
            d.fillRect(x, y, 100.0f, L, colour);
            d.drawTextOutlined(x + 40.0f, y, 0, kBoxText, "%d", b->id);
            if (b == current) {
                const uint32_t end = b->loopEnd != 0 ? b->loopEnd : b->length;
                if (end != 0)
                    d.fillRect(x + static_cast<float>(static_cast<double>(s->offset) * 100.0 / end), y, 1.0f, L,
                               kBoxText);
            }
        }
        y += L;
    }
}
