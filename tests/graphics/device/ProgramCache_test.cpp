// The program cache of Gpu_CreateProgram: a linked program is kept in the
// cache folder as the driver's binary and linked from there by the next
// request for the same sources; a file the driver refuses is compiled again
// and replaced; without a folder nothing is kept.
#include <gtest/gtest.h>

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/GpuFixture.h"

extern char** environ;

namespace ProgramCache_test {

using namespace gpu_test;

namespace {

const char kVertex[] =
    "#version 450 core\n"
    "layout(location = 0) in vec3 pos;\n"
    "layout(location = 1) in vec4 col;\n"
    "out vec4 vcol;\n"
    "void main() { vcol = col; gl_Position = vec4(pos, 1.0); }\n";

// Two pixel stages of the same length that draw different colours from the
// same vertices (a quarter and three quarters of the vertex colour's red).
const char kQuarter[] =
    "#version 450 core\n"
    "in vec4 vcol;\n"
    "out vec4 frag;\n"
    "void main() { frag = vec4(vcol.r * 0.25, vcol.g, vcol.b, 1.0); }\n";
const char kThreeQuarters[] =
    "#version 450 core\n"
    "in vec4 vcol;\n"
    "out vec4 frag;\n"
    "void main() { frag = vec4(vcol.r * 0.75, vcol.g, vcol.b, 1.0); }\n";
static_assert(sizeof kQuarter == sizeof kThreeQuarters);

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class ProgramCacheTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        char tmpl[] = "/tmp/zprograms_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = std::string(tmpl) + "/";
        folder_ = root_ + "cache/programs/";  // made by the first program kept
        Gpu_SetProgramCacheFolder(folder_);
    }
    void TearDown() override {
        Gpu_SetProgramCacheFolder("");
        if (!root_.empty()) std::system(("rm -rf '" + root_ + "'").c_str());
    }

    // The files of the cache folder, by full path.
    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(folder_.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') out.push_back(folder_ + e->d_name);
            closedir(d);
        }
        return out;
    }

    // The colour a program draws over a cleared 8 x 8 target from vertices
    // of colour (1, 0.5, 0, 1); black when the program is 0.
    static Rgba DrawnBy(uint32_t program) {
        GRTexture* rt = MakeTarget(8, 8, false);
        if (rt == nullptr) return Rgba{};
        UseTarget(rt);
        Gpu_Clear(GPU_CLEAR_COLOUR, 0, 0, 0, 1, 1.0f, 0);
        ResetDrawStates();
        Gpu_UseProgram(program);
        if (program) Draw(Quad(-1, -1, 1, 1, 0.5f, 1, 0.5f, 0, 1));
        const Rgba p = PixelAt(GR_Texture_GetGpuTarget(rt), 4, 4);
        Gpu_UseProgram(0);
        FreeTarget(rt);
        return p;
    }

    std::string root_, folder_;
};

TEST_F(ProgramCacheTest, KeepsTheProgramAndLinksTheKeptBinaryNextTime) {
    std::string log;
    const uint32_t compiled = Gpu_CreateProgram(kVertex, kQuarter, &log);
    ASSERT_NE(compiled, 0u) << log;
    const Rgba quarter = DrawnBy(compiled);
    EXPECT_NEAR(quarter.r, 64, 1);
    EXPECT_NEAR(quarter.g, 128, 1);
    Gpu_DeleteProgram(compiled);
    const std::vector<std::string> kept = Files();
    ASSERT_EQ(kept.size(), 1u);

    const uint32_t again = Gpu_CreateProgram(kVertex, kQuarter, &log);
    ASSERT_NE(again, 0u) << log;
    EXPECT_EQ(DrawnBy(again), quarter);
    Gpu_DeleteProgram(again);

    // The other pixel stage gets a file of its own. Put in place of the first
    // one, its binary is what a request for the first sources links: the
    // kept program is used, not the sources.
    const uint32_t other = Gpu_CreateProgram(kVertex, kThreeQuarters, &log);
    ASSERT_NE(other, 0u) << log;
    const Rgba threeQuarters = DrawnBy(other);
    EXPECT_NEAR(threeQuarters.r, 191, 1);
    Gpu_DeleteProgram(other);
    std::vector<std::string> both = Files();
    ASSERT_EQ(both.size(), 2u);
    const std::string otherFile = both[0] == kept[0] ? both[1] : both[0];
    WriteFile(kept[0], ReadFile(otherFile));
    const uint32_t swapped = Gpu_CreateProgram(kVertex, kQuarter, &log);
    ASSERT_NE(swapped, 0u) << log;
    EXPECT_EQ(DrawnBy(swapped), threeQuarters);
    Gpu_DeleteProgram(swapped);
    EXPECT_EQ(Gpu_GetError(), 0u);
}

