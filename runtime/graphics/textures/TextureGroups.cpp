/*
 * Keeps the table of texture groups read from the game data and runs the requests that load their
 * textures. A group request starts one request for each valid texture index, then waits until the
 * group's status flags show the result. Synchronous requests run to their end inside the call;
 * asynchronous ones sit in lists that Update advances one state at a time, while job workers
 * deliver file data and pixels through the two completion methods. One mutex guards the lists.
 * Texture requests refresh their group's flags as they finish, which is what ends the wait of the
 * group request.
 */
#include "graphics/textures/TextureGroups.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/JobManager.h"
#include "core/MemoryManager.h"
#include "graphics/Debug_OverlayDraw.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/SpriteLoadRequest.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Files.h"
#include "script/Debug_Overlay.h"
#include "data/io/GameDataReads.h"

namespace {

// Eight 32-bit words: three text offsets, the load type and four list offsets.
constexpr uint32_t kGroupRecordSize = 32;
// Counts the terminating zero; a longer name makes the request end as not read.
constexpr size_t kFileNameMax = 260;
constexpr const char kInternalPrefix[] = "__ZV__";

// Texture request states.
enum : int32_t {
    // A synchronous load goes START, MAKE, UPLOAD if asked for, DONE, FINISHED. An asynchronous
    // one with upload goes START, READING, DECODE, DECODING, DECODED, DONE, FINISHED when its
    // format has a decoder.
    TR_NEW = 0,
    TR_START = 1,
    TR_READING = 2,
    TR_DECODE = 3,
    TR_DECODING = 4,
    TR_MAKE = 5,
    TR_DECODED = 6,
    TR_UPLOAD = 7,
    TR_DONE = 8,
    TR_CANCELLED = 9,
    // The one end state, though not the highest value: the failures after it still have a step to
    // run. Compare for equality, not by order.
    TR_FINISHED = 10,
    TR_NO_ENTRY = 11,
    TR_NOT_READ = 12,
    TR_DECODE_FAILED = 13,
    TR_NOT_MADE = 14,
};

// Group request states.
enum : int32_t {
    // A request leaves WAIT through one of DONE, CANCELLED, NO_GROUP or FAILED, and each of these
    // takes one more step to FINISHED.
    GR_NEW = 0,
    GR_WAIT = 1,
    GR_DONE = 2,
    GR_CANCELLED = 3,
    GR_FINISHED = 4,
    GR_NO_GROUP = 5,
    GR_FAILED = 6,
};

// Built on first use, so it does not depend on the order in which globals are set up.
std::vector<TextureGroupInfo>& Groups() {
    static std::vector<TextureGroupInfo> groups;
    return groups;
}

std::vector<TextureGroupInfoLine>& InfoLines() {
    static std::vector<TextureGroupInfoLine> lines;
    return lines;
}

// The size less one leaves out the terminating zero, which makes this a prefix test. A missing
// name is not internal.
bool IsInternalName(const char* name) {
    return name != nullptr && std::strncmp(name, kInternalPrefix, sizeof kInternalPrefix - 1) == 0;
}

// Hands out the present value and then advances. It wraps to 0 and not to a negative number,
// because the searches return -1 for no request.
int NextId(int32_t* counter) {
    const int id = *counter;
    *counter = *counter == INT32_MAX ? 0 : *counter + 1;
    return id;
}

// Reads an id list (u32 count, count i32) at a file offset; 0 is an empty list.
bool ReadIdList(const uint8_t* image, size_t imageSize, uint32_t at, std::vector<int32_t>* out, uint32_t group,
                const char* what) {
    out->clear();
    if (at == 0) return true;
    uint32_t count = 0;
    // The end is worked out in 64 bits so that a huge count cannot wrap past the test. A list of 3
    // ids at offset 100 needs the file to reach byte 116.
    if (!GameData_ReadU32(image, imageSize, at, &count) ||
        static_cast<uint64_t>(at) + 4 + static_cast<uint64_t>(count) * 4 > imageSize) {
        GameData_Fail("TGIN", "group %u: %s list at %u lies outside the file", group, what, at);
        return false;
    }
    out->resize(count);
    // Copied as bytes because the offset in the file need not be aligned for int32_t.
    if (count != 0) std::memcpy(out->data(), image + at + 4, static_cast<size_t>(count) * 4);
    return true;
}

// The external file name of a texture (false when it does not fit).
bool TextureFileName(const TextureEntry* e, char* out, size_t size) {
    // With a group the name is built from its texts and the texture's place in it, such as
    // "ui/menu_3.png" for directory "ui", name "menu", extension ".png" and index 3. Without one
    // it comes from the data file number, such as "texture_12.zvtex".
    const TextureGroupInfo* g = TextureGroup_Get(e->group);
    int n;
    if (g != nullptr) {
        const char* name = g->name != nullptr ? g->name : "";
        const char* ext = g->extension != nullptr ? g->extension : "";
        if (g->directory != nullptr && g->directory[0] != '\0')
            n = std::snprintf(out, size, "%s/%s_%d%s", g->directory, name, e->indexInGroup, ext);
        else
            n = std::snprintf(out, size, "%s_%d%s", name, e->indexInGroup, ext);
    } else {
        n = std::snprintf(out, size, "texture_%d.zvtex", e->dataFileNumber);
    }
    // snprintf returns the length the full text needs, so a result equal to size already means the
    // last character was cut off.
    return n >= 0 && static_cast<size_t>(n) < size;
}

// The copy is released with MemFree. The text must not be null.
char* CopyText(const char* text) {
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MemAllocNoClear(n));
    std::memcpy(copy, text, n);
    return copy;
}

