/*
 * Turns the data file's two audio chunks into sound records and answers lookups by id or name.
 * Audio_Load builds the asset records and the parallel name table, Audio_BindData points records
 * at their bytes in the file image, and Audio_PrepareSounds marks the bound sounds of group 0 as
 * pending. The first Audio_GetSound on a pending record runs LoadData, which checks the entry and
 * makes it playable. The steps depend on that order, since preparing skips a record with no bound
 * data. The records point into the file image without owning it, so the image has to outlive them.
 */
#include "audio/Audio_Sound.h"

#include <algorithm>
#include <cstring>

#include "audio/Audio_Group.h"
#include "audio/Audio_System.h"
#include "audio/Audio_Voice.h"
#include "audio/al/AL.h"
#include "audio/al/OggAudio.h"
#include "audio/al/Wav.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "platform/Clock.h"
#include "data/io/GameDataReads.h"

namespace {

// A slot here and the same slot in g_names describe one asset. An empty slot holds null in both,
// so a walk over the table has to test for it.
std::vector<cAudio_Sound*> g_assets;
std::vector<char*> g_names;
std::vector<cAudio_Sound*> g_bufferSounds;
std::vector<cAudio_Sound*> g_queues;
std::vector<cAudio_Sound*> g_streams;

void FreeTable(std::vector<cAudio_Sound*>& table) {
    for (cAudio_Sound* s : table) delete s;
    table.clear();
}

void FreeNames() {
    for (char* n : g_names) MemFree(n);
    g_names.clear();
}

// The furthest field read is the 4-byte index at offset 32, so an entry needs 32 + 4 = 36 bytes.
constexpr size_t kEntrySize = 36;

// The asset name of a sound record for messages ("" when not an asset).
const char* SoundName(const cAudio_Sound* s) {
    // The record does not know its own slot, so it is searched for by address. LoadData needs this
    // only for its error message.
    for (size_t i = 0; i < g_assets.size() && i < g_names.size(); ++i)
        if (g_assets[i] == s && g_names[i] != nullptr) return g_names[i];
    return "";
}

}  // namespace

// ---- GainRamp ----

void GainRamp::Set(float value, float milliseconds) {
    // The ramp starts from `current`, not from the old target, so a new call during a running ramp
    // causes no jump. From 1.0, Set(0, 500) gives delta -1, a duration of 500000 microseconds and
    // rate 0.000002; an Update 250000 microseconds later finds t = 0.5 and sets current to 0.5.
    const int64_t now = Clock_NowMicros();
    target = value;
    // This test also keeps a zero duration away from the division below. With endTime at now, the
    // next Update takes its else branch and holds the target.
    if (milliseconds <= 0.0f) {
        current = value;
        endTime = now;
        return;
    }
    start = current;
    delta = target - start;
    startTime = now;
    const double duration = static_cast<double>(milliseconds) * 1000.0;
    rate = static_cast<float>(1.0 / duration);
    endTime = now + static_cast<int64_t>(duration);
}

void GainRamp::Update() {
    const int64_t now = Clock_NowMicros();
    if (now < endTime) {
        float t = static_cast<float>(now - startTime) * rate;
        t = std::clamp(t, 0.0f, 1.0f);
        current = t * delta + start;
    } else {
        // Copying the target, rather than evaluating the ramp at t = 1, ends it on the exact value
        // with no float rounding left over.
        current = target;
    }
}

// ---- the record ----

cAudio_Sound::~cAudio_Sound() {
    // The two strings are owned, while data and compressedData point into the file image and are
    // left alone. Both 0 and -1 in alBuffer mean no buffer, hence the test for above 0.
    MemFree(fileName);
    MemFree(filePath);
    if (alBuffer > 0) alDeleteBuffers(1, &alBuffer);
    if (queueVoice != nullptr) queueVoice = nullptr;
}

void Audio_ApplyStorageFlags(cAudio_Sound* s, uint32_t flags) {
    s->streamed = s->compressed = s->decompressOnLoad = 0;
    // Values 1 to 100 set streamed and compressed together, 102 sets compressed alone and 103 sets
    // decompressOnLoad. Values 0, 101 and those above 103 leave the three flags clear, which sends
    // the sound down the plain Wav branch of LoadData.
    if (flags < 100) {
        if (flags > 0) s->streamed = s->compressed = 1;
    } else if (flags == 100) {
        s->streamed = s->compressed = 1;
    } else if (flags == 102) {
        s->compressed = 1;
    } else if (flags == 103) {
        s->decompressOnLoad = 1;
    }
}

