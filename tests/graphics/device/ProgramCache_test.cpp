// The program cache of Gpu_CreateProgram: a linked program is kept in the
// cache folder as the driver's binary and linked from there by the next
// request for the same sources; a file the driver refuses is compiled again
// and replaced; without a folder nothing is kept.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/GpuFixture.h"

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

}  // namespace

}  // namespace ProgramCache_test
