// Zip extraction into a destination folder: archives are made here with
// libzip. Entries that would land outside the destination are refused and
// nothing is written outside; the unpacked size is bounded (an archive of 1 GB
// of zeros writes nothing).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Console.h"
#include "support/CaptureConsole.h"
#include "data/io/Zip_Extract.h"

namespace ZipExtract_test {

namespace {

namespace fs = std::filesystem;

// For a folder the data is ignored; for a symlink the data is the link's target path.
struct Entry {
    std::string name;
    std::string data;
    bool folder = false;
    bool symlink = false;
};

// The ASSERT macros return from this helper only, so a test goes on after a failed write. The
// entries must stay alive until zip_close: the sources point at their data without copying it
// (last argument 0 of zip_source_buffer), and libzip reads them when it closes the archive.
void WriteArchive(const fs::path& path, const std::vector<Entry>& entries) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (const Entry& e : entries) {
        if (e.folder) {
            ASSERT_GE(zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
        ASSERT_NE(src, nullptr);
        const zip_int64_t index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(z);
        // Unix keeps the file mode in the upper 16 bits of the external attributes: S_IFLNK with
        // 0777 is 0xA1FF, stored as 0xA1FF0000. Without it the entry would be a plain file holding
        // the target path.
        if (e.symlink)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             (S_IFLNK | 0777u) << 16);
    }
    // libzip writes the archive to disk here; until then nothing can be extracted from it.
    ASSERT_EQ(zip_close(z), 0);
}

// A source of n zero bytes made on demand, so the archive's data never sits in memory.
struct Zeros {
    uint64_t total, at = 0;
};
// libzip calls this for each step of reading the source; user is the Zeros passed to
// zip_source_function.
zip_int64_t ZeroSource(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* z = static_cast<Zeros*>(user);
    switch (cmd) {
    // Rewinding on open lets libzip read the source more than once.
    case ZIP_SOURCE_OPEN: z->at = 0; return 0;
    case ZIP_SOURCE_READ: {
        // The last read is cut to what is left, and the next one returns 0, which libzip takes as
        // the end of the data.
        const uint64_t n = std::min<uint64_t>(len, z->total - z->at);
        std::memset(data, 0, n);
        z->at += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = z->total;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
    case ZIP_SOURCE_FREE: return 0;
    // The list of supported commands ends at -1. Seeking is not among them, so libzip has to read
    // the source from front to back.
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
    }
}

// A missing file reads as an empty string, so a comparison with expected text fails instead of
// throwing.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every regular file below root, relative.
std::vector<std::string> Files(const fs::path& root) {
    std::vector<std::string> out;
    // The directory iterator would throw on a missing folder; here that counts as no files.
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && !e.is_symlink()) out.push_back(fs::relative(e.path(), root).string());
    // Directory order is unspecified, so the names are sorted to compare with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

// Each test gets an empty save/dest to extract into and a sibling folder, outside, that must stay
// empty. Console output is captured so that messages can be checked.
class ZipExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folders.
        root = fs::temp_directory_path() / ("zipextract_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "save" / "dest");
        fs::create_directories(root / "outside");
        saved = DebugConsole;
        DebugConsole = &log;
    }
    void TearDown() override {
        DebugConsole = saved;
        // One test lowers the limit to 10 bytes; this puts 256 MiB back so that later tests don't
        // inherit it.
        Zip_SetUnpackLimit(256ull * 1024 * 1024);
        fs::remove_all(root);
    }
    fs::path root;
    CaptureConsole log;
    tagIConsole* saved = nullptr;
};

TEST_F(ZipExtractTest, FolderEntryAndItsFile) {
    WriteArchive(root / "a.zip", {{"dir/", "", true}, {"dir/a.txt", "hello"}});
    // Two rows of 64 bytes, passed flat with the row count and width; row i takes the full path of
    // entry i.
    char names[2][64] = {};
    // The result counts the folder entry too, so one folder and one file give 2.
    EXPECT_EQ(Zip_Extract((root / "a.zip").c_str(), (root / "save/dest").c_str(), 2, 64, &names[0][0]), 2);
    EXPECT_EQ(Files(root / "save/dest"), (std::vector<std::string>{"dir/a.txt"}));
    EXPECT_EQ(ReadFile(root / "save/dest/dir/a.txt"), "hello");
    EXPECT_EQ(std::string(names[1]), (root / "save/dest").string() + "/dir/a.txt");
}

TEST_F(ZipExtractTest, MissingAndEmptyArchivesWriteNothing) {
    EXPECT_EQ(Zip_Extract((root / "none.zip").c_str(), (root / "save/dest").c_str(), 0, 0, nullptr), 0);
    EXPECT_NE(log.text.find("Unable to open"), std::string::npos);
    // libzip leaves no file behind for an archive without entries, so a lone folder entry stands
    // in for an empty archive.
    WriteArchive(root / "empty.zip", {{"placeholder/", "", true}});
    EXPECT_EQ(Zip_Extract((root / "empty.zip").c_str(), (root / "save/dest").c_str(), 0, 0, nullptr), 1);
    EXPECT_TRUE(Files(root / "save").empty());
}

TEST_F(ZipExtractTest, EntriesReachingOutsideAreRefused) {
    WriteArchive(root / "evil.zip", {{"../evil", "x"},
                                      {"../../outside/evil2", "x"},
                                      {"ok/../../evil3", "x"},
                                      {(root / "outside/abs").string(), "x"},
                                      {"C:evil4", "x"},
                                      {"a\\..\\..\\evil5", "x"},
                                      {"link", "../../outside", false, true},
                                      {"good.txt", "fine"}});
    // The result counts all eight entries, refused ones included, so it can't tell whether
    // anything was refused; the checks below do that.
    EXPECT_EQ(Zip_Extract((root / "evil.zip").c_str(), (root / "save/dest").c_str(), 0, 0, nullptr), 8);
    EXPECT_EQ(Files(root / "save/dest"), (std::vector<std::string>{"good.txt"}));
    EXPECT_TRUE(Files(root / "outside").empty());
    EXPECT_FALSE(fs::exists(root / "save/evil"));
    EXPECT_FALSE(fs::exists(root / "evil"));
    // Files() skips symlinks, so a link that was created would not show in the list above.
    EXPECT_FALSE(fs::is_symlink(root / "save/dest/link"));
    EXPECT_NE(log.text.find("refused entry"), std::string::npos);
}

TEST_F(ZipExtractTest, ALinkInsideTheDestinationIsNotFollowed) {
    fs::create_symlink(root / "outside", root / "save/dest/sub");
    WriteArchive(root / "l.zip", {{"sub/planted.txt", "x"}, {"real/kept.txt", "y"}});
    Zip_Extract((root / "l.zip").c_str(), (root / "save/dest").c_str(), 0, 0, nullptr);
    EXPECT_TRUE(Files(root / "outside").empty());
    EXPECT_EQ(ReadFile(root / "save/dest/real/kept.txt"), "y");
    // A file that is itself a link is not written through either.
    fs::create_symlink(root / "outside/target.txt", root / "save/dest/file.txt");
    WriteArchive(root / "f.zip", {{"file.txt", "z"}});
    Zip_Extract((root / "f.zip").c_str(), (root / "save/dest").c_str(), 0, 0, nullptr);
    // The link's target doesn't exist beforehand, so writing through the link would have created
    // it.
    EXPECT_FALSE(fs::exists(root / "outside/target.txt"));
}

TEST_F(ZipExtractTest, AGigabyteOfZerosIsBounded) {
    int error = 0;
    zip_t* z = zip_open((root / "bomb.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    // 1 << 30 is 1,073,741,824 bytes, four times the 256 MiB limit. The struct must outlive
    // zip_close, which is when the source is read.
    Zeros zeros{1ull << 30};
    zip_source_t* src = zip_source_function(z, ZeroSource, &zeros);
    ASSERT_NE(src, nullptr);
    const zip_int64_t index = zip_file_add(z, "zeros.bin", src, 0);
    ASSERT_GE(index, 0);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    ASSERT_EQ(zip_close(z), 0);
    // The archive itself stays under 16 MiB, so its size on disk gives no hint of the unpacked
    // size.
    ASSERT_LT(fs::file_size(root / "bomb.zip"), 16u << 20);
    EXPECT_EQ(Zip_Extract((root / "bomb.zip").c_str(), (root / "save/dest").c_str(), 0, 0, nullptr), 1);
    EXPECT_TRUE(Files(root / "save/dest").empty());
    EXPECT_NE(log.text.find("unpacked size limit"), std::string::npos);

    // The limit counts the whole extraction: the second entry no longer fits.
    Zip_SetUnpackLimit(10);
    // a.txt uses 6 of the 10 bytes; b.txt would bring the total to 12, so it is left out while
    // a.txt stays.
    WriteArchive(root / "two.zip", {{"a.txt", "123456"}, {"b.txt", "123456"}});
    Zip_Extract((root / "two.zip").c_str(), (root / "save/dest").c_str(), 0, 0, nullptr);
    EXPECT_EQ(Files(root / "save/dest"), (std::vector<std::string>{"a.txt"}));
}

// An empty result means refusal. Names are judged as written: "a/../b" would land below the
// destination, yet it is refused.
TEST_F(ZipExtractTest, EntryNamesResolveOnlyBelowTheDestination) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.txt", "/d/a.txt"}, {"x/y/z.bin", "/d/x/y/z.bin"}, {"../a", ""},   {"a/../b", ""},
        {"/etc/passwd", ""},   {"C:\\a", ""},                 {"a\\b", ""},   {"./a", ""},
        {"a//b", ""},          {"dir/", ""},                  {"", ""},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(Zip_ResolveEntryPath("/d", name), expected) << name;
}

}  // namespace

}  // namespace ZipExtract_test
