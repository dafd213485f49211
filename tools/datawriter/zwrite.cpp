// zwrite manifest.json out.win: writes a game data file from a manifest.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "datawriter/DataWriter.h"

// Reads the whole manifest, has WriteManifest build the file in memory, and opens the output only
// after that succeeds, so a bad manifest leaves an existing output untouched. Wrong usage exits
// with 2, other failures with 1.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zwrite manifest.json out.win\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zwrite: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> bytes;
  std::string error;
  std::string folder = argv[1];
  const size_t slash = folder.find_last_of('/');
  // Keeps the trailing slash; a bare file name gives an empty folder.
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  if (!twdata::WriteManifest(text, &bytes, &error, folder)) {
    std::fprintf(stderr, "zwrite: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  // Tested after close, so failures while flushing count too.
  if (!out) {
    std::fprintf(stderr, "zwrite: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
