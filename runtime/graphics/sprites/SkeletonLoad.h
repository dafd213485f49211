// The sprite-load request side of skeleton sprites: asynchronous loads of a
// skeleton's atlas and JSON files, the parse job, and the page textures built
// on the main thread once the request's page files are read (and decoded).
#pragma once
#include <cstddef>
#include <cstdint>

class CSkeletonSprite;
struct SpriteLoadRequest;
struct spAtlasPage;

// Decodes an atlas page image by its first bytes ("RAW ", PNG, the runtime's
// compressed format, GIF, JPEG) into 32-bit RGBA pixels (memory manager); null
// when it cannot.
void* Skeleton_DecodePageImage(const uint8_t* data, size_t size, int* width, int* height);

// Starts the asynchronous load of base's ".atlas" and ".json" in folder for
// the request; false when no request has that id. The request owns the sprite
// until it is delivered.
bool SkeletonLoad_Start(CSkeletonSprite* sprite, const char* base, const char* folder, int requestId);
// The atlas reader's page callback for a request's atlas: records the page file.
void SkeletonLoad_AddPage(void* request, spAtlasPage* page, const char* path);
// Completions of the two text reads (any thread); they take the data.
void SkeletonLoad_OnAtlasFile(uint8_t* data, int size, int requestId);
void SkeletonLoad_OnJsonFile(uint8_t* data, int size, int requestId);
// Parses the texts once both reads have ended (job thread).
void SkeletonLoad_ParseJob(void* requestId);
// Builds the page textures of a finished request (main thread); true when it did.
bool SkeletonLoad_CompleteTextures(SpriteLoadRequest* request);
