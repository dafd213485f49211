// Unpacking a zip archive into a folder of the save area (zip_unzip): every
// file entry is written below the destination. Entries that would land
// outside it (absolute names, drive prefixes, backslashes, ".." components,
// symbolic links in the archive or in the folders on the way) are skipped
// with a console line, and the unpacked size is bounded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Unpacks archivePath into destinationDir (both already resolved by the
// caller). With maxNames > 0, record i of namesOut (nameStride bytes each)
// gets "destinationDir/entry name i", cut to nameStride - 1 characters.
// Returns the archive's entry count, 0 when it cannot be opened.
int32_t Zip_Extract(const char* archivePath, const char* destinationDir, int maxNames, int nameStride,
                    char* namesOut);
// The same for an archive held in memory (the fuzz target's entry).
int32_t Zip_ExtractBytes(const uint8_t* bytes, size_t length, const char* destinationDir);

// The path an entry name is written to below destinationDir, or "" when the
// name is refused: empty, absolute, with a drive prefix or a backslash, or
// with a "." or ".." component. (Extraction also refuses folders on the way
// that are links.) The destination itself is write-mapped by the caller
// (zip_unzip), so it lies in the save area.
std::string Zip_ResolveEntryPath(const char* destinationDir, const char* entryName);

// The most bytes one extraction writes in all (default 256 MB); an entry
// that would pass it is dropped and the extraction stops.
void Zip_SetUnpackLimit(uint64_t bytes);
uint64_t Zip_GetUnpackLimit();
