// Every object of zplatform linked with core only: the link fails if the
// platform layer needs a symbol of a layer above it. Run, it writes, finds,
// reads and maps a file through the layer's file calls alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/MemoryManager.h"
#include "platform/Files.h"
#include "support/LinksAlone.h"

int main() {
    LinksAlone alone("zplatform");
    MemoryManager::Init();
    char folder[] = "/tmp/zplatform_alone_XXXXXX";
    alone.Check(mkdtemp(folder) != nullptr, "no temporary folder");
    const std::string path = std::string(folder) + "/inner/file.bin";
    alone.Check(File_CreateParentDirectory(path.c_str()) && File_IsFolder((std::string(folder) + "/inner").c_str()),
                "the parent folder was not made");
    if (FILE* out = File_OpenUtf8(path.c_str(), "wb")) {
        std::fputs("layers", out);
        std::fclose(out);
    }
    alone.Check(File_Exists(path.c_str()) && File_CanRead(path.c_str()), "the written file is not found");
    size_t size = 0;
    uint8_t* bytes = File_ReadWhole(path.c_str(), &size);
    alone.Check(bytes != nullptr && size == 6 && std::memcmp(bytes, "layers", 6) == 0, "the file reads back wrong");
    MemoryManager::Free(bytes);
    alone.Check(!File_Exists((std::string(folder) + "/missing").c_str()), "a missing file exists");
    alone.Check(File_FolderOf(path.c_str()) == std::string(folder) + "/inner/", "the folder of a path is wrong");
    std::remove(path.c_str());
    std::remove((std::string(folder) + "/inner").c_str());
    std::remove(folder);
    return alone.ExitCode();
}