// A game-folder read on a job worker.
struct FileReadJob {
    // The job's own copy, freed by the job body, or by the code that queues it if queuing fails.
    char* path;
    // An id and not a pointer: the request may be deleted before the read ends, and then the
    // lookup simply finds nothing.
    int requestId;
};

// Runs on a worker. A failed read is reported too, with null data, since the request would
// otherwise stay in TR_READING for good.
void FileReadJobBody(void* argument) {
    FileReadJob* job = static_cast<FileReadJob*>(argument);
    size_t size = 0;
    uint8_t* data = File_LoadFromBundle(job->path, &size);
    // Request sizes are kept as int, so larger files count as failed reads.
    if (data != nullptr && size > static_cast<size_t>(INT_MAX)) {
        MemFree(data);
        data = nullptr;
        size = 0;
    }
    TextureLoadManager_Get().OnTextureFileLoaded(data, static_cast<int>(size), job->requestId);
    MemFree(job->path);
    delete job;
}

// The user value is the request id that was given to the decoder when it was started.
void OnDecoded(void* pixels, int width, int height, uint64_t user) {
    TextureLoadManager_Get().OnTextureDecoded(pixels, width, height, static_cast<int>(user));
}

// Clearing the pointer allows this to be called again, and lets code that has passed the data on
// clear it to keep it from being freed.
void FreeData(TextureLoadRequest* r) {
    if (r->data != nullptr) MemFree(r->data);
    r->data = nullptr;
    r->dataSize = 0;
}

void FreePixels(TextureLoadRequest* r) {
    if (r->pixels != nullptr) MemFree(r->pixels);
    r->pixels = nullptr;
}

// Makes the entry's native texture from the request's data, which the texture
// then owns as its source image. False when the data is no image.
bool MakeTexture(TextureLoadRequest* r, TextureEntry* e) {
    DebugConsole->Output("Loaded texture - %s - %d(%08x)\n", r->fileName != nullptr ? r->fileName : "", r->dataSize,
                         static_cast<unsigned>(r->dataSize));
    ImageInfo info{};
    GRTexture* native = GR_Texture_CreateFromImage(r->data, r->dataSize, &info, eSurface_RGBA8, false, true);
    if (native == nullptr) return false;
    r->data = nullptr;  // now the texture's source
    r->dataSize = 0;
    // This link back to the table index is what the texture log uses to find the group.
    native->textureId = r->texture;
    e->texture = native;
    e->borrowed = 0;
    e->loadError = 0;
    e->width = e->textureWidth = static_cast<int16_t>(native->width);
    e->height = e->textureHeight = static_cast<int16_t>(native->height);
    // Factors that turn pixels into texture coordinates; a width of 256 gives 0.00390625. A size
    // of zero uses 1 to avoid dividing by zero.
    e->recipWidth = native->width != 0 ? 1.0f / static_cast<float>(native->width) : 1.0f;
    e->recipHeight = native->height != 0 ? 1.0f / static_cast<float>(native->height) : 1.0f;
    return true;
}

// A borrowed texture counts as not loaded, so a request goes on to replace it with one the entry
// owns.
bool HasOwnTexture(const TextureEntry* e) { return e->texture != nullptr && !e->borrowed; }

}  // namespace

// ---- groups ----

bool TextureGroup_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    // The chunk is a version, a count and then one offset for each group record. These offsets,
    // like those inside the records, count from the start of the file and not of the chunk.
    uint32_t version = 0, count = 0;
    if (length < 8 || !GameData_ReadU32(image, imageSize, chunkOffset, &version) ||
        !GameData_ReadU32(image, imageSize, chunkOffset + 4, &count)) {
        GameData_Fail("TGIN", "the chunk is too short for its header");
        return false;
    }
    // The old groups go as soon as the header can be read, so any later failure, including a
    // version above 1, leaves the table empty.
    TextureGroup_FreeAll();
    if (version > 1) return false;
    // Cannot wrap, since length is at least 8 here. A chunk of 24 bytes has room for 4 offsets.
    if (static_cast<uint64_t>(count) * 4 > length - 8) {
        GameData_Fail("TGIN", "%u groups do not fit in the chunk's %zu bytes", count, length);
        return false;
    }
    // Filled apart from the live table and moved in at the end, so a bad record never leaves half
    // a table behind.
    std::vector<TextureGroupInfo> groups(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        GameData_ReadU32(image, imageSize, chunkOffset + 8 + static_cast<size_t>(i) * 4, &at);
        // Testing the whole record here covers the eight word reads below.
        if (at == 0 || static_cast<uint64_t>(at) + kGroupRecordSize > imageSize) {
            GameData_Fail("TGIN", "group record %u at %u lies outside the file", i, at);
            return false;
        }
        uint32_t w[8];
        for (int f = 0; f < 8; ++f) GameData_ReadU32(image, imageSize, at + static_cast<size_t>(f) * 4, &w[f]);
        TextureGroupInfo& g = groups[i];
        if (!GameData_ReadText(image, imageSize, w[0], &g.name) ||
            !GameData_ReadText(image, imageSize, w[1], &g.directory) ||
            !GameData_ReadText(image, imageSize, w[2], &g.extension)) {
            GameData_Fail("TGIN", "group %u names a text outside the file", i);
            return false;
        }
        g.loadType = static_cast<int32_t>(w[3]);
        if (!ReadIdList(image, imageSize, w[4], &g.textures, i, "texture") ||
            !ReadIdList(image, imageSize, w[5], &g.sprites, i, "sprite") ||
            !ReadIdList(image, imageSize, w[6], &g.fonts, i, "font") ||
            !ReadIdList(image, imageSize, w[7], &g.tilesets, i, "tileset"))
            return false;
        g.textureCount = static_cast<int32_t>(g.textures.size());
        g.spriteCount = static_cast<int32_t>(g.sprites.size());
        g.fontCount = static_cast<int32_t>(g.fonts.size());
        g.tilesetCount = static_cast<int32_t>(g.tilesets.size());
        // Groups of load type 0 start out as loaded; UnloadGroup refuses to unload them.
        g.loaded = g.loadType == 0 ? 1 : 0;
    }
    Groups() = std::move(groups);
    // A file whose textures came before their groups maps them now.
    if (Texture_DataFileLoaded()) {
        // Mapping must come first: assigning uses the ids as indices into the texture table.
        TextureGroup_MapTextureIndices();
        TextureGroup_AssignTextures();
    }
    return true;
}

