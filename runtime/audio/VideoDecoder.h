// The video player's decoder on FFmpeg (libavformat, libavcodec, libswscale,
// libswresample): the clip's first video stream is decoded on a thread of its
// own, a few frames ahead, into RGBA pixels of the clip's size; the player's
// per-frame update presents the frame that is due on the runtime's clock
// (Clock_NowMicros). On a clock that only moves when told to (tests), the
// update waits for the frame that is due, so what is shown depends on the
// clock alone. The clip's best audio stream is its sound track, played through
// the engine's mixer in step with the picture (audio/Video_Sound); its volume
// control exists once the track has an AL source.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class VideoBackend;

// Makes a decoder for one clip (the player's backend factory).
VideoBackend* Video_MakeFFmpegBackend();

// Decodes the clip held in memory from start to end, as the player would,
// without the player: the number of frames decoded (at most maxFrames), or -1
// when the bytes do not open as a video. With pixels given, it receives the
// RGBA pixels of every frame decoded, one after the other; *width and
// *height (when given) the frame size. For the fuzz target and tests.
int Video_DecodeMemory(const uint8_t* bytes, size_t size, int maxFrames, std::vector<uint8_t>* pixels, int* width,
                       int* height);

// Decodes the sound track of a clip held in memory, as the player would,
// converted to interleaved stereo floats at the rate: the number of frames
// decoded (at most maxFrames), or -1 when the bytes hold no sound track that
// opens. The samples (when given) receive them. For the fuzz target and tests.
int Video_DecodeSoundMemory(const uint8_t* bytes, size_t size, int rate, int maxFrames, std::vector<float>* samples);
