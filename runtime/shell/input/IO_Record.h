// Input recording and playback.
//
// Two independent facilities, both run inside IO_Update on the main thread:
// - the input file of "-record" / "-playback": every frame's whole keyboard
//   and mouse state as one raw 5,146-byte record, appended or read back;
// - the input buffer (InputRecorder): scripts record a run into a binary
//   buffer that starts with the random generator's state, save it compressed
//   to the save area and replay it later.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- input file ----

constexpr int INPUT_RECORD_FRAME_SIZE = 5146;

// Serialises the frame input state into one record / applies the complete
// fields of a record of `size` bytes (a short record applies its whole fields only).
void InputFile_EncodeFrame(uint8_t (&out)[INPUT_RECORD_FRAME_SIZE]);
void InputFile_DecodeFrame(const uint8_t* data, size_t size);

// Opens the file for recording ("w+b") or playback ("rb"); playback wins when
// both are asked for. Any file still open is closed first. In playback mode
// the devices stay unread even when the file cannot be opened.
void InputFile_Open(bool record, bool playback, const char* path);
void InputFile_Close();
bool InputFile_IsPlayback();
bool InputFile_IsRecording();
// Reads the next frame into the input state unless the file is at its end.
void InputFile_PlayFrame();
// Appends the frame state and flushes. A failed write (a full disk) says so
// once and ends the recording there.
void InputFile_RecordFrame();
bool InputFile_IsCutShort();
// In playback mode: no more frame to read (the file is through, or none could
// be opened).
bool InputFile_PlaybackEnded();

// ---- input buffer ----

constexpr int32_t INPUT_RECORDER_VERSION = 20817;
// Content flags: bit 0 device 0, bit 1 all ten devices (wins over bit 0), bit 2 keyboard.
constexpr int32_t INPUT_RECORD_DEVICE0 = 1;
constexpr int32_t INPUT_RECORD_ALL_DEVICES = 2;
constexpr int32_t INPUT_RECORD_KEYBOARD = 4;
// The System Event subtype of the end of a playback.
constexpr int32_t INPUT_PLAYBACK_EVENT_SUBTYPE = 75;

void InputRecorder_StartRecording(int32_t contentFlags);
void InputRecorder_RecordFrame();
void InputRecorder_Save(const char* name);
void InputRecorder_Load(const char* name);
void InputRecorder_StartPlayback();
void InputRecorder_PlayFrame();
// Step 7 of IO_Update: records when recording, else plays when playing.
void InputRecorder_Update();

bool InputRecorder_IsRecording();
bool InputRecorder_IsPlaying();
int32_t InputRecorder_FrameTotal();
int32_t InputRecorder_ContentFlags();
int32_t InputRecorder_RecordBuffer();
int32_t InputRecorder_PlaybackBuffer();
// Back to idle, deleting its buffers (tests and a new run).
void InputRecorder_Reset();

// InputRecorder_Load on a file's contents already in memory (compressed);
// false when nothing became the playback buffer.
bool InputRecorder_LoadFromMemory(const uint8_t* data, size_t size);