// Replaces data file numbers by table indices in place, so a second run over the same groups would
// map ids that are already mapped. With a map of {5, 7}, id 1 becomes 7, and id 2 is out of range
// and stays 2.
void TextureGroup_MapTextureIndices() {
    const int n = Texture_GetDataFileCount();
    const int32_t* map = Texture_GetDataFileMap();
    for (TextureGroupInfo& g : Groups()) {
        for (int32_t& id : g.textures) {
            if (id >= 0 && id < n) id = map[id];
        }
    }
}

// Tells each texture entry which group it is in. When several groups list a texture, the last one
// wins.
void TextureGroup_AssignTextures() {
    std::vector<TextureGroupInfo>& groups = Groups();
    const int length = Texture_Count();
    for (size_t i = 0; i < groups.size(); ++i) {
        const bool internal = IsInternalName(groups[i].name);
        for (int32_t index : groups[i].textures) {
            if (index < 0 || index >= length) continue;
            TextureEntry* e = Texture_GetEntry(index);
            if (e == nullptr) continue;
            e->group = static_cast<int32_t>(i);
            e->internalGroup = internal ? 1 : 0;
        }
    }
}

int TextureGroup_Count() { return static_cast<int>(Groups().size()); }

// Null for any index outside the table, including negative ones, so callers can pass an entry's
// group without testing it. The pointer holds until the groups are freed or loaded again.
TextureGroupInfo* TextureGroup_Get(int index) {
    std::vector<TextureGroupInfo>& groups = Groups();
    if (index < 0 || index >= static_cast<int>(groups.size())) return nullptr;
    return &groups[static_cast<size_t>(index)];
}

// Gives the first group whose name matches exactly, case included. When none does, index is left
// as it was.
TextureGroupInfo* TextureGroup_Find(const char* name, int* index) {
    if (name == nullptr) return nullptr;
    std::vector<TextureGroupInfo>& groups = Groups();
    for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].name != nullptr && std::strcmp(groups[i].name, name) == 0) {
            if (index != nullptr) *index = static_cast<int>(i);
            return &groups[i];
        }
    }
    return nullptr;
}

// Searches the lists themselves and gives the first group that has the texture, so the cost grows
// with the total number of ids.
TextureGroupInfo* TextureGroup_FindByTexture(int textureIndex) {
    for (TextureGroupInfo& g : Groups()) {
        if (std::find(g.textures.begin(), g.textures.end(), textureIndex) != g.textures.end()) return &g;
    }
    return nullptr;
}

// Works the three flags out afresh from the entries. An empty group comes out as loaded and
// fetched.
void TextureGroup_UpdateStatus(int group) {
    TextureGroupInfo* g = TextureGroup_Get(group);
    if (g == nullptr) return;
    uint8_t loaded = 1, fetched = 1, failed = 0;
    for (int32_t index : g->textures) {
        const TextureEntry* e = Texture_GetEntry(index);
        if (e == nullptr) {
            loaded = fetched = 0;
            break;
        }
        // Tested before the texture, because an entry that failed usually has none and the loop
        // would stop before noting the error.
        if (e->loadError != 0) failed = 1;
        // One missing texture settles loaded and fetched, so the loop stops; entries further on
        // are not checked for errors in this pass.
        if (!HasOwnTexture(e)) {
            loaded = fetched = 0;
            break;
        }
        // No break here: a later entry may still show that the group is not even loaded.
        if ((e->texture->flags & GR_TEXTURE_REGISTERED) == 0) fetched = 0;
    }
    g->loaded = loaded;
    g->fetched = fetched;
    g->failed = failed;
}

// Gives -1 for no such group, 0 for unloaded, 1 for a request under way, 2 for loaded and 3 for
// fetched. A loaded group that still waits for its upload reports 2.
int TextureGroup_GetStatus(int group) {
    const TextureGroupInfo* g = TextureGroup_Get(group);
    if (g == nullptr) return -1;
    if (g->fetched) return 3;
    if (TextureLoadManager_Get().FindGroupRequest(group, false) >= 0) return g->loaded ? 2 : 1;
    return g->loaded ? 2 : 0;
}

// Requests are not touched; a group request whose group is gone ends as GR_NO_GROUP at a later
// step.
void TextureGroup_FreeAll() {
    Groups().clear();
    InfoLines().clear();
}

