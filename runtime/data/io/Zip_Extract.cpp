/*
 * Walks the entries of an opened archive in index order and writes each accepted one below the
 * destination in bounded chunks. Both entry points, for a path and for bytes in memory, open the
 * archive their own way and then share one extraction loop. For each entry the loop records the
 * name, checks the stated size, resolves the path, tests for a link and checks the size limit
 * before any folder or file is made. The limit is one value for the process, read at every size
 * check.
 */
#include "data/io/Zip_Extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "platform/Files.h"
#include "platform/ZipLibrary.h"

namespace {

uint64_t g_unpackLimit = 256ull * 1024 * 1024;
constexpr size_t kChunk = 64 * 1024;

// Unix archivers keep the file mode in the upper 16 bits of the external attributes, so a mode of
// 0120777 there marks a link. The mode is read only when the entry names Unix as its system; other
// entries count as no link.
bool IsSymlinkEntry(const ZipApi& zl, zip_t* z, zip_uint64_t i) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zl.zip_file_get_external_attributes(z, i, 0, &system, &attributes) != 0) return false;
    if (system != ZIP_OPSYS_UNIX) return false;
    const mode_t mode = static_cast<mode_t>(attributes >> 16);
    return S_ISLNK(mode);
}

// Makes the folders from destination down to the file's folder; every one
// that exists must be a real folder (a link is refused).
bool MakeFolders(const std::string& destination, const std::string& path) {
    // lstat reports a link as a link. stat would follow it and show the folder behind it, and the
    // S_ISDIR tests below would then let it pass.
    struct stat st;
    if (lstat(destination.c_str(), &st) != 0) {
        // The destination (and the save area itself) may not exist yet.
        if (!File_CreateParentDirectory((destination + "/").c_str())) return false;
        // st must be filled again after the folders were made, since the type test below reads it.
        if (lstat(destination.c_str(), &st) != 0) return false;
    }
    if (!S_ISDIR(st.st_mode)) return false;
    size_t at = destination.size();
    while (true) {
        // With destination "out" and path "out/a/b.txt" the first search finds the slash after "a"
        // and makes "out/a"; the next finds none and ends the walk. The last component is the file
        // itself and is never made as a folder.
        const size_t slash = path.find('/', at + 1);
        if (slash == std::string::npos) return true;
        const std::string folder = path.substr(0, slash);
        if (lstat(folder.c_str(), &st) != 0) {
            if (mkdir(folder.c_str(), 0755) != 0) return false;
        } else if (!S_ISDIR(st.st_mode)) {
            return false;
        }
        at = slash;
    }
}

int32_t ExtractOpened(const ZipApi& zl, zip_t* z, const char* destinationDir, int maxNames, int nameStride, char* namesOut) {
    const zip_int64_t count = zl.zip_get_num_entries(z, 0);
    const std::string destination = destinationDir != nullptr ? destinationDir : "";
    uint64_t written = 0;
    bool stopped = false;
    std::vector<uint8_t> chunk(kChunk);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zl.zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_UNCHANGED);
        if (name == nullptr) continue;
        // The record is written before the checks below, so a refused, empty or dropped entry
        // still has its name at its own index, and record i belongs to entry i.
        if (i < maxNames && namesOut != nullptr && nameStride > 0)
            std::snprintf(namesOut + static_cast<size_t>(i) * nameStride, static_cast<size_t>(nameStride), "%s/%s",
                          destination.c_str(), name);
        // After the limit was hit the loop goes on just to record the remaining names.
        if (stopped) continue;
        zip_stat_t st;
        zl.zip_stat_init(&st);
        // An entry without a stated size is skipped, because the limit check and the read loop
        // both depend on it.
        if (zl.zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) continue;
        if (st.size == 0) continue;  // folders and empty files make nothing
        const std::string path = Zip_ResolveEntryPath(destination.c_str(), name);
        if (path.empty() || IsSymlinkEntry(zl, z, static_cast<zip_uint64_t>(i))) {
            DebugConsole->Output("UNZIP: refused entry \"%s\": it would be written outside the destination\n", name);
            continue;
        }
        // With a limit of 100 and 60 bytes written, an entry of 50 stops the extraction while one
        // of 40 just fits.
        if (written + st.size > g_unpackLimit) {
            DebugConsole->Output("UNZIP: entry \"%s\" passes the unpacked size limit; extraction stopped\n", name);
            stopped = true;
            continue;
        }
        zip_file_t* entry = zl.zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (entry == nullptr) continue;
        int fd = -1;
        // The folders are checked before the open because O_NOFOLLOW covers the last component
        // alone. An existing file is emptied and replaced.
        if (MakeFolders(destination, path))
            fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            DebugConsole->Output("UNZIP: Failed to write compressed file entry :o");
            zl.zip_fclose(entry);
            continue;
        }
        // Read in bounded chunks, never more than the size the archive states.
        uint64_t left = st.size;
        bool ok = true;
        while (left > 0) {
            // An entry of 150000 bytes is read as 65536, 65536 and 18928.
            const size_t want = left < kChunk ? static_cast<size_t>(left) : kChunk;
            const zip_int64_t got = zl.zip_fread(entry, chunk.data(), want);
            if (got <= 0) break;
            if (static_cast<size_t>(got) < want) std::printf("read underflow detected\n");
            // A short write counts as a failure too, and the partial file is removed after the
            // loop.
            if (write(fd, chunk.data(), static_cast<size_t>(got)) != got) {
                ok = false;
                break;
            }
            left -= static_cast<uint64_t>(got);
            written += static_cast<uint64_t>(got);
        }
        close(fd);
        zl.zip_fclose(entry);
        if (!ok) {
            DebugConsole->Output("UNZIP: Failed to write compressed file entry :o");
            unlink(path.c_str());
        }
    }
    return static_cast<int32_t>(count);
}

}  // namespace

