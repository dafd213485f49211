// The audio system's switches, start-up, frame update and shutdown: the AL
// device and context, the sources (one per voice slot), the listener, the
// mixer, the streaming manager, and the fixed order of the per-frame work.
#pragma once
#include <cstdint>
#include <vector>

struct ALCdevice_struct;

// "-noaudio" on the command line.
bool Audio_NoAudio();
// The audio flag: on unless "-noaudio" or the options' audio bit is clear.
bool Audio_IsOn();
// Operations that do nothing with audio off test this.
inline bool Audio_Off() { return Audio_NoAudio() || !Audio_IsOn(); }

// Start-up with the switches given: "-noaudio" and the options' audio bit
// (the shell's PrepareGame), or a test's. Under noAudio the flag is cleared
// and nothing opens; with the flag clear nothing opens.
void Audio_InitWith(bool noAudio, bool audioFlag);
// Once per main-loop iteration (nothing with audio off).
void Audio_Tick();
// Shutdown: no voice, thread or device is left.
void Audio_Quit();
// After each event phase: runs the streaming update when its threads could
// not start.
void Audio_PollStreams();
// Reads and clears the AL error; a non-zero code is printed with the tag.
uint32_t Audio_CheckALError(const char* tag);
// The "audio_system_status" event (Other 75) once the game has started.
void Audio_PostSystemStatus();
int32_t Audio_System();
// The debug overlay's audio mode word: 16 shows the sources, 32 the sync
// group display, 0 neither. Audio_SetDebug sets 16 or 0.
constexpr uint32_t AUDIO_DEBUG_SOURCES = 16;
constexpr uint32_t AUDIO_DEBUG_SYNC_GROUP = 32;
void Audio_SetDebug(bool on);
void Audio_SetDebugMode(uint32_t mode);
uint32_t Audio_GetDebugMode();
// The debug overlay's hook for flag 0x20: the streaming manager draws its
// sync-group display of the group audio_sync_group_debug chose.
void Audio_DrawDebug();

// The number of AL sources (voice slots) and changing it.
int32_t Audio_GetChannelCount();
int32_t Audio_GetVoiceLimit();
void Audio_SetChannelCount(int32_t n);
// The AL source of a voice slot, 0 for none.
int32_t Audio_SourceForSlot(int32_t slot);

// The device the next start-up opens on: null (the default) opens the
// machine's output or the null device; tests give an offline device.
void Audio_SetDeviceFactory(ALCdevice_struct* (*factory)());

// The clock values of the last tick (microseconds).
int64_t Audio_TickTime();