void TextureGroup_DrawInfo() {
    // Spaced and measured in the debug overlay's font.
    const float kLineHeight = DebugOverlay_LineHeight();
    std::vector<TextureGroupInfoLine>& lines = InfoLines();
    lines.clear();
    float widest = 0.0f;
    // A first pass measures the names, so that the status column can be placed before any line is
    // made.
    for (const TextureGroupInfo& g : Groups()) {
        if (IsInternalName(g.name)) continue;
        const char* name = g.name != nullptr ? g.name : "";
        widest = std::max(widest, static_cast<float>(DebugOverlay_TextWidth(name, static_cast<int>(std::strlen(name)))));
    }
    // Names 150 wide leave the column at its least position, 210; names 300 wide move it to 330.
    const float statusX = std::max(200.0f, widest + 20.0f) + 10.0f;
    float y = 100.0f;
    lines.push_back({10.0f, y, "Texture Group Info"});
    y += 2.0f * kLineHeight;
    lines.push_back({10.0f, y, "Name:"});
    lines.push_back({statusX, y, "Status:"});
    TextureLoadManager& manager = TextureLoadManager_Get();
    for (size_t i = 0; i < Groups().size(); ++i) {
        const TextureGroupInfo& g = Groups()[i];
        if (IsInternalName(g.name)) continue;
        y += kLineHeight;
        const char* status;
        // The tests follow the same order of precedence as TextureGroup_GetStatus.
        if (g.fetched)
            status = "Fetched";
        else if (!g.loaded && manager.FindGroupRequest(static_cast<int>(i), false) >= 0)
            status = "Loading";
        else if (g.loaded)
            status = "Loaded";
        else
            status = "Unloaded";
        lines.push_back({10.0f, y, g.name != nullptr ? g.name : ""});
        lines.push_back({statusX, y, status});
    }
    // Drawn from the stored lines, which stay available to TextureGroup_GetInfoLines. The text
    // goes through "%s" so that a percent sign in a group name is not taken as a format.
    for (const TextureGroupInfoLine& line : lines)
        DebugOverlay_DrawTextOutlined(line.x, line.y, 0xFF000000u, 0xFFFFFFFFu, "%s", line.text.c_str());
}

// Holds what the last TextureGroup_DrawInfo made, and is empty before the first one and after the
// groups are freed.
const std::vector<TextureGroupInfoLine>& TextureGroup_GetInfoLines() { return InfoLines(); }

// ---- the load manager ----

TextureLoadManager::TextureLoadManager() = default;

// Clear locks the mutex, so the mutex can only be deleted after it.
TextureLoadManager::~TextureLoadManager() {
    Clear();
    delete mutex;
}

// May be called again: an existing mutex is kept, since it may be in use.
void TextureLoadManager::Init() {
    if (mutex == nullptr) mutex = new Mutex("TextureLoadMutex");
    initialised = 1;
}

int TextureLoadManager::NextTextureRequestId() { return NextId(&textureRequestCounter); }
int TextureLoadManager::NextGroupRequestId() { return NextId(&groupRequestCounter); }
int TextureLoadManager::NextSpriteRequestId() { return NextId(&spriteRequestCounter); }

// Adds at the tail, so requests are stepped in the order they were made. An empty tail means an
// empty list, and then the head is set too.
template <class T>
static void AppendTo(RequestList<T>& list, T* r) {
    r->next = nullptr;
    r->previous = list.tail;
    if (list.tail != nullptr)
        list.tail->next = r;
    else
        list.head = r;
    list.tail = r;
    ++list.count;
}

// The request must be in this list. A missing neighbour means it was at that end, so the head or
// tail moves instead. Its links are cleared, so a loop has to save the next request beforehand.
template <class T>
static void UnlinkFrom(RequestList<T>& list, T* r) {
    if (r->previous != nullptr)
        r->previous->next = r->next;
    else
        list.head = r->next;
    if (r->next != nullptr)
        r->next->previous = r->previous;
    else
        list.tail = r->previous;
    r->next = r->previous = nullptr;
    --list.count;
}

void TextureLoadManager::Append(TextureLoadRequest* r) { AppendTo(textureRequests, r); }
void TextureLoadManager::Append(GroupLoadRequest* r) { AppendTo(groupRequests, r); }
void TextureLoadManager::Unlink(TextureLoadRequest* r) { UnlinkFrom(textureRequests, r); }
void TextureLoadManager::Unlink(GroupLoadRequest* r) { UnlinkFrom(groupRequests, r); }
void TextureLoadManager::AppendSprite(SpriteLoadRequest* r) { AppendTo(spriteRequests, r); }

