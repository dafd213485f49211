// Writer-made data files in tests: the bytes of a file, and the file on disk.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "datawriter/DataWriter.h"

// The file's bytes; a build error fails the test.
inline std::vector<uint8_t> BuildGameFile(twdata::Writer& w) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    return bytes;
}

// Writes the bytes to path and returns the path.
inline std::string SaveGameFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Builds the file and writes it to path; returns the path.
inline std::string WriteGameFile(twdata::Writer& w, const std::string& path) {
    return SaveGameFile(path, BuildGameFile(w));
}
