// Backgrounds and tilesets: the BGND chunk's images (each on a texture page),
// with the tile grid and per-tile animation frames of a layer-based data
// file, kept by stable index in the background table.
#pragma once
#include <cstddef>
#include <cstdint>

class CBitmap32;
struct TexturePageEntry;

class CBackground {
public:
    CBackground() = default;
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    // Reads the BGND record at recordOffset of the loaded data file (emptied
    // first). The tile grid is read only when layerFormat is set and the
    // record's tileset version is 2 or more. Every offset and count is checked
    // against the image; a record that does not fit leaves the background
    // empty and gives false.
    bool LoadFromChunk(const uint8_t* image, size_t imageSize, size_t recordOffset, bool layerFormat);
    // Frees the bitmap, an owned page and the texture; zeroes the size, the
    // flags and the tile grid.
    void Clear();
    // textureId := a texture made from the bitmap (-1 without one), handed to
    // the preloader when the background asks for it.
    void MakeTexture();
    // A page from the data file stays; a background with a bitmap gets an
    // owned page over its whole texture.
    void MakePage();
    void FreeTexture();

    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    // The page (as a pointer-sized value) when there is one, else textureId.
    intptr_t GetTexture() const;
    // Draws the source rectangle (left, top, width, height) of the image at
    // (x, y), scaled and turned by angle degrees, with corner colours
    // (0xBBGGRR) and alpha. False when nothing could be drawn.
    bool DrawGeneral(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                     float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

    // ---- tileset info ----
    int GetTileWidth() const { return tileWidth; }
    int GetTileHeight() const { return tileHeight; }
    int GetTileHorizontalSeparator() const { return tileHorizontalSeparator; }
    int GetTileVerticalSeparator() const { return tileVerticalSeparator; }
    int GetTileColumns() const { return tileColumns; }
    int GetFrameCount() const { return frameCount; }
    int GetTileCount() const { return tileCount; }
    // The animation frame length in whole milliseconds (stored in microseconds).
    int64_t GetFrameLengthMs() const { return frameLength / 1000; }
    // Tile id of animation frame f of tile t; -1 outside the grid.
    int64_t GetTileFrame(int tile, int frame) const;

    // ---- fields ----
    int32_t width = 0, height = 0;
    bool transparent = false, smooth = false, preload = false;
    int32_t textureId = -1;
    CBitmap32* bitmap = nullptr;  // owned; none for data-file backgrounds
    TexturePageEntry* page = nullptr;  // inside the loaded data file unless ownsPage
    bool ownsPage = false;
    int32_t tileWidth = 0, tileHeight = 0;
    int32_t tileHorizontalSeparator = 0, tileVerticalSeparator = 0;
    int32_t tileColumns = 0, frameCount = 0, tileCount = 0;
    int64_t frameLength = 0;  // microseconds per animation frame
    // tileCount x frameCount little-endian u32 tile ids inside the loaded data
    // file (frames of tile t at t x frameCount + f); null for an empty grid.
    const uint8_t* frames = nullptr;
};

// ---- the background table ----
CBackground* Background_Get(int index);
bool Background_Exists(int index);
// Index of the first background whose name equals name exactly, -1 when none.
int Background_Find(const char* name);
// "<undefined>" for an empty or out-of-range slot.
const char* Background_GetName(int index);
// The table length (slots, empty ones included).
int Background_Count();

// ---- data-file lifecycle ----
// Empties the table (start of the data-file load).
void Background_Init();
// The BGND chunk; false (with the load error set) for a broken chunk.
bool Background_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// After the graphics device starts: each background's texture and page.
void Background_InitTextures();
void Background_Shutdown();
