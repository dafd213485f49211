/*
 * Opens the AL device, context, mixer, listener and sources, runs the audio work of a frame, and
 * takes it all down again. A voice's slot is its index into g_sources, which ties the voice table
 * to the sources made here, so changing the source count ends the voices too. g_audioFlag gates
 * the tick, the channel-count change and most of the shutdown. Audio_Quit stops the device before
 * it frees what the mixer reads, and restores the start values so that audio can be started again.
 */
#include "audio/Audio_System.h"

#include "audio/Audio_BufferSound.h"
#include "audio/Audio_Emitter.h"
#include "audio/Audio_Frame.h"
#include "audio/Audio_Group.h"
#include "audio/Audio_Recording.h"
#include "audio/Audio_Sound.h"
#include "audio/Audio_Voice.h"
#include "audio/Video.h"
#include "audio/al/AL.h"
#include "audio/al/Device.h"
#include "audio/al/EndOfPlayback.h"
#include "audio/al/Mixer.h"
#include "audio/al/OggAudio.h"
#include "audio/effects/Audio_Bus.h"
#include "core/Console.h"
#include "data/DsMap.h"
#include "network/Async_Events.h"
#include "platform/Clock.h"
#include "script/Debug_Overlay.h"

namespace {

bool g_noAudio = false;
bool g_audioFlag = false;
int32_t g_channelCount = 0;
// Start-up asks for one source more than this, so the default of 127 makes 128.
int32_t g_voiceLimit = 127;
std::vector<int32_t> g_sources;
int64_t g_firstTickTime = 0;
int64_t g_tickTime = 0;
bool g_opened = false;        // the device and context are ours
bool g_mixerOurs = false;     // the bus mixer was made by the start-up
ALCdevice_struct* (*g_deviceFactory)() = nullptr;
ALCdevice_struct* g_factoryDevice = nullptr;
ALCcontext* g_factoryContext = nullptr;

constexpr int32_t kSystemEvent = 75;

int32_t SlotSource(int32_t slot) { return Audio_SourceForSlot(slot); }

void EmitterBusChanged(CEmitter* e, AudioBus* bus) { e->SetBus(bus); }

// Opens the AL device and context: the factory's device when one is set.
void OpenDevice() {
    if (g_deviceFactory != nullptr) {
        // The factory's device and context are remembered because CloseDevice has to destroy them
        // itself, whereas the default path is undone by alcClose.
        g_factoryDevice = g_deviceFactory();
        g_factoryContext = Context_Create(g_factoryDevice);
        alcMakeContextCurrent(g_factoryContext);
        g_opened = true;
        return;
    }
    g_opened = alcOpen(nullptr, nullptr);
}

void CloseDevice() {
    if (g_factoryContext != nullptr) {
        // The context stops being current before it is destroyed, and the device it was created on
        // closes last.
        alcMakeContextCurrent(nullptr);
        Context_Destroy(g_factoryContext);
        Device_Close(g_factoryDevice);
        g_factoryContext = nullptr;
        g_factoryDevice = nullptr;
    } else if (g_opened) {
        alcClose();
    }
    g_opened = false;
}

void DeleteSources() {
    // AL refuses to delete a buffer that is still attached to a source, so the buffers are
    // detached here before the sound records delete them.
    for (int32_t id : g_sources) alSourcei(id, AL_BUFFER, 0);
    if (!g_sources.empty()) alDeleteSources(static_cast<int>(g_sources.size()), g_sources.data());
    g_sources.clear();
}

void GenerateSources(int32_t count) {
    g_channelCount = count;
    g_voiceLimit = count - 1;
    g_sources.assign(static_cast<size_t>(count), 0);
    alGenSources(count, g_sources.data());
    Audio_CheckALError("Generating AL sources");
    COggAudio::Get().Init(4, count);
    // The limit is count - 1 only during the set-up above. From here on it equals the number of
    // sources, which lets Audio_AllocateVoice fill each slot.
    g_voiceLimit = count;
}

}  // namespace

bool Audio_NoAudio() { return g_noAudio; }
bool Audio_IsOn() { return g_audioFlag; }

void Audio_SetDeviceFactory(ALCdevice_struct* (*factory)()) { g_deviceFactory = factory; }

