/*
 * Turns an output format into a speaker layout and a 512-direction table of speaker gains, and
 * drives the mixer for the playback devices. SDL calls in from its audio callback, the null device
 * paces itself by the clock on its own thread, and an offline device is driven by its caller; each
 * path calls Mixer_Mix and then Mixer_Advance with the same frame count. Panning has to be set up
 * before a device starts, because set-up takes no lock against the mixing thread. alcOpen and
 * alcClose hold the one open device and tie it to the current context.
 */
#include "audio/al/Device.h"
#include "audio/al/Capture.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/al/Mixer.h"
#include "core/Console.h"
#include "platform/AudioDevice.h"
#include "platform/Clock.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// Both change only in alcOpen, once the context is current, and in alcClose, so g_openDevice is
// non-null exactly while audio is open.
bool g_open = false;
ALCdevice_struct* g_openDevice = nullptr;

// Speaker arrangement without the sample size: the 8-bit, 16-bit and float variants of a format
// share one layout.
enum class Layout { Mono, Stereo, Quad, Surround51, Surround61, Surround71, Other };

Layout LayoutOf(int32_t format) {
    switch (format) {
        case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_MONO_FLOAT32: return Layout::Mono;
        case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16: case AL_FORMAT_STEREO_FLOAT32: return Layout::Stereo;
        case AL_FORMAT_QUAD8: case AL_FORMAT_QUAD16: case AL_FORMAT_QUAD32: return Layout::Quad;
        case AL_FORMAT_51CHN8: case AL_FORMAT_51CHN16: case AL_FORMAT_51CHN32: return Layout::Surround51;
        case AL_FORMAT_61CHN8: case AL_FORMAT_61CHN16: case AL_FORMAT_61CHN32: return Layout::Surround61;
        case AL_FORMAT_71CHN8: case AL_FORMAT_71CHN16: case AL_FORMAT_71CHN32: return Layout::Surround71;
        default: return Layout::Other;
    }
}

struct SpeakerAngle {
    int32_t speaker;
    float degrees;
};

// Stores the speakers in the order given and their angles in radians, so -90 degrees becomes about
// -1.571. The first `panned` entries take part in panning; a low-frequency speaker is listed last
// and left out of that count, as it has no direction.
void SetLayout(ALCdevice_struct* d, std::initializer_list<SpeakerAngle> list, int panned) {
    int i = 0;
    for (const SpeakerAngle& s : list) {
        d->channelOrder[i] = s.speaker;
        d->speakerAngles[i] = s.degrees * kPi / 180.0f;
        ++i;
    }
    d->channelCount = i;
    d->layoutCount = i;
    d->pannedCount = panned;
}

// The panned speakers of each list must stand in ascending angle, from the left rear through 0
// (front) to the right rear: the table builder looks for the pair of neighbours around a direction
// and takes the last and first as the pair behind the listener.
void ChooseLayout(ALCdevice_struct* d) {
    switch (LayoutOf(d->format)) {
        case Layout::Mono: SetLayout(d, {{SPEAKER_FRONT_CENTER, 0}}, 1); break;
        case Layout::Stereo: SetLayout(d, {{SPEAKER_FRONT_LEFT, -90}, {SPEAKER_FRONT_RIGHT, 90}}, 2); break;
        case Layout::Quad:
            SetLayout(d,
                      {{SPEAKER_BACK_LEFT, -135}, {SPEAKER_FRONT_LEFT, -45}, {SPEAKER_FRONT_RIGHT, 45},
                       {SPEAKER_BACK_RIGHT, 135}},
                      4);
            break;
        case Layout::Surround51:
            SetLayout(d,
                      {{SPEAKER_BACK_LEFT, -110}, {SPEAKER_FRONT_LEFT, -30}, {SPEAKER_FRONT_CENTER, 0},
                       {SPEAKER_FRONT_RIGHT, 30}, {SPEAKER_BACK_RIGHT, 110}, {SPEAKER_LFE, 0}},
                      5);
            break;
        case Layout::Surround61:
            SetLayout(d,
                      {{SPEAKER_SIDE_LEFT, -90}, {SPEAKER_FRONT_LEFT, -30}, {SPEAKER_FRONT_CENTER, 0},
                       {SPEAKER_FRONT_RIGHT, 30}, {SPEAKER_SIDE_RIGHT, 90}, {SPEAKER_BACK_CENTER, 180},
                       {SPEAKER_LFE, 0}},
                      6);
            break;
        case Layout::Surround71:
            SetLayout(d,
                      {{SPEAKER_BACK_LEFT, -150}, {SPEAKER_SIDE_LEFT, -90}, {SPEAKER_FRONT_LEFT, -30},
                       {SPEAKER_FRONT_CENTER, 0}, {SPEAKER_FRONT_RIGHT, 30}, {SPEAKER_SIDE_RIGHT, 90},
                       {SPEAKER_BACK_RIGHT, 150}, {SPEAKER_LFE, 0}},
                      7);
            break;
        // channelCount and channelOrder keep their values here. With no panned speakers the whole
        // panning table becomes zero.
        case Layout::Other:
            d->layoutCount = 0;
            d->pannedCount = 0;
            break;
    }
}