// Moves a texture request on. With async it makes one transition and returns, to be called again
// by Update; otherwise it loops until the request is finished and returns the outcome. The
// synchronous path reads and makes the texture directly and never enters the states that wait for
// a worker. The caller holds the mutex and must not delete a request that was stepped with async
// from TR_NEW, because the list then has it.
bool TextureLoadManager::StepTextureRequest(TextureLoadRequest* r, bool async) {
    auto set = [r](int32_t state) { r->state.exchange(state); };
    for (;;) {
        const int32_t state = r->state.load();
        // Entries never move, but a runtime slot may be freed meanwhile:
        // look the entry up by index at every step.
        TextureEntry* e = Texture_GetEntry(r->texture);
        r->entry = e;
        const bool cancelled = r->cancelled.load() != 0;
        switch (state) {
        case TR_NEW:
            set(r->texture >= 0 && r->texture < Texture_Count() ? TR_START : TR_NO_ENTRY);
            // From here on the list owns the request, even when the index was bad; Update carries
            // it to its end and deletes it.
            if (async) {
                Append(r);
                return false;
            }
            break;
        case TR_START: {
            if (cancelled) {
                set(TR_CANCELLED);
                break;
            }
            if (e == nullptr) {
                set(TR_NO_ENTRY);
                break;
            }
            // Nothing has to be read when the texture is already there; at most it still has to be
            // uploaded.
            if (HasOwnTexture(e)) {
                set(r->upload ? TR_UPLOAD : TR_DONE);
                break;
            }
            char name[kFileNameMax];
            if (!TextureFileName(e, name, sizeof name)) {
                e->loadError = -1;
                set(TR_NOT_READ);
                break;
            }
            MemFree(r->fileName);
            r->fileName = CopyText(name);
            size_t size = 0;
            uint8_t* data = nullptr;
            // A file in the save area takes precedence over the one shipped with the game. It is
            // read on this thread even for an asynchronous request.
            if (File_ExistsInSaveArea(name)) {
                data = File_LoadFromSaveArea(name, &size);
            } else if (async) {
                // The job gets its own copy of the name, since the request may be gone before the
                // worker runs. The state changes before the job is queued because the completion
                // accepts data only in TR_READING.
                FileReadJob* job = new FileReadJob{CopyText(name), r->id};
                set(TR_READING);
                if (g_JobManager == nullptr || g_JobManager->AddJob(FileReadJobBody, job) < 0) {
                    // No worker took the job, so its memory has to be released here.
                    MemFree(job->path);
                    delete job;
                    e->loadError = -1;
                    set(TR_NOT_READ);
                }
                break;
            } else {
                data = File_LoadFromBundle(name, &size);
            }
            if (data == nullptr || size == 0 || size > static_cast<size_t>(INT_MAX)) {
                MemFree(data);
                e->loadError = -1;
                set(TR_NOT_READ);
                break;
            }
            // The request owns the file data from here on. Only asynchronous requests with upload
            // go through a decoder; the others make the texture from the file data as it is.
            r->data = data;
            r->dataSize = static_cast<int32_t>(size);
            set(async && r->upload ? TR_DECODE : TR_MAKE);
            break;
        }
        // Cancelling has no effect in these two states; the flag is seen at the first step after
        // the worker has delivered.
        case TR_READING:
        case TR_DECODING:
            return false;  // a worker's completion moves it on
        case TR_DECODE: {
            if (cancelled) {
                FreeData(r);
                set(TR_CANCELLED);
                break;
            }
            if (e == nullptr) {
                FreeData(r);
                set(TR_NO_ENTRY);
                break;
            }
            // Another request for the same texture may have finished during the read, which makes
            // this data superfluous.
            if (HasOwnTexture(e)) {
                FreeData(r);
                set(r->upload ? TR_UPLOAD : TR_DONE);
                break;
            }
            if (r->data == nullptr) {
                e->loadError = -1;
                set(TR_NOT_READ);
                break;
            }
            const uint8_t* d = r->data;
            const int n = r->dataSize;
            using Decode = bool (*)(const void*, int, ImageDecodeCallback, uint64_t, int, bool);
            Decode decode = nullptr;
            int decoder = -1;
            // The format is told by the first bytes and not by the file name. Each test checks the
            // length before it looks at the bytes. Data that matches none has no decoder and goes
            // to TR_MAKE.
            if (n >= 4 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G') {
                decode = PNG_DecodeAsync, decoder = 1;
            } else if (n >= 4 && (std::memcmp(d, "fioq", 4) == 0 || std::memcmp(d, "2zoq", 4) == 0)) {
                decode = QOI_DecodeAsync, decoder = 2;
            } else if (n >= 4 && std::memcmp(d, "GIF8", 4) == 0) {
                decode = GIF_DecodeAsync, decoder = 3;
            } else if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) {
                decode = JPEG_DecodeAsync, decoder = 4;
            }
            // The decoder's completion may run before the state is written
            // back: it waits for the mutex, which the caller holds.
            set(TR_DECODING);
            // The file data stays with the request, because TR_DECODED still needs it as the
            // texture's source image. If the decoder does not accept the work, the request falls
            // back to TR_MAKE.
            if (decode != nullptr && decode(d, n, OnDecoded, static_cast<uint64_t>(r->id), -1, true)) {
                r->decoder = decoder;
                return false;
            }
            set(TR_MAKE);
            break;
        }
        // Both states make the texture from the file data; TR_DECODED also has the worker's
        // pixels, so each early exit has to free both.
        case TR_MAKE:
        case TR_DECODED: {
            if (cancelled) {
                FreeData(r);
                FreePixels(r);
                set(TR_CANCELLED);
                break;
            }
            if (e == nullptr) {
                FreeData(r);
                FreePixels(r);
                set(TR_NO_ENTRY);
                break;
            }
            if (HasOwnTexture(e)) {
                FreeData(r);
                FreePixels(r);
                set(state == TR_MAKE && r->upload ? TR_UPLOAD : TR_DONE);
                break;
            }
            if (r->data == nullptr) {
                FreePixels(r);
                e->loadError = -1;
                set(TR_NOT_READ);
                break;
            }
            // On failure the data still belongs to the request and is freed here; on success the
            // texture has taken it.
            if (!MakeTexture(r, e)) {
                FreeData(r);
                FreePixels(r);
                set(TR_NOT_MADE);
                break;
            }
            // The finished pixels go straight to the device, so TR_UPLOAD is skipped.
            if (state == TR_DECODED) {
                GR_Texture_PrepareWithPixels(e->texture, r->pixels, r->width, r->height);
                FreePixels(r);
                set(TR_DONE);
            } else {
                set(r->upload ? TR_UPLOAD : TR_DONE);
            }
            break;
        }
        // File data and pixels have been dealt with by now, so cancelling has nothing to free.
        case TR_UPLOAD:
            if (cancelled) {
                set(TR_CANCELLED);
                break;
            }
            // The entry may have lost its texture since the last step; the request then ends
            // without an upload.
            if (e != nullptr && HasOwnTexture(e)) GR_Texture_Prepare(e->texture);
            set(TR_DONE);
            break;
        // A cancelled request counts as a success as long as its entry exists. Refreshing the
        // group here is what lets a waiting group request go on.
        case TR_DONE:
        case TR_CANCELLED:
            if (e != nullptr) TextureGroup_UpdateStatus(e->group);
            r->outcome = e != nullptr;
            set(TR_FINISHED);
            break;
        case TR_NO_ENTRY:
        case TR_NOT_READ:
        case TR_DECODE_FAILED:
        case TR_NOT_MADE:
            if (e != nullptr) {
                // A read that failed on a worker is recorded here, on the main thread.
                if (state == TR_NOT_READ) e->loadError = -1;
                TextureGroup_UpdateStatus(e->group);
            }
            r->outcome = false;
            set(TR_FINISHED);
            break;
        case TR_FINISHED:
        default:
            return r->outcome;
        }
        // Reports the end in the same step that reached it, so Update can remove the request at
        // once.
        if (r->state.load() == TR_FINISHED) return r->outcome;
        if (async) return false;
    }
}

