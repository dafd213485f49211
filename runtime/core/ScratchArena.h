// Per-frame scratch memory for texts and temporary values handed out by the
// argument fetchers. Blocks handed out are not cleared and are aligned only as
// far as the requested sizes keep them; every one of them dies at the next
// reset, which the frame loop runs once a frame. Main thread only.
#pragma once
#include <cstdint>

// n bytes valid until the next reset; null when n is negative or memory runs out.
void* ScratchArena_Alloc(int32_t n);
// Frees the overflow blocks and rewinds the main block, grown to the largest
// size the last frame needed.
void ScratchArena_Reset();

// Figures for memory reports and tests.
struct ScratchArenaStats {
    int32_t mainSize;       // bytes of the main block
    int32_t remaining;      // bytes left where the cursor is
    int32_t growthSize;     // size the next main block will have
    int32_t overflowCount;  // overflow blocks alive
    int64_t blocksMade;     // overflow blocks allocated since start-up
};
ScratchArenaStats ScratchArena_GetStats();
// Frees every block and clears every field (shutdown, tests).
void ScratchArena_Free();