// "out/" with "a/b.txt" gives "out/a/b.txt"; "a/../b", "a//b" and "/a" give "". The name is
// refused as a whole and never repaired.
std::string Zip_ResolveEntryPath(const char* destinationDir, const char* entryName) {
    if (destinationDir == nullptr || entryName == nullptr || *entryName == 0) return "";
    const std::string name = entryName;
    if (name[0] == '/' || name.find('\\') != std::string::npos) return "";
    if (name.size() >= 2 && name[1] == ':') return "";
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        // Empty components only as a trailing slash (a folder entry).
        if (part == "." || part == ".." || (part.empty() && end != name.size())) return "";
        start = end + 1;
    }
    // A trailing slash passes the loop above as an empty last part; it names a folder, which has
    // no file path.
    if (name.back() == '/') return "";
    std::string dir = destinationDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir + "/" + name;
}

int32_t Zip_Extract(const char* archivePath, const char* destinationDir, int maxNames, int nameStride,
                    char* namesOut) {
    const ZipApi* library = ZipLibrary_Get();
    int error = 0;
    zip_t* z = archivePath != nullptr && library != nullptr ? library->zip_open(archivePath, ZIP_RDONLY, &error) : nullptr;
    if (z == nullptr) {
        DebugConsole->Output("Unable to open %s for decompression\n", archivePath != nullptr ? archivePath : "");
        return 0;
    }
    const ZipApi& zl = *library;
    const int32_t n = ExtractOpened(zl, z, destinationDir, maxNames, nameStride, namesOut);
    // Discarding closes the archive without writing anything back to it.
    zl.zip_discard(z);
    return n;
}

int32_t Zip_ExtractBytes(const uint8_t* bytes, size_t length, const char* destinationDir) {
    const ZipApi* library = ZipLibrary_Get();
    if (library == nullptr) {
        DebugConsole->Output("Unable to open %s for decompression\n", "<memory>");
        return 0;
    }
    const ZipApi& zl = *library;
    zip_error_t error;
    zl.zip_error_init(&error);
    // The 0 tells libzip not to free the bytes, so they stay the caller's and must live until the
    // archive is discarded.
    zip_source_t* source = zl.zip_source_buffer_create(bytes, length, 0, &error);
    if (source == nullptr) {
        zl.zip_error_fini(&error);
        return 0;
    }
    zip_t* z = zl.zip_open_from_source(source, ZIP_RDONLY, &error);
    if (z == nullptr) {
        // The archive takes over the source only when the open succeeds, so it is freed here and
        // not on the normal way out.
        zl.zip_source_free(source);
        zl.zip_error_fini(&error);
        DebugConsole->Output("Unable to open %s for decompression\n", "<memory>");
        return 0;
    }
    const int32_t n = ExtractOpened(zl, z, destinationDir, 0, 0, nullptr);
    zl.zip_discard(z);
    zl.zip_error_fini(&error);
    return n;
}

void Zip_SetUnpackLimit(uint64_t bytes) { g_unpackLimit = bytes; }
uint64_t Zip_GetUnpackLimit() { return g_unpackLimit; }