void cAudio_Sound::LoadData(cAudio_Sound* s, int32_t group) {
    // Cleared before the checks, so an entry that fails to load is not tried again at each lookup.
    if (s != nullptr) s->loadPending = 0;
    if (Audio_NoAudio() || s == nullptr || s->data == nullptr) return;
    if (!AudioGroup_HasGroups()) s->groupIndex = 0;
    else if (s->groupIndex != group) return;
    uint32_t count = 0;
    if (s->dataLimit >= 4) std::memcpy(&count, s->data, 4);
    // Subtracting from dataLimit avoids the wrap that count + 4 could suffer in 32 bits, and the
    // test for less than 4 comes first so that the subtraction cannot go below zero. With 100
    // bytes left, a count up to 96 passes.
    if (s->dataLimit < 4 || count > s->dataLimit - 4) {
        // The entry's bytes do not lie inside the file: it plays nothing.
        DebugConsole->Output("Sound \"%s\": its audio data runs past the end of the file\n", SoundName(s));
        s->data = nullptr;
        s->dataLimit = 0;
        return;
    }
    s->dataLimit = static_cast<size_t>(count) + 4;
    if (s->streamed) {
        // With the path cleared, Audio_StartVoice resolves it again at the next play.
        MemFree(s->filePath);
        s->filePath = nullptr;
    } else if (s->decompressOnLoad) {
        s->compressedData = s->data + 4;
        s->compressedSize = count;
        const int32_t id = DecompressOgg(s);
        if (id > 0) {
            s->alBuffer = id;
            alBufferOwnData(id);
        }
    } else if (s->compressed) {
        // The sound stays encoded: the pointer skips the 4-byte count word and refers straight
        // into the file image.
        s->compressedData = s->data + 4;
        s->compressedSize = count;
    } else {
        const int32_t id = Wav_CreateBuffer(s->data + 4, count);
        if (alGetError() == AL_NO_ERROR && id != 0) s->alBuffer = id;
    }
}

void cAudio_Sound::FreeALBuffer(cAudio_Sound* s) {
    if (s == nullptr || s->alBuffer <= 0) return;
    alDeleteBuffers(1, &s->alBuffer);
    // The reset to -1 keeps the destructor from deleting the same buffer again.
    s->alBuffer = -1;
}

// ---- the sound chunk ----

bool Audio_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    DebugConsole->Output("Audio_Load()\n");
    uint32_t count = 0;
    // Dividing the space left instead of multiplying the count avoids overflow. A chunk of 20
    // bytes has room for (20 - 4) / 4 = 4 offsets.
    if (length < 4 || !GameData_ReadU32(image, imageSize, chunkOffset, &count) || count > (length - 4) / 4) {
        GameData_Fail("SOND", "the sound list does not fit its chunk");
        return false;
    }
    // The old tables go only after the header has passed, and buffer sounds, queues and streams go
    // with the assets.
    Audio_FreeSoundTables();
    g_assets.assign(count, nullptr);
    g_names.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        GameData_ReadU32(image, imageSize, chunkOffset + 4 + 4 * i, &at);
        // The null stays in the table, so the sounds after it keep their indices.
        if (at == 0) continue;
        uint32_t name = 0, flags = 0, file = 0;
        int32_t group = 0, index = 0;
        float volume = 1.0f;
        const char* nameText = nullptr;
        const char* fileText = nullptr;
        uint32_t volumeBits = 0;
        // Testing at against imageSize first keeps the subtraction after it from wrapping.
        if (at > imageSize || imageSize - at < kEntrySize || !GameData_ReadU32(image, imageSize, at, &name) ||
            !GameData_ReadU32(image, imageSize, at + 4, &flags) || !GameData_ReadU32(image, imageSize, at + 12, &file) ||
            !GameData_ReadU32(image, imageSize, at + 20, &volumeBits) ||
            !GameData_ReadI32(image, imageSize, at + 28, &group) || !GameData_ReadI32(image, imageSize, at + 32, &index)) {
            GameData_Fail("SOND", "sound %u: its entry at %u lies outside the file", i, at);
            // One bad entry drops the whole list, so a failed load leaves no half-filled tables
            // behind.
            Audio_FreeSoundTables();
            return false;
        }
        if (!GameData_ReadText(image, imageSize, name, &nameText) || !GameData_ReadText(image, imageSize, file, &fileText)) {
            GameData_Fail("SOND", "sound %u: a name outside the file", i);
            Audio_FreeSoundTables();
            return false;
        }
        // The volume was read as raw 32-bit data; copying the bytes reinterprets them as a float
        // without breaking the aliasing rules.
        std::memcpy(&volume, &volumeBits, 4);
        auto* s = new cAudio_Sound();
        s->fileName = MemStrDup(fileText != nullptr ? fileText : "");
        s->gain = GainRamp(volume);
        s->pitch = 1.0f;
        s->audioIndex = index;
        s->groupIndex = group;
        s->alBuffer = 0;
        s->length = -1.0f;
        Audio_ApplyStorageFlags(s, flags);
        g_assets[i] = s;
        g_names[i] = MemStrDup(nameText != nullptr ? nameText : "");
    }
    return true;
}