// Files that do not load (cut short, a binary the driver refuses, a header of
// other sources, empty) give the program compiled from its sources, and the
// file is replaced by one that loads.
TEST_F(ProgramCacheTest, AFileThatDoesNotLoadIsCompiledAgainAndReplaced) {
    std::string log;
    const uint32_t first = Gpu_CreateProgram(kVertex, kQuarter, &log);
    ASSERT_NE(first, 0u) << log;
    const Rgba quarter = DrawnBy(first);
    Gpu_DeleteProgram(first);
    ASSERT_EQ(Files().size(), 1u);
    const std::string path = Files()[0];
    const std::string good = ReadFile(path);
    ASSERT_GT(good.size(), 64u);

    std::string garbled = good;
    for (size_t i = 32; i < garbled.size(); ++i) garbled[i] = static_cast<char>(garbled[i] ^ 0x5A);
    std::string otherLengths = good;
    otherLengths[8] = static_cast<char>(otherLengths[8] + 1);  // the vertex source's length
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut short", good.substr(0, good.size() / 2)},
        {"garbled binary", garbled},
        {"header of other sources", otherLengths},
        {"empty", std::string()},
        {"longer than its header says", good + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.bytes);
        const uint32_t program = Gpu_CreateProgram(kVertex, kQuarter, &log);
        ASSERT_NE(program, 0u) << log;
        EXPECT_EQ(DrawnBy(program), quarter);
        Gpu_DeleteProgram(program);
        EXPECT_EQ(Gpu_GetError(), 0u);
        ASSERT_EQ(Files().size(), 1u);  // no partial file left beside it
        EXPECT_EQ(ReadFile(path).size(), good.size());
    }
    // The replaced file loads: swapped for the other program's, as above, it
    // is the binary that is linked.
    const uint32_t loaded = Gpu_CreateProgram(kVertex, kQuarter, &log);
    ASSERT_NE(loaded, 0u) << log;
    EXPECT_EQ(DrawnBy(loaded), quarter);
    Gpu_DeleteProgram(loaded);
}

TEST_F(ProgramCacheTest, NoFolderOrAnUnwritableOneKeepsNothing) {
    std::string log;
    Gpu_SetProgramCacheFolder("");
    uint32_t program = Gpu_CreateProgram(kVertex, kQuarter, &log);
    ASSERT_NE(program, 0u) << log;
    Gpu_DeleteProgram(program);
    EXPECT_TRUE(Files().empty());

    // A folder below a plain file cannot be made: the program is still made.
    WriteFile(root_ + "plain", "x");
    Gpu_SetProgramCacheFolder(root_ + "plain/programs");
    program = Gpu_CreateProgram(kVertex, kQuarter, &log);
    ASSERT_NE(program, 0u) << log;
    EXPECT_NEAR(DrawnBy(program).r, 64, 1);
    Gpu_DeleteProgram(program);
    EXPECT_EQ(ReadFile(root_ + "plain"), "x");

    // A source that does not compile is reported as before and keeps nothing.
    Gpu_SetProgramCacheFolder(folder_);
    log.clear();
    EXPECT_EQ(Gpu_CreateProgram(kVertex, "#version 450 core\nvoid main() { undefined_call(); }\n", &log), 0u);
    EXPECT_FALSE(log.empty());
    EXPECT_TRUE(Files().empty());
}

// ---- two processes filling one cache at once ----

constexpr int kSharedPrograms = 16;
constexpr const char* kSharedFolderVariable = "ZPROGRAM_CACHE_SHARED";
constexpr const char* kGateVariable = "ZPROGRAM_CACHE_GATE";

// Pixel stage i keeps (i + 1) / 32 of the vertex colour's red: every i is a
// program of its own.
std::string SharedPixel(int i) {
    return std::string("#version 450 core\n"
                       "in vec4 vcol;\n"
                       "out vec4 frag;\n"
                       "void main() { frag = vec4(vcol.r * ") +
           std::to_string(i + 1) + ".0 / 32.0, vcol.g, vcol.b, 1.0); }\n";
}
int SharedRed(int i) { return (i + 1) * 255 / 32; }

