// The data file: one headless pass of the program (load, start-up up to the
// first room, shutdown) on the input bytes, read from memory exactly as long
// as the input so that any read past the file's end is caught.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/MemoryManager.h"
#include "fuzz/FuzzSupport.h"
#include "shell/GameData.h"
#include "shell/Runner.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Headless();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto* image = static_cast<uint8_t*>(MemAllocNoClear(size));
    std::memcpy(image, data, size);
    // The load takes an image that is already in place instead of reading
    // the file, which need not exist.
    GameData_SetImage(image, size);
    std::vector<std::string> args = {"zandorin", "-game", "/nonexistent-zfuzz/data.win", "-headless"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // The shutdown frees the image with the rest of the game.
    Runner_Main(static_cast<int>(argv.size()), argv.data());
    return 0;
}
