/*
 * Moves the input state out to a recording and back, one frame per call, in two halves that keep
 * separate globals and meet only in the state returned by IO_State. In the file half, Open picks
 * the mode, then one table of fields drives both the encoding and the decoding of a fixed-size
 * record. In the buffer half, StartRecording writes a header, each recorded frame is appended, and
 * Save fills in the frame total before compressing. Playback there needs a load first, which reads
 * the header and leaves the buffer position at the first frame, and then StartPlayback. Writer and
 * reader must list their values in the same order, because neither format carries field tags.
 */
#include "shell/input/IO_Record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Random.h"
#include "data/DsMap.h"
#include "data/buffer/Buffer_Table.h"
#include "network/Async_Events.h"
#include "platform/Files.h"
#include "shell/input/IO_Input.h"

// ---- input file ----

namespace {

FILE* g_inputFile = nullptr;
// Kept because the cut-short message is printed long after the caller's path pointer was passed
// in.
std::string g_filePath;
int g_fileFrames = 0;        // frames written whole to the recording
bool g_fileCutShort = false; // a write failed: nothing more is written
bool g_filePlayback = false;
bool g_fileRecord = false;
bool g_fileEnded = false;    // playback read past the last frame

// Shifting the unsigned copy gives the same bytes on any host: -2 becomes FE FF FF FF, lowest byte
// first.
void PutI32(uint8_t* p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}
int32_t GetI32(const uint8_t* p) {
    // Each byte is widened to unsigned before the shift; otherwise p[3] would be promoted to a
    // signed int and a value of 0x80 or more would be shifted into the sign bit.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// One field of the record: its offset, its size and where it lives in the state.
struct FrameField {
    int offset;
    // Size in bytes, not elements. Each offset is the previous offset plus the previous size, and
    // the last field ends at 5142 + 4 = 5146, the record size, so a new field must keep the chain
    // unbroken.
    int size;
    enum Kind { Bytes, Words } kind;
    // Returns the field's address inside the given state, so the same row serves as source when
    // encoding and as destination when decoding.
    void* (*where)(InputState&);
};

// The record's fields in file order. Word fields are arrays of 32-bit
// values stored little-endian; byte fields are copied as they are.
const FrameField kFields[] = {
    {0, 4, FrameField::Words, [](InputState& s) -> void* { return &s.lastChar; }},
    {4, 4100, FrameField::Words, [](InputState& s) -> void* { return s.text; }},
    {4104, 4, FrameField::Words, [](InputState& s) -> void* { return &s.lastKey; }},
    {4108, 4, FrameField::Words, [](InputState& s) -> void* { return &s.currentKey; }},
    {4112, 256, FrameField::Bytes, [](InputState& s) -> void* { return s.keyDown; }},
    {4368, 256, FrameField::Bytes, [](InputState& s) -> void* { return s.keyReleased; }},
    {4624, 256, FrameField::Bytes, [](InputState& s) -> void* { return s.keyPressed; }},
    {4880, 40, FrameField::Words, [](InputState& s) -> void* { return s.lastButton; }},
    {4920, 40, FrameField::Words, [](InputState& s) -> void* { return s.button; }},
    {4960, 50, FrameField::Bytes, [](InputState& s) -> void* { return s.buttonDown; }},
    {5010, 50, FrameField::Bytes, [](InputState& s) -> void* { return s.buttonReleased; }},
    {5060, 50, FrameField::Bytes, [](InputState& s) -> void* { return s.buttonPressed; }},
    {5110, 10, FrameField::Bytes, [](InputState& s) -> void* { return s.wheelUp; }},
    {5120, 10, FrameField::Bytes, [](InputState& s) -> void* { return s.wheelDown; }},
    {5130, 4, FrameField::Words, [](InputState& s) -> void* { return &s.cursorScreenX; }},
    {5134, 4, FrameField::Words, [](InputState& s) -> void* { return &s.cursorScreenY; }},
    {5138, 4, FrameField::Words, [](InputState& s) -> void* { return &s.mouseWindowX; }},
    {5142, 4, FrameField::Words, [](InputState& s) -> void* { return &s.mouseWindowY; }},
};
static_assert(sizeof(InputState::text) == 4100, "the record holds 1,025 code points of typed text");

}  // namespace

// The fields abut and fill the record, so every byte of out is overwritten and callers may pass an
// uninitialised array. Taking the array by reference lets the compiler enforce its length.
void InputFile_EncodeFrame(uint8_t (&out)[INPUT_RECORD_FRAME_SIZE]) {
    InputState& s = IO_State();
    for (const FrameField& f : kFields) {
        const auto* src = static_cast<const uint8_t*>(f.where(s));
        if (f.kind == FrameField::Bytes) {
            std::memcpy(out + f.offset, src, static_cast<size_t>(f.size));
        } else {
            for (int i = 0; i < f.size; i += 4) {
                int32_t v;
                // Copied through a local because the source is addressed as bytes; the word's
                // offset in the record, such as 5130, need not be a multiple of four either.
                std::memcpy(&v, src + i, 4);
                PutI32(out + f.offset + i, v);
            }
        }
    }
}

void InputFile_DecodeFrame(const uint8_t* data, size_t size) {
    InputState& s = IO_State();
    for (const FrameField& f : kFields) {
        // Fields are in ascending order, so the first one that does not fit ends the work. With
        // 4110 bytes, lastKey (ending at 4108) is applied, currentKey (ending at 4112) is not, and
        // the later fields keep their present values.
        if (static_cast<size_t>(f.offset + f.size) > size) break;
        auto* dst = static_cast<uint8_t*>(f.where(s));
        if (f.kind == FrameField::Bytes) {
            std::memcpy(dst, data + f.offset, static_cast<size_t>(f.size));
        } else {
            for (int i = 0; i < f.size; i += 4) {
                const int32_t v = GetI32(data + f.offset + i);
                std::memcpy(dst + i, &v, 4);
            }
        }
    }
    // Device 0's window position follows its recorded copy.
    s.windowX[0] = s.mouseWindowX;
    s.windowY[0] = s.mouseWindowY;
}

// May be called with nothing open. The frame count and the cut-short flag survive until the next
// InputFile_Open, so InputFile_IsCutShort still answers after closing, while
// InputFile_PlaybackEnded turns false with the mode.
void InputFile_Close() {
    if (g_inputFile) std::fclose(g_inputFile);
    g_inputFile = nullptr;
    g_filePlayback = false;
    g_fileRecord = false;
}

void InputFile_Open(bool record, bool playback, const char* path) {
    InputFile_Close();
    if (playback) record = false;
    if (!record && !playback) return;
    // The modes are set before the path is looked at, so they tell what was asked for, not what
    // succeeded. After a failed playback open, IsPlayback is true, PlaybackEnded is true at once
    // and PlayFrame does nothing.
    g_filePlayback = playback;
    g_fileRecord = record;
    g_filePath = path ? path : "";
    g_fileFrames = 0;
    g_fileCutShort = false;
    g_fileEnded = false;
    // A file that cannot be used is said once at start-up; the run goes on
    // without it (in playback mode the devices stay unread all the same).
    const char* option = playback ? "-playback" : "-record";
    if (path == nullptr || *path == 0) {
        NormalConsole->Output("%s needs a path: the recording to %s, as in %s FILE\n", option,
                              playback ? "play back" : "write", option);
        return;
    }
    // The name is used as given: a command-line file is the user's own choice.
    // (A folder opens for reading too, so it is refused by name.)
    g_inputFile = File_IsFolder(path) ? nullptr : File_OpenUtf8(path, playback ? "rb" : "w+b");
    if (!g_inputFile) {
        // Read straight away, since the calls below may change errno.
        const int err = errno;
        std::string why = playback ? File_WhyNotReadable(path) : std::string();
        if (why.empty())
            why = File_IsFolder(path) ? "a folder, not a file" : err == ENOENT ? "no such folder" : std::strerror(err);
        NormalConsole->Output("Unable to open the recording for %s: %s (%s)\n", playback ? "playback" : "recording",
                              path, why.c_str());
        return;
    }
    // Must come before any other operation on the stream. Without buffering, recorded bytes do not
    // wait in the process for a later flush.
    std::setvbuf(g_inputFile, nullptr, _IONBF, 0);
    if (playback) {
        // The size is measured only for the messages; the seek back to the start is what makes the
        // first PlayFrame read frame one. A 10300-byte file reports 2 whole frames (10292 bytes)
        // and 8 bytes more, and is still played. A failed ftell gives -1 and prints neither
        // message.
        std::fseek(g_inputFile, 0, SEEK_END);
        const long size = std::ftell(g_inputFile);
        std::fseek(g_inputFile, 0, SEEK_SET);
        if (size == 0)
            NormalConsole->Output("The recording %s is empty: there is no frame to play back\n", path);
        else if (size > 0 && size % INPUT_RECORD_FRAME_SIZE != 0)
            NormalConsole->Output("The recording %s ends inside a frame: it holds %ld whole frames of %d bytes "
                                  "and %ld bytes more\n",
                                  path, size / INPUT_RECORD_FRAME_SIZE, INPUT_RECORD_FRAME_SIZE,
                                  size % INPUT_RECORD_FRAME_SIZE);
    }
}

bool InputFile_IsPlayback() { return g_filePlayback; }
bool InputFile_IsRecording() { return g_fileRecord; }

// Replaces the live state with the next record. A partial record at the end of the file is still
// decoded, as far as its whole fields go.
void InputFile_PlayFrame() {
    if (!g_inputFile || std::feof(g_inputFile)) return;
    uint8_t frame[INPUT_RECORD_FRAME_SIZE];
    const size_t got = std::fread(frame, 1, sizeof frame, g_inputFile);
    if (got > 0) InputFile_DecodeFrame(frame, got);
    // The end shows only when a read comes up short. With exactly two frames in the file, the
    // second call still reads a full record, and the third gets 0 bytes and sets the flag.
    if (got < sizeof frame) g_fileEnded = true;
}

// The mode is tested first, so this is false whenever playback was not asked for, even though no
// file is open then.
bool InputFile_PlaybackEnded() { return g_filePlayback && (g_inputFile == nullptr || g_fileEnded); }

void InputFile_RecordFrame() {
    // After a failed write the file stays open but is left alone, so no later frame can land
    // behind a torn one.
    if (!g_inputFile || g_fileCutShort) return;
    uint8_t frame[INPUT_RECORD_FRAME_SIZE];
    InputFile_EncodeFrame(frame);
    const size_t put = std::fwrite(frame, 1, sizeof frame, g_inputFile);
    if (put != sizeof frame || std::fflush(g_inputFile) != 0) {
        // A full disk (or any failed write) ends the recording where it is,
        // and says so once; the frames before stay in the file.
        g_fileCutShort = true;
        NormalConsole->Output("The recording %s was cut short after %d frames: %s\n", g_filePath.c_str(),
                              g_fileFrames, std::strerror(errno));
        return;
    }
    // Counted only after both the write and the flush succeeded, so the number in the cut-short
    // message is that of whole frames.
    ++g_fileFrames;
}

bool InputFile_IsCutShort() { return g_fileCutShort; }

// ---- input buffer ----

namespace {

// State of the buffer half. Recording and playing are never both set, because each start function
// refuses while the other runs. The frame total and content flags serve both directions: a new
// recording sets them, and an accepted playback header overwrites them.
struct InputRecorder {
    // Owned here: freed with MemFree when a header brings a new text and on reset.
    char* savedText = nullptr;
    int32_t reserved = 0;
    // Buffer ids, where -1 means none. An id can outlive its buffer, so users also check what
    // Buffer_Get returns.
    int32_t recordBuffer = -1;
    int32_t playbackBuffer = -1;
    int32_t frameTotal = 0;
    // Byte position of the frame total inside the record buffer, remembered so that Save can fill
    // it in.
    int32_t frameTotalPosition = 0;
    int32_t playbackDataSize = 0;
    int32_t contentFlags = 0;
    bool playing = false;
    bool recording = false;
};
InputRecorder g_recorder;

// Values pass through a double, which holds every 32-bit integer exactly, signed or unsigned.
bool PutS32(IBuffer* b, int32_t v) {
    RValue r;
    r.InitReal(static_cast<double>(v));
    return b->WriteChecked(eBuffer_S32, &r);
}
bool PutU32(IBuffer* b, uint32_t v) {
    RValue r;
    r.InitReal(static_cast<double>(v));
    return b->WriteChecked(eBuffer_U32, &r);
}
// Any nonzero flag is stored as 1, and it takes a full 32-bit word in the buffer.
bool PutFlag(IBuffer* b, uint8_t flag) { return PutS32(b, flag ? 1 : 0); }

// On a failed read *out is left untouched; GetFlag relies on this for its default of clear.
bool GetNumber(IBuffer* b, int type, double* out) {
    RValue r;
    if (!b->ReadChecked(type, &r)) return false;
    *out = r.real;
    return true;
}
bool GetS32(IBuffer* b, int32_t* out) {
    double d;
    if (!GetNumber(b, eBuffer_S32, &d)) return false;
    *out = static_cast<int32_t>(d);
    return true;
}
bool GetU32(IBuffer* b, uint32_t* out) {
    double d;
    if (!GetNumber(b, eBuffer_U32, &d)) return false;
    *out = static_cast<uint32_t>(d);
    return true;
}
// Flags are read as booleans: a value above 0.5 is set. A missing value reads as clear.
void GetFlag(IBuffer* b, uint8_t* out) {
    double d = 0.0;
    GetNumber(b, eBuffer_S32, &d);
    *out = d > 0.5 ? 1 : 0;
}
// Unlike GetS32, this overwrites the target even when the read fails, with 0, so a truncated frame
// does not leave an old button or key code in place.
void GetWord(IBuffer* b, int32_t* out) {
    int32_t v = 0;
    GetS32(b, &v);
    *out = v;
}

// The devices a recording with these flags holds: [first, end).
void RecordedDevices(int32_t flags, int* first, int* end) {
    *first = 0;
    *end = (flags & INPUT_RECORD_ALL_DEVICES) ? IO_DEVICE_COUNT : (flags & INPUT_RECORD_DEVICE0) ? 1 : 0;
}

// The order here is the format, and ReadHeader mirrors it value for value. A change on one side
// needs the same change on the other and a new INPUT_RECORDER_VERSION, so that older data is
// refused.
void WriteHeader(IBuffer* b) {
    PutS32(b, INPUT_RECORDER_VERSION);
    RandomState rs;
    Random_SaveState(&rs);
    PutU32(b, rs.seed);
    PutU32(b, rs.index);
    for (uint32_t word : rs.state) PutU32(b, word);
    PutS32(b, g_recorder.reserved);
    // The total is unknown until recording stops, so its place is noted and a 0 is written to hold
    // it.
    g_recorder.frameTotalPosition = b->Tell();
    PutS32(b, 0);
    PutS32(b, g_recorder.contentFlags);
    b->WriteString(g_recorder.savedText);
}

// The header of the playback buffer: installs the random state and takes the
// frame total, content flags and saved text. False (with its message) for a
// version mismatch or a header cut short.
bool ReadHeader(IBuffer* b) {
    int32_t version = 0;
    if (!GetS32(b, &version)) {
        DebugConsole->Output("Input playback header is incomplete\n");
        return false;
    }
    // Checked before anything else is read, because the layout of the rest depends on it.
    if (version != INPUT_RECORDER_VERSION) {
        DebugConsole->Output("Version mismatch in input playback %d to %d \n", version, INPUT_RECORDER_VERSION);
        return false;
    }
    RandomState rs{};
    int32_t skipped = 0, frames = 0, flags = 0;
    // Everything goes into locals first and the chain stops at the first failed read. A header cut
    // short therefore changes neither the random generator nor the recorder.
    bool ok = GetU32(b, &rs.seed) && GetU32(b, &rs.index);
    for (uint32_t& word : rs.state) ok = ok && GetU32(b, &word);
    ok = ok && GetS32(b, &skipped) && GetS32(b, &frames) && GetS32(b, &flags);
    char* text = ok ? b->ReadStringChecked() : nullptr;
    if (!ok || text == nullptr) {
        DebugConsole->Output("Input playback header is incomplete\n");
        return false;
    }
    // The generator takes on the recorded state here, during the load, not in
    // InputRecorder_StartPlayback; random numbers drawn in between move it on from that state.
    Random_LoadState(&rs);
    g_recorder.frameTotal = frames;
    g_recorder.contentFlags = flags;
    MemFree(g_recorder.savedText);
    g_recorder.savedText = text;
    // The end mark that InputRecorder_PlayFrame compares its position with. Playback stops by this
    // size and not by the frame total.
    g_recorder.playbackDataSize = b->UsedSize();
    DebugConsole->Output("Found input playback of %d frames \n", frames);
    return true;
}

}  // namespace

bool InputRecorder_IsRecording() { return g_recorder.recording; }
bool InputRecorder_IsPlaying() { return g_recorder.playing; }
// Counts up while recording; after a load it is the total found in the header.
int32_t InputRecorder_FrameTotal() { return g_recorder.frameTotal; }
int32_t InputRecorder_ContentFlags() { return g_recorder.contentFlags; }
int32_t InputRecorder_RecordBuffer() { return g_recorder.recordBuffer; }
int32_t InputRecorder_PlaybackBuffer() { return g_recorder.playbackBuffer; }

// The buffers and the text are released before the assignment, which overwrites the only ids and
// pointer to them.
void InputRecorder_Reset() {
    if (g_recorder.recordBuffer >= 0) Buffer_Delete(g_recorder.recordBuffer);
    if (g_recorder.playbackBuffer >= 0) Buffer_Delete(g_recorder.playbackBuffer);
    MemFree(g_recorder.savedText);
    g_recorder = InputRecorder{};
}

void InputRecorder_StartRecording(int32_t contentFlags) {
    if (g_recorder.playing) {
        DebugConsole->Output("Input already playing back, can't record\n");
        return;
    }
    if (g_recorder.recording) {
        DebugConsole->Output("Input already recording, can't record\n");
        return;
    }
    // A record buffer left over from an unsaved run blocks a new recording until it is saved or
    // reset. An id whose buffer no longer exists does not block; it is simply replaced.
    if (g_recorder.recordBuffer >= 0 && Buffer_Get(g_recorder.recordBuffer) != nullptr) {
        DebugConsole->Output("Record buffer already set, can't record\n");
        return;
    }
    g_recorder.recordBuffer = Buffer_New(1024, eBuffer_Grow, 1);
    IBuffer* b = Buffer_Get(g_recorder.recordBuffer);
    if (b == nullptr) {
        g_recorder.recordBuffer = -1;
        return;
    }
    g_recorder.recording = true;
    // Must be set before WriteHeader, which stores the flags.
    g_recorder.contentFlags = contentFlags;
    g_recorder.frameTotal = 0;
    WriteHeader(b);
}

// Appends one frame whose size depends only on the content flags. With five buttons and 256 keys,
// a device takes 4 + 15 + 2 = 21 words (84 bytes) and the keyboard 2 + 768 + 3 = 773 words (3092
// bytes). Typed text, the last character and the cursor's screen position are not part of this
// format.
void InputRecorder_RecordFrame() {
    IBuffer* b = g_recorder.recordBuffer >= 0 ? Buffer_Get(g_recorder.recordBuffer) : nullptr;
    if (b == nullptr) {
        DebugConsole->Output("Unable to find RecordBuffer, can't record frame\n");
        return;
    }
    ++g_recorder.frameTotal;
    const InputState& s = IO_State();
    int first, end;
    // Flags 1 give devices [0, 1), flags 2 or 3 give [0, IO_DEVICE_COUNT), and flags 4 give [0,
    // 0), which skips the loop.
    RecordedDevices(g_recorder.contentFlags, &first, &end);
    for (int d = first; d < end; ++d) {
        PutS32(b, s.windowX[d]);
        PutS32(b, s.windowY[d]);
        PutS32(b, s.lastButton[d]);
        PutS32(b, s.button[d]);
        for (int k = 0; k < IO_BUTTON_COUNT; ++k) {
            PutFlag(b, s.buttonDown[d][k]);
            PutFlag(b, s.buttonReleased[d][k]);
            PutFlag(b, s.buttonPressed[d][k]);
        }
        PutFlag(b, s.wheelUp[d]);
        PutFlag(b, s.wheelDown[d]);
    }
    if (g_recorder.contentFlags & INPUT_RECORD_KEYBOARD) {
        PutS32(b, s.lastKey);
        PutS32(b, s.currentKey);
        for (int k = 0; k < IO_KEY_COUNT; ++k) {
            PutFlag(b, s.keyDown[k]);
            PutFlag(b, s.keyReleased[k]);
            PutFlag(b, s.keyPressed[k]);
        }
        PutFlag(b, s.anyKeyPressed);
        PutFlag(b, s.anyKeyReleased);
        PutFlag(b, s.anyKeyDown);
    }
}

void InputRecorder_Save(const char* name) {
    // Recording stops even when the save below fails.
    g_recorder.recording = false;
    IBuffer* b = g_recorder.recordBuffer >= 0 ? Buffer_Get(g_recorder.recordBuffer) : nullptr;
    if (b == nullptr) {
        DebugConsole->Output("Unable to find RecordBuffer, can't save recording\n");
        return;
    }
    // The write position is the end of the data. It is restored after the total is filled in, so a
    // Save repeated after a failed compression finds the same end instead of a spot inside the
    // header.
    const int32_t end = b->Tell();
    b->Seek(eBuffer_SeekStart, g_recorder.frameTotalPosition);
    PutS32(b, g_recorder.frameTotal);
    b->Seek(eBuffer_SeekStart, end);
    int32_t length = 0;
    uint8_t* packed = b->Compress(0, end, &length);
    if (packed == nullptr || length <= 0) {
        MemFree(packed);
        DebugConsole->Output("Unable to Compress buffer\n");
        return;
    }
    File_SaveToSaveArea(name, packed, static_cast<size_t>(length));
    MemFree(packed);
    // Dropped only once packing has worked; until then StartRecording refuses. Clearing the id
    // makes room for the next recording.
    Buffer_Delete(g_recorder.recordBuffer);
    g_recorder.recordBuffer = -1;
}

bool InputRecorder_LoadFromMemory(const uint8_t* data, size_t size) {
    // The upper bound is checked first because the size is narrowed to 32 bits below.
    if (data == nullptr || size == 0 || size > static_cast<size_t>(BUFFER_MAX_SIZE)) return false;
    // The file's bytes in a buffer of their own, inflated into a new block.
    IBuffer packed(const_cast<uint8_t*>(data), static_cast<int32_t>(size), eBuffer_Fixed, 1, false);
    packed.RaiseUsedSize(static_cast<int32_t>(size));
    int32_t length = 0;
    uint8_t* inflated = packed.Decompress(&length);
    if (inflated == nullptr || length <= 0) {
        MemFree(inflated);
        DebugConsole->Output("Unable to decompress input playback\n");
        return false;
    }
    // The old playback buffer goes only after the new data has inflated, so data that cannot be
    // unpacked leaves the earlier one in place.
    if (g_recorder.playbackBuffer >= 0) Buffer_Delete(g_recorder.playbackBuffer);
    g_recorder.playbackBuffer = Buffer_NewFromMemory(inflated, length, true, eBuffer_Fixed, 1);
    IBuffer* b = Buffer_Get(g_recorder.playbackBuffer);
    if (b == nullptr) {
        g_recorder.playbackBuffer = -1;
        return false;
    }
    b->Seek(eBuffer_SeekStart, 0);
    // Leaves the position just behind the header, where the first frame starts. The return value
    // speaks for the buffer only; a refused header is reported by its own message.
    ReadHeader(b);
    return true;
}

// The bundle is tried first, so a bundled file hides one of the same name in the save area.
void InputRecorder_Load(const char* name) {
    size_t size = 0;
    uint8_t* file = File_LoadFromBundle(name, &size);
    if (file == nullptr) file = File_LoadFromSaveArea(name, &size);
    if (file == nullptr) {
        DebugConsole->Output("Unable to load file unable to playback input %s\n", name ? name : "");
        return;
    }
    InputRecorder_LoadFromMemory(file, size);
    // The packed bytes can go now, because playback reads from the separately inflated block.
    MemFree(file);
}

// Only sets the mode and does not rewind. Once a playback has run to its end the position stays
// there, so playing again takes another load.
void InputRecorder_StartPlayback() {
    if (g_recorder.playing) {
        DebugConsole->Output("Input already playing back\n");
        return;
    }
    if (g_recorder.recording) {
        DebugConsole->Output("Input already recording, can't playback\n");
        return;
    }
    g_recorder.playing = true;
}

void InputRecorder_PlayFrame() {
    IBuffer* b = g_recorder.playbackBuffer >= 0 ? Buffer_Get(g_recorder.playbackBuffer) : nullptr;
    if (b == nullptr) {
        DebugConsole->Output("Unable to find PlayBuffer, can't playback frame\n");
        return;
    }
    // Ends when 16 bytes or fewer remain: with 1000 bytes of data, position 984 stops and 983
    // still plays. The sum is widened to 64 bits so it cannot overflow. The last frame plays
    // normally, and the end is noticed on the call after it.
    if (static_cast<int64_t>(b->Tell()) + 16 >= g_recorder.playbackDataSize) {
        DebugConsole->Output("Ending playback as we have reached the end of the buffer %d\n",
                             g_recorder.playbackDataSize);
        // Cleared before the event is posted, so InputRecorder_Update makes no further call here
        // and the event is sent once.
        g_recorder.playing = false;
        const int32_t map = DsMap_CreateFromPairs({{"type", 0.0, "ReplayPlaybackStopped"}});
        Async_PostMapEvent(map, INPUT_PLAYBACK_EVENT_SUBTYPE);
        return;
    }
    InputState& s = IO_State();
    int first, end;
    RecordedDevices(g_recorder.contentFlags, &first, &end);
    // Same order of values as in InputRecorder_RecordFrame; one value more or less would shift
    // everything read after it.
    for (int d = first; d < end; ++d) {
        GetWord(b, &s.windowX[d]);
        GetWord(b, &s.windowY[d]);
        GetWord(b, &s.lastButton[d]);
        GetWord(b, &s.button[d]);
        for (int k = 0; k < IO_BUTTON_COUNT; ++k) {
            GetFlag(b, &s.buttonDown[d][k]);
            GetFlag(b, &s.buttonReleased[d][k]);
            GetFlag(b, &s.buttonPressed[d][k]);
        }
        GetFlag(b, &s.wheelUp[d]);
        GetFlag(b, &s.wheelDown[d]);
    }
    if (g_recorder.contentFlags & INPUT_RECORD_KEYBOARD) {
        GetWord(b, &s.lastKey);
        GetWord(b, &s.currentKey);
        for (int k = 0; k < IO_KEY_COUNT; ++k) {
            GetFlag(b, &s.keyDown[k]);
            GetFlag(b, &s.keyReleased[k]);
            GetFlag(b, &s.keyPressed[k]);
        }
        GetFlag(b, &s.anyKeyPressed);
        GetFlag(b, &s.anyKeyReleased);
        GetFlag(b, &s.anyKeyDown);
    }
    // Device 0 is in the recording whenever any device is, so the mouse's window position follows
    // it. A keyboard-only recording leaves the live position alone.
    if (end > 0) {
        s.mouseWindowX = s.windowX[0];
        s.mouseWindowY = s.windowY[0];
    }
}

void InputRecorder_Update() {
    if (g_recorder.recording)
        InputRecorder_RecordFrame();
    else if (g_recorder.playing)
        InputRecorder_PlayFrame();
}