// A cache file as the cache writes it: its header's magic and binary length
// match the file's size.
bool WholeFile(const std::string& bytes) {
    uint32_t header[6] = {};
    if (bytes.size() < sizeof header) return false;
    std::memcpy(header, bytes.data(), sizeof header);
    return header[0] == 0x42505754u && header[5] > 0 && bytes.size() == sizeof header + header[5];
}

// The writer the test below starts twice (skipped in any other run): once
// the gate file appears, it makes every shared program in the folder it is
// given, each drawing what its sources say.
class ProgramCacheWriter : public GpuTest {};

TEST_F(ProgramCacheWriter, FillsTheFolderItIsGiven) {
    const char* folder = std::getenv(kSharedFolderVariable);
    const char* gate = std::getenv(kGateVariable);
    if (folder == nullptr || gate == nullptr) GTEST_SKIP() << "a writer process of TwoProcessesFillingOneCache";
    // Both writers start together; the wait is bounded only so that a lost
    // parent cannot leave a writer behind.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (access(gate, F_OK) != 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the gate never opened";
        usleep(1000);
    }
    Gpu_SetProgramCacheFolder(folder);
    for (int i = 0; i < kSharedPrograms; ++i) {
        std::string log;
        const uint32_t program = Gpu_CreateProgram(kVertex, SharedPixel(i).c_str(), &log);
        ASSERT_NE(program, 0u) << i << ": " << log;
        GRTexture* rt = MakeTarget(8, 8, false);
        ASSERT_NE(rt, nullptr);
        UseTarget(rt);
        Gpu_Clear(GPU_CLEAR_COLOUR, 0, 0, 0, 1, 1.0f, 0);
        ResetDrawStates();
        Gpu_UseProgram(program);
        Draw(Quad(-1, -1, 1, 1, 0.5f, 1, 0.5f, 0, 1));
        EXPECT_NEAR(PixelAt(GR_Texture_GetGpuTarget(rt), 4, 4).r, SharedRed(i), 1) << i;
        Gpu_UseProgram(0);
        FreeTarget(rt);
        Gpu_DeleteProgram(program);
    }
    Gpu_SetProgramCacheFolder("");
}

// Two processes of the program starting at once store the same programs in
// one cache folder: each draws what its sources say, every file left is
// whole and loads, and no writer's temporary file stays behind.
TEST_F(ProgramCacheTest, TwoProcessesFillingOneCache) {
    const std::string gate = root_ + "gate";
    std::string self(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    ASSERT_GT(n, 0);
    self.resize(static_cast<size_t>(n));
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back(std::string(kSharedFolderVariable) + "=" + folder_);
    env.push_back(std::string(kGateVariable) + "=" + gate);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=ProgramCacheWriter.FillsTheFolderItIsGiven";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t writers[2] = {};
    for (pid_t& pid : writers) ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    WriteFile(gate, "go");
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed: status " << status;
    }

    const std::vector<std::string> files = Files();
    EXPECT_EQ(files.size(), static_cast<size_t>(kSharedPrograms)) << "one file a program, nothing beside them";
    for (const std::string& f : files) EXPECT_TRUE(WholeFile(ReadFile(f))) << f;
    // Each kept file is what this process links: a file that did not load
    // would be compiled again and replaced by a new one (another inode).
    auto inodes = [&] {
        std::vector<ino_t> out;
        for (const std::string& f : Files()) {
            struct stat st {};
            out.push_back(stat(f.c_str(), &st) == 0 ? st.st_ino : 0);
        }
        return out;
    };
    const std::vector<ino_t> before = inodes();
    for (int i = 0; i < kSharedPrograms; ++i) {
        std::string log;
        const uint32_t program = Gpu_CreateProgram(kVertex, SharedPixel(i).c_str(), &log);
        ASSERT_NE(program, 0u) << log;
        EXPECT_NEAR(DrawnBy(program).r, SharedRed(i), 1) << i;
        Gpu_DeleteProgram(program);
    }
    EXPECT_EQ(inodes(), before);
}

}  // namespace

}  // namespace ProgramCache_test