// Works like StepTextureRequest: one transition for each call with async, otherwise a loop to the
// end. It loads nothing itself after GR_NEW but watches the group's flags.
bool TextureLoadManager::StepGroupRequest(GroupLoadRequest* r, bool async) {
    auto set = [r](int32_t state) { r->state.exchange(state); };
    for (;;) {
        const int32_t state = r->state.load();
        TextureGroupInfo* g = TextureGroup_Get(r->group);
        switch (state) {
        case GR_NEW:
            if (g == nullptr) {
                set(GR_NO_GROUP);
            } else {
                // A copy, so the loop does not depend on the group's own list staying as it is
                // while textures are loaded.
                const std::vector<int32_t> textures = g->textures;
                for (int32_t index : textures) {
                    if (index < 0 || index >= Texture_Count()) continue;
                    TextureLoadRequest* t = new TextureLoadRequest;
                    t->id = NextTextureRequestId();
                    t->texture = index;
                    t->upload = r->upload;
                    // With async this step puts the request in the list, which then owns it.
                    // Without, the texture is done when the call returns and the request is
                    // deleted here.
                    StepTextureRequest(t, async);
                    if (!async) TextureLoadRequest_Delete(t);
                }
                set(GR_WAIT);
            }
            if (async) {
                Append(r);
                return false;
            }
            break;
        // The order matters: cancelling comes before everything else, and a failed texture ends
        // the wait even if the flags also say loaded.
        case GR_WAIT:
            if (r->cancelled.load())
                set(GR_CANCELLED);
            else if (g == nullptr)
                set(GR_NO_GROUP);
            else if (g->failed)
                set(GR_FAILED);
            else if (g->loaded && (!r->upload || g->fetched))
                set(GR_DONE);
            else if (async)
                return false;
            else
                set(GR_FAILED);  // a synchronous run that left the group incomplete ends as a failure
            break;
        // Cancelling is reported as success, as it is for texture requests.
        case GR_DONE:
        case GR_CANCELLED:
            r->outcome = true;
            set(GR_FINISHED);
            break;
        case GR_NO_GROUP:
        case GR_FAILED:
            r->outcome = false;
            set(GR_FINISHED);
            break;
        case GR_FINISHED:
        default:
            return r->outcome;
        }
        if (r->state.load() == GR_FINISHED) return r->outcome;
        if (async) return false;
    }
}

// Called from a worker and takes over the data. If the request has gone or is no longer reading,
// the data is freed here, as nobody else would do it.
void TextureLoadManager::OnTextureFileLoaded(uint8_t* data, int size, int requestId) {
    // The search below locks the mutex again on the same thread, so this code needs a mutex that
    // allows that.
    MutexLock lock(*mutex);
    TextureLoadRequest* r = FindTextureRequest(requestId);
    if (r == nullptr || r->state.load() != TR_READING) {
        MemFree(data);
        return;
    }
    if (data != nullptr && size != 0) {
        r->data = data;
        r->dataSize = size;
        r->state.exchange(r->upload ? TR_DECODE : TR_MAKE);
    } else {
        MemFree(data);
        // The entry's loadError is not set here, because entries are changed on the main thread;
        // the TR_NOT_READ step does it.
        r->state.exchange(TR_NOT_READ);
    }
}

// The counterpart for decoders, with the same rule: pixels that no request is waiting for are
// freed. Null pixels mean that decoding failed.
void TextureLoadManager::OnTextureDecoded(void* pixels, int width, int height, int requestId) {
    MutexLock lock(*mutex);
    TextureLoadRequest* r = FindTextureRequest(requestId);
    if (r == nullptr || r->state.load() != TR_DECODING) {
        MemFree(pixels);
        return;
    }
    if (pixels != nullptr) {
        r->pixels = pixels;
        r->width = width;
        r->height = height;
        r->state.exchange(TR_DECODED);
    } else {
        r->state.exchange(TR_DECODE_FAILED);
    }
}