uint32_t Audio_CheckALError(const char* tag) {
    // Since reading clears the error, a check placed before a piece of work keeps older errors
    // from being reported under that work's tag.
    const uint32_t e = alGetError();
    if (e != AL_NO_ERROR) {
        if (tag != nullptr) DebugConsole->Output("OpenAL error: %d (%s)\n", static_cast<int>(e), tag);
        else DebugConsole->Output("OpenAL error: %d\n", static_cast<int>(e));
    }
    return e;
}


void Audio_InitWith(bool noAudio, bool audioFlag) {
    g_noAudio = noAudio;
    g_audioFlag = audioFlag && !noAudio;
    // While the device is open, another call changes only the two switches.
    if (!g_audioFlag || g_opened) return;
    OpenDevice();
    Audio_CheckALError("Initialising AL");
    // A mixer that already exists is used as it is; g_mixerOurs then stays false and Audio_Quit
    // leaves that mixer running.
    if (AudioMixer_Get() == nullptr) {
        AudioMixer_Startup();
        g_mixerOurs = true;
    }
    AudioMixer_SetEmitterBusHook(EmitterBusChanged);
    Audio_CreateListener();
    AudioListener* l = Audio_GetListener();
    l->x = l->y = l->z = 0;
    l->lookatX = 0;
    l->lookatY = 0;
    l->lookatZ = 1;
    l->upX = 0;
    l->upY = 1;
    l->upZ = 0;
    EndOfPlayback_SetSlotSourceLookup(SlotSource);
    GenerateSources(g_voiceLimit + 1);
    alDistanceModel(AL_INVERSE_DISTANCE);
    alListener3f(AL_POSITION, 0, 0, 0);
    // The first three numbers are the forward direction and the last three the up direction,
    // matching the listener fields set above.
    const float orientation[6] = {0, 0, 1, 0, 1, 0};
    alListenerfv(AL_ORIENTATION, orientation);
    Audio_CheckALError("Audio_Init");
}

int32_t Audio_GetChannelCount() { return g_channelCount; }
int32_t Audio_GetVoiceLimit() { return g_voiceLimit; }

int32_t Audio_SourceForSlot(int32_t slot) {
    if (slot < 0 || static_cast<size_t>(slot) >= g_sources.size()) return 0;
    return g_sources[static_cast<size_t>(slot)];
}

void Audio_SetChannelCount(int32_t n) {
    if (!g_audioFlag) return;
    const int32_t m = n < 2 ? 2 : n;
    // The count is raised by its remainder: 1 becomes 2 and then 4, 5 gives 6, 6 gives 8, and 8
    // stays 8. The comparison that follows uses the adjusted value, so asking for 6 when there are
    // 8 changes nothing.
    const int32_t count = m + m % 4;
    if (count == g_channelCount) return;
    DebugConsole->Output("Audio setting channel count to %d\n", count);
    // Stopping needs the old sources and the streaming manager, so it comes before both are taken
    // down. The voices are freed as well, because their slots index the old source list; playing
    // sounds do not carry over.
    for (CNoise* v : Audio_VoiceTable()) Voice_Stop(v, true);
    COggAudio::Get().Shutdown();
    DeleteSources();
    Audio_FreeVoices();
    EndOfPlayback_Flush();
    GenerateSources(count);
}

void Audio_Tick() {
    if (!g_audioFlag) return;
    EndOfPlayback_Dispatch();
    // One clock reading serves the whole tick, and Audio_TickTime reports it until the next.
    const int64_t now = Clock_NowMicros();
    if (g_firstTickTime == 0) g_firstTickTime = now;
    g_tickTime = now;
    AL_SetTickTime(now);
    Mixer_SetLastMixTimeIfUnset(now);
    Mixer_FlushMessages();
    AudioGroup_Tick();
    if (alcGetCurrentContext() != nullptr && Audio_GetListener() != nullptr) Audio_GetListener()->Apply();
    Audio_CheckALError("Audio_Tick Start");
    COggAudio::Get().Update(Audio_VoiceTable());
    // The sound ramps advance before Audio_UpdateVoices, which multiplies them into the source
    // gains. After it, a fade would reach the sources one tick late.
    for (cAudio_Sound* s : Audio_AssetTable())
        if (s != nullptr) s->gain.Update();
    for (cAudio_Sound* s : Audio_BufferSoundTable())
        if (s != nullptr) s->gain.Update();
    for (cAudio_Sound* s : Audio_QueueTable())
        if (s != nullptr) s->gain.Update();
    // Streams' ramps advance too, so that a timed gain change on a stream fades.
    for (cAudio_Sound* s : Audio_StreamTable())
        if (s != nullptr) s->gain.Update();
    Audio_UpdateVoices();
    Audio_UpdateEmitters();
    Audio_UpdateRecordings();
    Audio_UpdatePlayQueues();
    Audio_CheckALError("Audio_Tick End");
}

