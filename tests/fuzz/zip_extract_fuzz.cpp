// Zip archives from outside: the input is opened as an archive in memory and
// unpacked into a scratch folder under a small size limit. Whatever the
// archive holds, nothing is written outside the folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/Console.h"
#include "fuzz/FuzzSupport.h"
#include "data/io/Zip_Extract.h"

namespace {

namespace fs = std::filesystem;

class Quiet : public tagIConsole {
public:
    int Output(const char*, ...) override { return 0; }
};

const fs::path& Root() {
    static const fs::path root = fs::temp_directory_path() / ("zip_fuzz_" + std::to_string(getpid()));
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Quiet quiet;
    DebugConsole = &quiet;
    Zip_SetUnpackLimit(1 << 20);
    const fs::path dest = Root() / "a" / "b" / "dest";
    fs::create_directories(dest);
    Zip_ExtractBytes(data, size, dest.c_str());
    // Only the destination may have been written.
    for (const auto& e : fs::recursive_directory_iterator(Root())) {
        const std::string p = e.path().string();
        if (e.is_directory() && dest.string().rfind(p, 0) == 0) continue;
        if (p.rfind(dest.string() + "/", 0) != 0) {
            std::fprintf(stderr, "zip extract: %s was written outside the destination\n", p.c_str());
            std::abort();
        }
        if (e.is_symlink()) {
            std::fprintf(stderr, "zip extract: %s is a link\n", p.c_str());
            std::abort();
        }
    }
    fs::remove_all(Root());
    return 0;
}
