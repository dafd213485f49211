// The texture table: every image the engine draws is reached through a stable
// table index. An entry names one native texture (its own, or another entry's
// while it is borrowed as a placeholder), the image size and its texture
// group. Also the texture-page records (TPAG) used in place inside the loaded
// data file, the TXTR and EMBI chunks, the fallback texture and the textures
// made at run time.
#pragma once
#include <cstddef>
#include <cstdint>

struct GRTexture;
struct ImageInfo;

// One slot of the table. Entries are allocated by the table and never move.
struct TextureEntry {
    GRTexture* texture = nullptr;  // null while there is no data; another entry's while borrowed
    int16_t width = 0;             // image size in pixels
    int16_t height = 0;
    float recipWidth = 0.0f;  // 1 / native texture width (pixel x to U)
    float recipHeight = 0.0f;
    int16_t textureWidth = 0;  // native texture size (differs from the image when clamped)
    int16_t textureHeight = 0;
    int32_t mipLevels = 0;       // extra mip levels asked for by the TXTR record
    int32_t dataFileNumber = -1; // position in the TXTR chunk; -1 for runtime textures
    int32_t indexInGroup = 0;    // names its external file
    int32_t group = -1;          // texture group index; -1 none
    int32_t loadError = 0;       // -1 after its external file could not be read
    uint8_t inUse = 0;
    uint8_t borrowed = 0;       // the native texture belongs to another entry
    uint8_t internalGroup = 0;  // its group's name starts with "__ZV__": loaded on demand in any mode
};

// A texture-page record: eleven little-endian i16, 22 bytes, used where it
// lies in the loaded data file. `texture` holds the data-file texture number
// in the file and the table index after the TXTR chunk is loaded.
#pragma pack(push, 1)
struct TexturePageEntry {
    int16_t x, y, w, h;
    int16_t x_offset, y_offset;
    int16_t crop_width, crop_height;
    int16_t original_width, original_height;
    int16_t texture;
};
#pragma pack(pop)
static_assert(sizeof(TexturePageEntry) == 22);

// A named image of the EMBI chunk.
struct EmbeddedImage {
    const char* name = nullptr;              // text inside the data file
    const TexturePageEntry* page = nullptr;  // TPAG record inside the data file
};

// ---- loading (the data-file loader calls these in chunk order) ----

// Holds the TPAG chunk (payload: u32 count, count u32 file offsets of records)
// for the TXTR fix-up. image is the loaded data file, which the fix-up edits.
// False (with the load error set) when a record lies outside the file. When
// the TXTR chunk came first, the fix-up runs now.
bool TexturePage_SetChunk(uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// The held TPAG records (count, record n); null outside the range.
int TexturePage_Count();
TexturePageEntry* TexturePage_Get(int n);
// Reads the TXTR chunk. False (with the load error set) for a broken chunk.
bool Texture_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// Reads the EMBI chunk; false and nothing read for a version other than 1,
// false with the load error set for a broken chunk.
bool EmbeddedImage_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// After all chunks: the first embedded image whose name contains "fallbacktexture".
void Texture_FindFallback();
// null for a null name; substring: first name containing it, else exact match.
EmbeddedImage* EmbeddedImage_Find(const char* name, bool substring);
int EmbeddedImage_Count();
EmbeddedImage* EmbeddedImage_Get(int n);
EmbeddedImage* Texture_GetFallback();
// The data-file number map (TXTR record -> table index) and its length.
int Texture_GetDataFileCount();
const int32_t* Texture_GetDataFileMap();
// The TXTR chunk has been read.
bool Texture_DataFileLoaded();
// Forgets the TPAG, TXTR map and EMBI state of the data file (not the table).
void Texture_ForgetDataFile();

// ---- creating textures (each returns the new table index, or -1) ----
// An image file handed to these becomes the native texture's source and is
// freed with it (a memory-manager block), unless it lies in the loaded data file
// or the built-in image table. Which of the two holds is decided here, once.

// blob lies in the game's data (the loader's image or a block the caller
// loaded the game from): the texture borrows it and never frees it.
int Texture_CreateFromChunkData(const void* blob, int size, bool scaled);
int Texture_CreateFromMemory(int width, int height, const void* data, int size);
class CBitmap32;
int Texture_CreateFromBitmap(CBitmap32* bitmap);
int Texture_CreateFromImage(const void* data, int size);
int Texture_CreateFromAlpha(int width, int height, const uint8_t* coverage);
// renderTarget: creation flags 2 (+4 with surface depth buffers) + sampleLevel << 3.
int Texture_CreateBlank(int width, int height, bool renderTarget, int sampleLevel, uint32_t format);
// A texture whose pixel copy starts transparent black (zero); a large copy
// is not written (nor its memory touched) until its owner fills parts of it.
int Texture_CreateZeroed(int width, int height, uint32_t format);
int Texture_AddNative(GRTexture* native, int width, int height);
// The lowest free slot, cleared; a new slot when all are in use.
int Texture_Alloc();
// Whether surfaces get depth buffers (surface_depth_disable clears it).
void Texture_SetSurfaceDepth(bool enabled);
bool Texture_GetSurfaceDepth();

// ---- using textures ----

bool Texture_Prepare(int index, bool acceptQueued, bool force, bool immediate, bool viaGroup);
// Draw code calls it with (false, false, false, true).
TextureEntry* Texture_Get(int index, bool acceptQueued = false, bool force = false, bool immediate = false,
                          bool viaGroup = true);
TextureEntry* Texture_GetEntry(int index);
GRTexture* Texture_GetNative(int index);
float Texture_GetUVWidth(int index);
float Texture_GetUVHeight(int index);
void Texture_Preload(int index);
void Texture_SetPriority(int index, int priority);
void Texture_UpdateGroupStatus(int index);
void Texture_Free(int index);
void GR_Texture_FlushAll(bool force);
void Texture_Shutdown();
void Texture_FreeTable();
// Raised each time the table is emptied: texture numbers held across it are stale.
uint32_t Texture_TableGeneration();
bool Surface_FormatIsSupported(uint32_t format);
// The table length (slots, in use or not).
int Texture_Count();