int64_t Audio_TickTime() { return g_tickTime; }

void Audio_PollStreams() {
    if (!g_audioFlag || !COggAudio::Get().Polling()) return;
    COggAudio::Get().Update(Audio_VoiceTable());
}

void Audio_Quit() {
    if (!g_audioFlag) {
        // Nothing was opened; the records read from the data file still go.
        Audio_QuitRecordings();
        AudioGroup_FreeAll();
        Audio_FreeSoundTables();
        return;
    }
    // A playing video's sound track lets go of its AL source and buffers.
    Video_ReleaseSound();
    // Voice_Stop looks up sound records and talks to the sources, so it runs before either is
    // freed.
    for (CNoise* v : Audio_VoiceTable()) Voice_Stop(v, true);
    // Sync groups end with the sound system (a channel-count change keeps them).
    COggAudio::Get().DestroyAllSyncGroups();
    COggAudio::Get().Shutdown();
    // The device stops first: the mixer then reads no source, buffer or bus.
    if (g_factoryDevice != nullptr) {
        g_factoryDevice->StopThread();
        g_factoryDevice->StopOutput();
    } else if (ALCdevice_struct* d = alcGetOpenDevice()) {
        d->StopThread();
        d->StopOutput();
    }
    Audio_QuitRecordings();
    // The sources go before Audio_FreeSoundTables, whose records delete the AL buffers these
    // sources may still hold.
    DeleteSources();
    Audio_CheckALError("Deleting AL sources");
    Audio_DeleteListener();
    AudioGroup_FreeAll();
    Audio_FreeEmitters();
    Audio_FreeSoundTables();
    Audio_FreeVoices();
    EndOfPlayback_Reset();
    CloseDevice();
    // The mixer goes after the device is closed, and only when start-up made it.
    if (g_mixerOurs) {
        AudioMixer_Shutdown();
        g_mixerOurs = false;
    }
    AudioMixer_SetEmitterBusHook(nullptr);
    Audio_ResetEmitterGlobals();
    g_channelCount = 0;
    // Back to 127, because start-up adds one: keeping 128 would make the next start open 129
    // sources.
    g_voiceLimit = 127;
    g_firstTickTime = g_tickTime = 0;
    g_audioFlag = false;
    g_noAudio = false;
}

void Audio_PostSystemStatus() {
    const int32_t map = DsMap_CreateFromPairs({{"event_type", 0, "audio_system_status"}, {"status", 0, "available"}});
    Async_PostMapEvent(map, kSystemEvent);
}

int32_t Audio_System() { return g_audioFlag ? 1 : 0; }

// The mode is the audio bits of the debug overlay's flag word.
void Audio_SetDebugMode(uint32_t mode) {
    // Only the two audio bits are replaced. With flags 17 and mode 32 the result is 33: bit 16 is
    // cleared, 32 is set and the overlay's own bit 1 survives.
    DebugOverlay_Flags = static_cast<int32_t>((static_cast<uint32_t>(DebugOverlay_Flags) &
                                               ~(AUDIO_DEBUG_SOURCES | AUDIO_DEBUG_SYNC_GROUP)) |
                                              (mode & (AUDIO_DEBUG_SOURCES | AUDIO_DEBUG_SYNC_GROUP)));
}
void Audio_DrawDebug() { COggAudio::Get().DrawSyncDebug(); }

namespace {
// The overlay reaches the audio panels through its hooks (graphics does not
// include audio); they are set before main runs.
[[maybe_unused]] const bool g_panelsInstalled = [] {
    g_debugOverlayPanels.audioSources = AudioDebug_DrawSources;
    g_debugOverlayPanels.audioSync = Audio_DrawDebug;
    return true;
}();
}  // namespace

// Turning the sources display on or off also clears the sync-group bit, since the mode passed on
// never contains it.
void Audio_SetDebug(bool on) { Audio_SetDebugMode(on ? AUDIO_DEBUG_SOURCES : 0); }
uint32_t Audio_GetDebugMode() {
    return static_cast<uint32_t>(DebugOverlay_Flags) & (AUDIO_DEBUG_SOURCES | AUDIO_DEBUG_SYNC_GROUP);
}
