// Every object of zskeleton linked with core only: the link fails if the
// skeletal-animation layer needs a symbol of the runtime library above it.
// Run, with its hooks unset, it reads a skeleton (no textures, no files) and
// refuses a file it cannot read.
#include "skeleton/SkeletonAnimation_Class.h"
#include "support/LinksAlone.h"

#include <cstring>

int main() {
    LinksAlone alone("zskeleton");
    CSkeletonSprite missing("missing.json", -1);
    alone.Check(!missing.IsLoaded(), "a skeleton was loaded from no files");
    const char* text = "p.png\nsize: 4,4\nr\n  bounds: 0,0,2,2\n";
    spAtlas* atlas = spAtlas_create(text, int(std::strlen(text)), "", nullptr);
    alone.Check(atlas != nullptr, "the atlas reader refused a plain atlas");
    spSkeletonJson* json = spSkeletonJson_create(atlas);
    spSkeletonData* data = spSkeletonJson_readSkeletonData(json, "{\"bones\":[{\"name\":\"root\"}]}");
    alone.Check(data != nullptr && data->bones.size() == 1, "the JSON reader refused one bone");
    spSkeletonData_dispose(data);
    spSkeletonJson_dispose(json);
    spAtlas_dispose(atlas);
    return alone.ExitCode();
}