bool Audio_BindData(const uint8_t* base, size_t fileSize, size_t payloadOffset, size_t length, int32_t groupKey) {
    uint32_t count = 0;
    if (length < 4 || !GameData_ReadU32(base, fileSize, payloadOffset, &count) || count > (length - 4) / 4) return false;
    const bool groups = AudioGroup_HasGroups();
    for (cAudio_Sound* s : g_assets) {
        if (s == nullptr) continue;
        if (!groups) s->groupIndex = 0;
        if (s->groupIndex != groupKey) continue;
        // The old binding is cleared before the index is checked, so a sound with no entry in this
        // list does not keep a pointer into earlier data.
        s->data = nullptr;
        s->dataLimit = 0;
        if (s->audioIndex < 0 || static_cast<uint32_t>(s->audioIndex) >= count) continue;
        uint32_t at = 0;
        GameData_ReadU32(base, fileSize, payloadOffset + 4 + 4 * static_cast<size_t>(s->audioIndex), &at);
        if (at == 0 || at >= fileSize) continue;
        // The entry itself is read when the sound loads (LoadData), which
        // checks that its bytes lie inside the file.
        s->data = base + at;
        s->dataLimit = fileSize - at;
    }
    return true;
}

bool Audio_WAVs(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    DebugConsole->Output("Audio_WAVs()\n");
    if (!Audio_BindData(image, imageSize, chunkOffset, length, 0)) {
        GameData_Fail("AUDO", "the audio-data list does not fit its chunk");
        return false;
    }
    return true;
}

void Audio_PrepareSounds() {
    if (Audio_Off()) return;
    AudioGroup_CollectSounds(g_assets);
    // The data is read on first use: the data file's sound pages are not
    // touched (nor made resident) by a start that plays nothing.
    const bool groups = AudioGroup_HasGroups();
    for (cAudio_Sound* s : g_assets) {
        // A sound that was not bound stays unmarked, which is why the audio-data chunk has to be
        // bound before this runs.
        if (s == nullptr || s->data == nullptr) continue;
        if (!groups) s->groupIndex = 0;
        if (s->groupIndex == 0) s->loadPending = 1;
    }
}

// ---- lookups ----

cAudio_Sound* Audio_GetSound(int32_t id) {
    if (id < 0) return nullptr;
    // Id 200003 gives band 2 and slot 3, the fourth entry of the queue table.
    const uint32_t band = static_cast<uint32_t>(id) / AUDIO_BAND_WIDTH;
    const uint32_t slot = static_cast<uint32_t>(id) % AUDIO_BAND_WIDTH;
    const std::vector<cAudio_Sound*>* table = &g_assets;
    if (band == 1) table = &g_bufferSounds;
    else if (band == 2) table = &g_queues;
    else if (band == 3) table = &g_streams;
    if (slot >= table->size()) return nullptr;
    cAudio_Sound* s = (*table)[slot];
    // A destroyed stream counts as absent even while its record still sits in the table.
    if (band == 3 && s != nullptr && s->destroyed) return nullptr;
    // The first lookup may therefore decompress a sound or create an AL buffer. The record is
    // returned even when loading found nothing playable.
    if (band == 0 && s != nullptr && s->loadPending) cAudio_Sound::LoadData(s, 0);
    return s;
}

int32_t Audio_GetSoundIndex(const char* name) {
    int32_t found = -1;
    if (name == nullptr) return -1;
    // The loop runs on after a match, so the last of several equal names wins.
    for (size_t i = 0; i < g_names.size(); ++i)
        if (g_names[i] != nullptr && std::strcmp(g_names[i], name) == 0) found = static_cast<int32_t>(i);
    return found;
}

const char* Audio_GetSoundName(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= g_names.size()) return nullptr;
    return g_names[index];
}

const char* Audio_GetName(int32_t id) {
    if (Audio_Off()) return "<undefined>";
    // A voice id is first turned into the id of its sound. Audio_FindVoice passes over fading and
    // inactive voices, so those give "<undefined>".
    if (id >= AUDIO_FIRST_VOICE_ID) {
        CNoise* v = Audio_FindVoice(id);
        id = v != nullptr ? static_cast<int32_t>(v->soundId) : -1;
    }
    if (id >= 0 && static_cast<size_t>(id) < g_names.size() && g_names[id] != nullptr) return g_names[id];
    return "<undefined>";
}

int32_t Audio_GetType(int32_t id) {
    if (Audio_NoAudio()) return -1;
    const cAudio_Sound* s = Audio_GetSound(id);
    if (s == nullptr) return -1;
    return s->streamed ? 1 : 0;
}

std::vector<cAudio_Sound*>& Audio_AssetTable() { return g_assets; }
std::vector<cAudio_Sound*>& Audio_BufferSoundTable() { return g_bufferSounds; }
std::vector<cAudio_Sound*>& Audio_QueueTable() { return g_queues; }
std::vector<cAudio_Sound*>& Audio_StreamTable() { return g_streams; }

// Deleting a record also deletes its AL buffer, so this has to run while the AL device is open and
// after the sources have let go of their buffers. Record pointers kept elsewhere dangle
// afterwards.
void Audio_FreeSoundTables() {
    FreeTable(g_assets);
    FreeTable(g_bufferSounds);
    FreeTable(g_queues);
    FreeTable(g_streams);
    FreeNames();
}