// The lock ends with the call, so a caller that uses the result must hold the mutex itself, or
// Update could delete the request meanwhile.
TextureLoadRequest* TextureLoadManager::FindTextureRequest(int id) {
    MutexLock lock(*mutex);
    for (TextureLoadRequest* r = textureRequests.head; r != nullptr; r = r->next)
        if (r->id == id) return r;
    return nullptr;
}

// Gives the id of the first unfinished request for the texture, or -1. With uploadOnly, requests
// that only load are passed over.
int TextureLoadManager::FindTextureRequestFor(int texture, bool uploadOnly) {
    MutexLock lock(*mutex);
    for (TextureLoadRequest* r = textureRequests.head; r != nullptr; r = r->next)
        if (r->texture == texture && (!uploadOnly || r->upload) && r->state.load() != TR_FINISHED) return r->id;
    return -1;
}

// The same search for groups; status queries pass false so that any unfinished request counts as
// loading.
int TextureLoadManager::FindGroupRequest(int group, bool uploadOnly) {
    MutexLock lock(*mutex);
    for (GroupLoadRequest* r = groupRequests.head; r != nullptr; r = r->next)
        if (r->group == group && (!uploadOnly || r->upload) && r->state.load() != GR_FINISHED) return r->id;
    return -1;
}

SpriteLoadRequest* TextureLoadManager::FindSpriteRequest(int id) {
    MutexLock lock(*mutex);
    for (SpriteLoadRequest* r = spriteRequests.head; r != nullptr; r = r->next)
        if (r->id == id) return r;
    return nullptr;
}

// Only sets flags; the requests end at their next steps. With alsoTextures, requests for the
// group's textures are cancelled whoever made them.
void TextureLoadManager::CancelGroupRequest(GroupLoadRequest* request, bool alsoTextures) {
    MutexLock lock(*mutex);
    request->cancelled.store(1);
    if (!alsoTextures) return;
    if (const TextureGroupInfo* g = TextureGroup_Get(request->group))
        for (int32_t index : g->textures) CancelTextureRequests(index, false);
}

void TextureLoadManager::CancelGroupRequests(int group, bool alsoTextures) {
    MutexLock lock(*mutex);
    for (GroupLoadRequest* r = groupRequests.head; r != nullptr; r = r->next)
        if (r->group == group) r->cancelled.store(1);
    if (!alsoTextures) return;
    if (const TextureGroupInfo* g = TextureGroup_Get(group))
        for (int32_t index : g->textures) CancelTextureRequests(index, false);
}

// The calls between this and CancelGroupRequests pass false, which keeps the two from calling each
// other without end.
void TextureLoadManager::CancelTextureRequests(int texture, bool alsoGroup) {
    MutexLock lock(*mutex);
    for (TextureLoadRequest* r = textureRequests.head; r != nullptr; r = r->next)
        if (r->texture == texture) r->cancelled.store(1);
    if (!alsoGroup) return;
    if (const TextureEntry* e = Texture_GetEntry(texture); e != nullptr && e->group >= 0)
        CancelGroupRequests(e->group, false);
}

// Sprite requests carry an abandoned flag in place of a cancelled one.
void TextureLoadManager::CancelSpriteRequests(int sprite) {
    MutexLock lock(*mutex);
    for (SpriteLoadRequest* r = spriteRequests.head; r != nullptr; r = r->next)
        if (r->sprite == sprite) r->abandoned.store(1);
}

// Advances each listed request. Textures go before groups, so a group sees a texture that finished
// in the same call. The mutex is released between the three lists, which gives waiting workers a
// chance to deliver.
void TextureLoadManager::Update() {
    {
        MutexLock lock(*mutex);
        for (TextureLoadRequest* r = textureRequests.head; r != nullptr;) {
            // Saved first, because unlinking clears the links and the request is then deleted.
            TextureLoadRequest* next = r->next;
            StepTextureRequest(r, true);
            if (r->state.load() == TR_FINISHED) {
                Unlink(r);
                TextureLoadRequest_Delete(r);
            }
            r = next;
        }
    }
    {
        MutexLock lock(*mutex);
        for (SpriteLoadRequest* r = spriteRequests.head; r != nullptr;) {
            SpriteLoadRequest* next = r->next;
            StepSpriteRequest(r, true);
            if (r->state.load() == SR_FINISHED) {
                UnlinkFrom(spriteRequests, r);
                delete r;
            }
            r = next;
        }
    }
    {
        // A group request stepped from GR_WAIT reads flags that the texture pass above may just
        // have refreshed.
        MutexLock lock(*mutex);
        for (GroupLoadRequest* r = groupRequests.head; r != nullptr;) {
            GroupLoadRequest* next = r->next;
            StepGroupRequest(r, true);
            if (r->state.load() == GR_FINISHED) {
                Unlink(r);
                delete r;
            }
            r = next;
        }
    }
}

