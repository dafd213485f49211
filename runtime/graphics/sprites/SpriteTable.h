// The sprite table: every sprite of the game by stable index, with owned
// names and a name map. Sprites of the data file's SPRT chunk and sprites
// added at run time ("__newsprite<index>"); a deleted sprite leaves an empty
// slot, so later indices stay valid.
#pragma once
#include <cstddef>
#include <cstdint>

class CSprite;

CSprite* Sprite_Get(int index);
bool Sprite_Exists(int index);
int Sprite_Find(const char* name);
const char* Sprite_GetName(int index);
int Sprite_Count();
// The table length (slots, empty ones included).
int Sprite_TableLength();
int Sprite_Add(const char* name, int frames, bool useMask, bool removeBackground, bool smooth, bool flag3, int xorig,
               int yorig, bool placeholderOnFailure);
int Sprite_AddExt(const char* name, int frames, int xorig, int yorig, bool decode);
int Sprite_AddEmpty();
int Sprite_MakePlaceholder(int index);
// What the placeholder frame asks of the shape draws: a circle in the draw
// colour. The builtin tables fill it in when they are linked in
// (functions/Function/Function_Shapes.cpp); unset, the frame stays clear.
struct SpriteTableHooks {
    void (*drawCircle)(float x, float y, float r, bool outline) = nullptr;
};
extern SpriteTableHooks g_spriteTableHooks;
bool Sprite_Replace(int index, const char* name, int frames, bool useMask, bool removeBackground, bool smooth,
                    bool flag3, int xorig, int yorig);
bool Sprite_Assign(int destination, int source);
int Sprite_Duplicate(int index);
bool Sprite_Delete(int index);
// Every instance of the current room (active or deactivated) whose
// sprite_index is the sprite needs a new bounding box.
void Sprite_MarkInstancesDirty(int index);

// ---- HTTP loads of sprite_add / sprite_replace / extensions ----
struct HTTP_REQ_CONTEXT;
// The user data of such a load (20 bytes).
struct SpriteLoadRecord {
    int32_t sprite;
    int32_t frames;
    int32_t xorig;
    int32_t yorig;
    int32_t flags;  // bit 0 use_mask, bit 1 remove background, bit 2 smooth, bit 3 unused
};
static_assert(sizeof(SpriteLoadRecord) == 20);
// A new slot with an empty sprite for an extension's load; *index gets it.
SpriteLoadRecord* Sprite_CreateForLoad(int* index, int xorig, int yorig, int frames, int flags);
// HTTP completions: make the Image Loaded event's map (code 60) and decode the body.
int32_t Sprite_HttpLoaded(HTTP_REQ_CONTEXT* request, void* record, int32_t* mapId);
int32_t Sprite_HttpLoadedOrPlaceholder(HTTP_REQ_CONTEXT* request, void* record, int32_t* mapId);
void Sprite_FreeLoadRecord(HTTP_REQ_CONTEXT* request);

// ---- data-file lifecycle ----
void Sprite_Init();
// The SPRT chunk; false (with the load error set) for a broken chunk.
bool Sprite_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
void Sprite_InitTextures();
void Sprite_Shutdown();
