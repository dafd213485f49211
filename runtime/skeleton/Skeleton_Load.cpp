#include "skeleton/Skeleton_Load.h"

// Stand-in: no skeleton can be loaded, so a ".json" sprite path is read as an image.
bool Skeleton_LoadFile(CSprite*, const char*) { return false; }
