// Linked into every benchmark on the game harness: its frames are measured
// updated and drawn, so the harness rasterises what the game draws (tests
// leave that off unless they read pixels).
#include "harness/GameHarness.h"

namespace {
const bool g_pixelsDrawn = (GameHarness::SetPixelsDrawn(true), true);
}  // namespace
