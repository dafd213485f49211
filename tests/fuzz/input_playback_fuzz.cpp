// Input recordings from outside: the input buffer's compressed file (header,
// random state, per-frame records) and a "-playback" frame. Any bytes load
// and play until their end, or are refused, without harm.
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "shell/input/IO_Input.h"
#include "shell/input/IO_Record.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    // The first byte picks the reader.
    if (size > 0 && data[0] == 'F') {
        InputFile_DecodeFrame(data + 1, size - 1);
        return 0;
    }
    InputRecorder_Reset();
    if (InputRecorder_LoadFromMemory(data, size)) {
        InputRecorder_StartPlayback();
        for (int frame = 0; frame < 4096 && InputRecorder_IsPlaying(); ++frame) InputRecorder_PlayFrame();
    }
    InputRecorder_Reset();
    return 0;
}