// Angle in radians of table index p, in the range -pi to just under pi, with 0 in front and
// positive to the right. Each quarter of 128 indices covers 90 degrees through the arctangent of a
// ratio whose denominator never reaches 0. So p = 64 gives atan(64/64) = 45 degrees, 128 gives 90,
// 256 gives -180 and 448 gives -45.
float DirectionOf(int p) {
    const double pd = p;
    if (p < 128) return static_cast<float>(std::atan(pd / (128.0 - pd)));
    if (p < 256) return kPi / 2.0f + static_cast<float>(std::atan((pd - 128.0) / (256.0 - pd)));
    if (p < 384) return static_cast<float>(std::atan((pd - 256.0) / (384.0 - pd))) - kPi;
    return static_cast<float>(std::atan((pd - 384.0) / (512.0 - pd))) - kPi / 2.0f;
}

// Mixes and advances one block on the SDL audio thread.
void RenderSdl(void* user, void* out, int frames) {
    auto* d = static_cast<ALCdevice_struct*>(user);
    // The mix comes first: it reads the positions the advance then moves, and it sets the
    // startDelayFrames that the advance relies on.
    Mixer_Mix(d, out, frames, true);
    Mixer_Advance(d, frames);
}

// Keeps the total of frames rendered level with the clock. The total is counted from startMicros
// rather than from the last wake-up, so late sleeps and rounding do not add up. At 48000 Hz with
// blocks of 1600, a wake-up 100 ms after the start finds 4800 frames due and mixes three blocks.
int64_t NullThread(Thread* record) {
    auto* d = static_cast<ALCdevice_null*>(record->userData);
    const int frameBytes = Format_BytesPerSample(d->format) * Format_Channels(d->format);
    // Sized once from the format and update size, so neither may change while the thread runs.
    d->block.assign(static_cast<size_t>(frameBytes) * static_cast<size_t>(d->updateSize), 0);
    const int64_t start = d->startMicros;
    int64_t framesDone = 0;
    while (!record->QuitRequested()) {
        int64_t elapsed = (Clock_NowMicros() - start) * d->frequency / 1000000 - framesDone;
        if (elapsed < d->updateSize) {
            // Less than one block is due. The short sleep also limits how long a quit request
            // waits while the device is idle.
            Clock_SleepMicros(1000);
            continue;
        }
        // Catches up in whole blocks after a late wake-up; the rest below one block stays due for
        // the next pass. The quit request is not looked at until this loop ends.
        while (elapsed >= d->updateSize) {
            Mixer_Mix(d, d->block.data(), d->updateSize, true);
            Mixer_Advance(d, d->updateSize);
            framesDone += d->updateSize;
            elapsed -= d->updateSize;
        }
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Speaker layout and panning

void ALCdevice_struct::SetChannelOrder() { Device_SetChannelOrder(this); }
void ALCdevice_struct::OpenPlayback(const char*) {}

// Replaces the angle order in channelOrder with the order in which the device interleaves its
// channels. Quad goes from back left, front left, front right, back right to front left, front
// right, back left, back right. Mono and stereo are left alone, since their built-in angle order
// is already the channel order.
void Device_SetChannelOrder(ALCdevice_struct* d) {
    auto set = [&](std::initializer_list<int32_t> order) {
        int i = 0;
        for (int32_t s : order) d->channelOrder[i++] = s;
    };
    switch (LayoutOf(d->format)) {
        case Layout::Quad: set({SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_BACK_LEFT, SPEAKER_BACK_RIGHT}); break;
        case Layout::Surround51:
            set({SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_FRONT_CENTER, SPEAKER_LFE, SPEAKER_BACK_LEFT,
                 SPEAKER_BACK_RIGHT});
            break;
        case Layout::Surround61:
            set({SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_FRONT_CENTER, SPEAKER_LFE, SPEAKER_BACK_CENTER,
                 SPEAKER_SIDE_LEFT, SPEAKER_SIDE_RIGHT});
            break;
        case Layout::Surround71:
            set({SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_FRONT_CENTER, SPEAKER_LFE, SPEAKER_BACK_LEFT,
                 SPEAKER_BACK_RIGHT, SPEAKER_SIDE_LEFT, SPEAKER_SIDE_RIGHT});
            break;
        default: break;
    }
}

// Fills each direction with constant-power gains for the two speakers around it: cosine and sine
// of one angle, whose squares add up to 1. Entries are indexed by speaker, not by layout position,
// so they stay valid when channelOrder is rewritten afterwards. In stereo, p = 0 lies midway
// between -90 and 90 degrees, alpha is 45 degrees, and both speakers get 0.707.
void Device_BuildPanningTable(ALCdevice_struct* d) {
    const int panned = d->pannedCount;
    for (int p = 0; p < 512; ++p) {
        float* entry = d->panning[p];
        for (int k = 0; k < AL_MAX_CHANNELS; ++k) entry[k] = 0.0f;
        if (panned <= 0) continue;
        // A single speaker takes everything. It has no neighbour, and in the wrap-around step
        // below its sine would overwrite its cosine.
        if (panned == 1) {
            entry[d->channelOrder[0]] = 1.0f;
            continue;
        }
        float theta = DirectionOf(p);
        const float* a = d->speakerAngles;
        bool matched = false;
        for (int s = 0; s + 1 < panned; ++s) {
            // The interval is half open, so a direction exactly on a speaker belongs to one pair
            // only and gives that speaker a gain of 1.
            if (a[s] <= theta && theta < a[s + 1]) {
                const float alpha = (kPi / 2.0f) * (theta - a[s]) / (a[s + 1] - a[s]);
                entry[d->channelOrder[s]] = std::cos(alpha);
                entry[d->channelOrder[s + 1]] = std::sin(alpha);
                matched = true;
                break;
            }
        }
        if (matched) continue;
        const int last = panned - 1;
        // The direction lies in the gap behind the listener, between the last speaker and the
        // first. Adding a full turn makes the angles rise across the gap: in quad, -180 becomes
        // 180, halfway from 135 to 225 degrees, so both back speakers get 0.707.
        if (theta < a[0]) theta += kTwoPi;
        const float alpha = (kPi / 2.0f) * (theta - a[last]) / (a[0] + kTwoPi - a[last]);
        entry[d->channelOrder[last]] = std::cos(alpha);
        entry[d->channelOrder[0]] = std::sin(alpha);
    }
}

// The order of the steps matters: the table needs the final angles in ascending order, and
// SetChannelOrder overwrites the angle order the table is built from, so it has to come last.
void Device_SetupPanning(ALCdevice_struct* d) {
    ChooseLayout(d);
    const char* layout = Config_GetString("layout", "layout", "");
    if (layout != nullptr && layout[0] != '\0') Device_ParseLayout(d, "layout", layout);
    Device_BuildPanningTable(d);
    d->SetChannelOrder();
}

// Splits the text at commas in a local copy and handles each "name=angle" entry by itself, so a
// bad entry is reported and the others still apply. Text beyond 255 characters is cut off.
void Device_ParseLayout(ALCdevice_struct* d, const char* key, const char* text) {
    static const struct {
        const char* shortName;
        const char* longName;
        int32_t speaker;
    } kNames[] = {{"fl", "front-left", SPEAKER_FRONT_LEFT},   {"fr", "front-right", SPEAKER_FRONT_RIGHT},
                  {"fc", "front-center", SPEAKER_FRONT_CENTER}, {"bl", "back-left", SPEAKER_BACK_LEFT},
                  {"br", "back-right", SPEAKER_BACK_RIGHT},   {"bc", "back-center", SPEAKER_BACK_CENTER},
                  {"sl", "side-left", SPEAKER_SIDE_LEFT},     {"sr", "side-right", SPEAKER_SIDE_RIGHT}};
    char buf[256];
    std::strncpy(buf, text != nullptr ? text : "", 255);
    // strncpy writes no terminator when the text fills all 255 characters.
    buf[255] = '\0';
    char* p = buf;
    while (*p != '\0') {
        char* end = std::strchr(p, ',');
        if (end != nullptr) *end = '\0';
        char* eq = std::strchr(p, '=');
        // An entry without "=", or with nothing before it, is passed over without a message.
        if (eq != nullptr && eq != p) {
            // The name without blanks before "=".
            char* nameEnd = eq;
            while (nameEnd > p && (nameEnd[-1] == ' ' || nameEnd[-1] == '\t')) --nameEnd;
            *nameEnd = '\0';
            int32_t speaker = -1;
            for (const auto& n : kNames)
                if (std::strcmp(p, n.shortName) == 0 || std::strcmp(p, n.longName) == 0) speaker = n.speaker;
            if (speaker < 0) {
                DebugConsole->Output("Unknown speaker for %s: \"%s\"\n", key, p);
            } else {
                char* value = eq + 1;
                while (*value == ' ' || *value == '\t') ++value;
                const long angle = std::strtol(value, nullptr, 10);
                // Whole degrees only, with both ends allowed; a rejected angle leaves the speaker
                // where it was.
                if (angle < -180 || angle > 180) {
                    DebugConsole->Output("Invalid angle for speaker \"%s\": %ld\n", p, angle);
                } else {
                    for (int i = 0; i < d->layoutCount; ++i)
                        if (d->channelOrder[i] == speaker)
                            d->speakerAngles[i] = static_cast<float>(angle) * kPi / 180.0f;
                }
            }
        }
        if (end == nullptr) break;
        p = end + 1;
        while (*p == ' ' || *p == ',') ++p;
    }
    // Selection sort by angle; speakers move with their angles.
    for (int i = 0; i < d->layoutCount; ++i) {
        int min = i;
        for (int j = i + 1; j < d->layoutCount; ++j)
            if (d->speakerAngles[j] < d->speakerAngles[min]) min = j;
        if (min != i) {
            std::swap(d->speakerAngles[i], d->speakerAngles[min]);
            std::swap(d->channelOrder[i], d->channelOrder[min]);
        }
    }
}

// ---------------------------------------------------------------------------
// Devices

ALCdevice_null::~ALCdevice_null() { thread.WaitForExit(); }

void ALCdevice_null::StartThread() {
    // The clock is read here, so the first period is due one period after the
    // start however late the thread gets going.
    startMicros = Clock_NowMicros();
    thread.Start(NullThread, this, "ALCdevice_null thread", 1);
}
// Only asks the thread to end. The destructor waits for it, so `block` is still alive for a period
// in progress.
void ALCdevice_null::StopThread() { thread.RequestQuit(); }

// The callback holds a pointer to this device, so the output is closed before anything is
// destroyed. It is null when opening failed.
ALCdevice_sdl::~ALCdevice_sdl() {
    if (output != nullptr) output->Close();
    delete output;
}

// Asks for 48000 Hz and 1600 frames, then takes over the rate, sample type and period the output
// really has. It must run before the panning set-up, which works from `format`.
void ALCdevice_sdl::OpenPlayback(const char*) {
    output = new PlatformAudioOutput();
    if (!output->Open(48000, 1600, RenderSdl, this)) {
        delete output;
        output = nullptr;
        // The only sign of failure: the function returns nothing, and Device_Open reads this
        // error.
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    const PlatformAudioOutput::Format& f = output->GetFormat();
    frequency = f.frequency;
    format = f.isFloat ? AL_FORMAT_STEREO_FLOAT32 : AL_FORMAT_STEREO16;
    channelCount = 2;
    if (f.periodFrames > 0) updateSize = f.periodFrames;
}

void ALCdevice_sdl::StopOutput() {
    if (output != nullptr) output->Pause();
}
// Empty because playing starts in StartThread: starting the output is what makes SDL call back.
void ALCdevice_sdl::StartOutput() {}
void ALCdevice_sdl::StartThread() {
    if (output != nullptr) output->Start();
}
void ALCdevice_sdl::StopThread() {
    if (output != nullptr) output->Pause();
}

ALCdevice_struct* Device_OpenNull() {
    auto* d = new ALCdevice_null();
    d->OpenPlayback("null");
    Device_SetupPanning(d);
    d->StartOutput();
    d->StartThread();
    return d;
}

// Runs the opening steps one by one and looks at the AL error after each, skipping the rest after
// a failure. A half-opened device can go straight to Device_Close, since the SDL device checks for
// a null output. The fallback is already started when it is returned.
ALCdevice_struct* Device_Open() {
    ALCdevice_struct* d = new ALCdevice_sdl();
    bool failed = false;
    d->OpenPlayback("null");
    failed = alGetError() != AL_NO_ERROR;
    if (!failed) {
        Device_SetupPanning(d);
        failed = alGetError() != AL_NO_ERROR;
    }
    if (!failed) {
        d->StartOutput();
        failed = alGetError() != AL_NO_ERROR;
    }
    if (!failed) {
        d->StartThread();
        failed = alGetError() != AL_NO_ERROR;
    }
    if (!failed) return d;
    Device_Close(d);
    NormalConsole->Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
    return Device_OpenNull();
}

// A rate of zero or less becomes 48000, because the resampling step divides by it.
ALCdevice_offline* Device_OpenOffline(int32_t format, int32_t frequency) {
    auto* d = new ALCdevice_offline();
    d->format = format;
    d->frequency = frequency > 0 ? frequency : 48000;
    Device_SetupPanning(d);
    return d;
}

// Null is accepted. The caller must not hold the context lock: destroying the null device waits
// for its thread, which may itself be waiting for that lock inside the mixer.
void Device_Close(ALCdevice_struct* d) {
    if (d == nullptr) return;
    d->StopThread();
    d->StopOutput();
    delete d;
}

void Device_Render(ALCdevice_struct* d, void* out, int frames) {
    Mixer_Mix(d, out, frames, true);
    Mixer_Advance(d, frames);
}

// The arguments are only compared for being null, both or neither; their text is not used. The
// device already runs before its context exists, which works because the mixer returns at once
// while no context is current.
bool alcOpen(const char* a, const char* b) {
    if (g_open || ((a == nullptr) != (b == nullptr))) return false;
    ALCdevice_struct* d = Device_Open();
    ALCcontext* c = Context_Create(d);
    if (!alcMakeContextCurrent(c)) {
        // The device goes first, so its thread has ended before the context is destroyed.
        Device_Close(d);
        Context_Destroy(c);
        return false;
    }
    g_open = true;
    g_openDevice = d;
    return true;
}

void alcClose() {
    if (!g_open) return;
    // Fetched before the current context is cleared, as no other pointer to it is kept here.
    ALCcontext* c = alcGetCurrentContext();
    Device_Close(g_openDevice);
    alcMakeContextCurrent(nullptr);
    Context_Destroy(c);
    g_openDevice = nullptr;
    g_open = false;
    // Back to "no mix yet", so sources of the next session do not measure their start delay from a
    // mix of this one.
    Mixer_ResetLastMixTime();
}

bool alcIsOpen() { return g_open; }
ALCdevice_struct* alcGetOpenDevice() { return g_openDevice; }

const char* alcGetString(ALCdevice_struct* device, int32_t param) {
    if (param == ALC_DEVICE_SPECIFIER) return device != nullptr ? "ZVOpenAL Device" : nullptr;
    if (param == ALC_CAPTURE_DEVICE_SPECIFIER) {
        // The capture list belongs to no device, so it is given only for a null device.
        if (device == nullptr) return Capture_ListDevices();
        DebugConsole->Output("ZVOpenAl alcGetString currently does not support getting the name of a device\n");
        return nullptr;
    }
    DebugConsole->Output("ZVOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
    return nullptr;
}

void alcGetIntegerv(ALCdevice_struct* device, int32_t param, int32_t size, int32_t* out) {
    if (param == ALC_CAPTURE_SAMPLES) {
        // Writes one value whatever the size. Devices that do not capture answer 0, and unusable
        // arguments leave *out as it was.
        if (out != nullptr && size > 0 && device != nullptr) *out = device->CapturedAvailable();
        return;
    }
    DebugConsole->Output("ZVOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
}

const char* Config_GetString(const char*, const char*, const char* def) { return def; }
int Config_GetInt(const char*, const char*, int def) { return def; }

// Asks the device of the current context rather than g_openDevice, so an offline device with a
// current context counts too.
int32_t Audio_GetOutputSampleRate() {
    ALCcontext* c = alcGetCurrentContext();
    return c != nullptr && c->device != nullptr && c->device->frequency > 0 ? c->device->frequency : 48000;
}

int32_t Audio_GetOutputChannelCount() {
    ALCcontext* c = alcGetCurrentContext();
    return c != nullptr && c->device != nullptr && c->device->channelCount > 0 ? c->device->channelCount : 2;
}