// Returns true only when a synchronous load has brought the group to the state asked for. An
// asynchronous start, a group that is already there and a request already under way all return
// false, so false does not mean failure.
bool TextureLoadManager::LoadGroup(int group, bool upload, bool async) {
    TextureGroupInfo* g = TextureGroup_Get(group);
    if (g == nullptr) {
        DebugConsole->Output("TextureLoadManager::LoadGroup(): Texture group with index %d not found\n", group);
        return false;
    }
    if (g->loaded && (!upload || g->fetched)) return false;
    MutexLock lock(*mutex);
    // With upload set, a pending request that only loads does not count, and a second request is
    // made for the upload.
    if (FindGroupRequest(group, upload) >= 0) return false;
    GroupLoadRequest* r = new GroupLoadRequest;
    r->id = NextGroupRequestId();
    r->group = group;
    r->upload = upload ? 1 : 0;
    // With async the list owns r after this call, which is why it is deleted below only on the
    // synchronous path.
    StepGroupRequest(r, async);
    if (async) return false;
    delete r;
    g = TextureGroup_Get(group);
    return g != nullptr && g->loaded && (!upload || g->fetched);
}

// Frees the textures of a group that can be loaded again from its files.
bool TextureLoadManager::UnloadGroup(int group) {
    TextureGroupInfo* g = TextureGroup_Get(group);
    if (g == nullptr) {
        DebugConsole->Output("TextureLoadManager::UnloadGroup(): Texture group with index %d not found\n", group);
        return false;
    }
    if (g->loadType == 0) {
        DebugConsole->Output("TextureLoadManager::UnloadGroup(): Texture group %s is in WAD and can't be unloaded\n",
                             g->name != nullptr ? g->name : "");
        return false;
    }
    // Comes first so that requests under way do not bring back textures that are about to be
    // freed.
    CancelGroupRequests(group, true);
    // Queued vertices may still refer to these textures, so they are drawn before the textures go.
    VertexBuilder_Flush();
    const std::vector<int32_t> textures = g->textures;
    for (int32_t index : textures) {
        if (Texture_GetEntry(index) != nullptr) Texture_Free(index);
    }
    // Clears the loaded flag, without which a later LoadGroup would find nothing to do.
    TextureGroup_UpdateStatus(group);
    return true;
}

// An explicit mode turns implicit loading off. The overlay flags are replaced as a whole, so other
// bits set there are lost. A negative sprite selects the default silently, while one that does not
// exist is also reported.
void TextureLoadManager::SetMode(bool explicitMode, bool debug, int sprite) {
    implicitLoading = explicitMode ? 0 : 1;
    debugView = debug ? 1 : 0;
    DebugOverlay_Flags = debug ? DEBUG_OVERLAY_TEXTURE_GROUPS : 0;
    if (sprite >= 0 && Sprite_Exists(sprite)) {
        defaultSprite = sprite;
        return;
    }
    if (sprite >= 0)
        DebugConsole->Output("texturegroup_mode: Specified sprite %d does not exist, switching back to default\n",
                             sprite);
    defaultSprite = -1;
}

// Drops the requests in whatever state they are. A worker that completes afterwards finds no
// request under its id and frees what it brought. Without a mutex Init has not run and there is
// nothing to clear.
void TextureLoadManager::Clear() {
    if (mutex == nullptr) return;
    MutexLock lock(*mutex);
    while (textureRequests.head != nullptr) {
        TextureLoadRequest* r = textureRequests.head;
        Unlink(r);
        TextureLoadRequest_Delete(r);
    }
    while (groupRequests.head != nullptr) {
        GroupLoadRequest* r = groupRequests.head;
        Unlink(r);
        delete r;
    }
    while (spriteRequests.head != nullptr) {
        SpriteLoadRequest* r = spriteRequests.head;
        UnlinkFrom(spriteRequests, r);
        delete r;
    }
}

TextureLoadManager& TextureLoadManager_Get() {
    // Never destroyed: job completions may still reach it while the process ends.
    static TextureLoadManager* manager = [] {
        // Init runs before the pointer is handed out, so callers that come through here find the
        // mutex in place.
        TextureLoadManager* m = new TextureLoadManager;
        m->Init();
        return m;
    }();
    return *manager;
}

void TextureLoadManager_Init() { TextureLoadManager_Get().Init(); }

void TextureLoadManager_Update() { TextureLoadManager_Get().Update(); }

// Also frees the file data and pixels the request still owns. A request that is in a list must be
// unlinked first.
void TextureLoadRequest_Delete(TextureLoadRequest* request) {
    if (request == nullptr) return;
    MemFree(request->fileName);
    FreeData(request);
    FreePixels(request);
    delete request;
}

int TextureLoadManager_GetDebugFlags() { return DebugOverlay_Flags; }

// Textures outside any group are logged only from level 2 upwards.
int g_textureDebugLevel = 0;

int Texture_GetDebugLevel() { return g_textureDebugLevel; }
void Texture_SetDebugLevel(int level) { g_textureDebugLevel = level; }

namespace {

// Textures without a table index, marked by -1, are not logged. Those in a group are logged at any
// level; the group is found by searching the lists.
void LogTexture(const GRTexture* t, const char* verb) {
    if (t == nullptr || t->textureId == -1) return;
    if (const TextureGroupInfo* g = TextureGroup_FindByTexture(t->textureId)) {
        NormalConsole->Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", verb,
                              g->name != nullptr ? g->name : "", t->textureId, t->width, t->height);
        return;
    }
    if (g_textureDebugLevel > 1)
        NormalConsole->Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", verb,
                              t->textureId, t->width, t->height);
}

}  // namespace

void Texture_LogFlush(const GRTexture* texture) { LogTexture(texture, "flushed"); }
void Texture_LogUnpack(const GRTexture* texture) { LogTexture(texture, "unpacked"); }
