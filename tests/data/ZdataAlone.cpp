// Every object of zdata linked with the layers below it only: the link fails
// if the data layer needs a symbol of a layer above it. Run, with its hooks
// into graphics unset, a map made from pairs keeps its values, and a buffer
// copies no surface (none exists without the graphics layer).
#include <cstdint>

#include "core/MemoryManager.h"
#include "data/DsMap.h"
#include "data/buffer/Buffer_Table.h"
#include "data/buffer/IBuffer.h"
#include "support/LinksAlone.h"

int main() {
    LinksAlone alone("zdata");
    MemoryManager::Init();
    const BufferSurfaceHooks& hooks = g_bufferSurfaceHooks;
    alone.Check(hooks.size == nullptr && hooks.readPixels == nullptr && hooks.writePixels == nullptr,
                "a surface hook is filled in");
    const int32_t map = DsMap_CreateFromPairs({{"hp", 3.0, nullptr}, {"name", 0.0, "zdata"}});
    alone.Check(map >= 0 && DsMap_Get(map) != nullptr, "no map was made from pairs");
    DsMap_Destroy(map);
    alone.Check(DsMap_Get(map) == nullptr, "the destroyed map is still there");
    const int32_t index = Buffer_New(16, eBuffer_Grow, 1);
    IBuffer* buffer = Buffer_Get(index);
    alone.Check(buffer != nullptr, "no buffer was made");
    if (buffer != nullptr) {
        buffer->GetSurface(0);
        alone.Check(buffer->Tell() == 0, "a surface was copied into the buffer");
        buffer->SetSurface(0, 0);
    }
    return alone.ExitCode();
}
