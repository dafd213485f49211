// Paths read from a writer-made data file: the record's fields as stored,
// and a precision outside 0..8 kept to that range, as path_set_precision
// keeps it (the smoothing recurses that deep and emits up to 2^precision
// points a curve: 0x7FFFFFFF would exhaust the stack, 40 the memory).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "datawriter/DataWriter.h"
#include "support/TestLinkage.h"
#include "support/WorldGame.h"
#include "world/Path.h"

namespace PathLoad_test {

namespace {

// A smooth closed loop whose legs are long enough to be split at every depth.
twdata::PathRecord Loop(const char* name, uint32_t precision) {
    twdata::PathRecord p;
    p.name = name;
    p.kind = 1;
    p.closed = 1;
    p.precision = precision;
    p.points = {{0, 0, 100}, {4000, 0, 100}, {4000, 4000, 50}, {0, 4000, 50}};
    return p;
}

class PathLoadTest : public WorldGameTest {};

TEST_F(PathLoadTest, ALoadedPrecisionIsKeptToZeroToEight) {
    struct Case {
        uint32_t stored;
        int loaded;
    };
    const Case cases[] = {{0x7FFFFFFFu, 8}, {40, 8}, {9, 8}, {0xFFFFFFFFu, 0}, {0x80000000u, 0},
                          {8, 8},           {3, 3},  {0, 0}};
    std::vector<twdata::PathRecord> paths;
    for (const Case& c : cases) paths.push_back(Loop("pth", c.stored));
    paths.push_back(Loop("pth_reference", 8));
    twdata::PathRecord gap;
    gap.empty = true;
    paths.push_back(gap);

    twdata::Writer w;
    StartGameFile(w, {});
    twdata::AddPaths(w, paths);
    LoadGame(BuildGameFile(w), FillNoCodeLinkage);
    if (HasFatalFailure()) return;

    const CPath* reference = Path_Get(int(std::size(cases)));
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(Path_Get(int(std::size(cases)) + 1), nullptr) << "offset 0 leaves the slot empty";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.stored);
        const CPath* path = Path_Get(int(i));
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->GetPrecision(), c.loaded);
        EXPECT_EQ(path->GetKind(), 1);
        EXPECT_TRUE(path->GetClosed());
        EXPECT_EQ(path->GetNumPoints(), 4);
        if (c.loaded == 8) {
            // Smoothed as deep as a path of precision 8 is, and no deeper.
            EXPECT_EQ(path->Computed().size(), reference->Computed().size());
            EXPECT_FLOAT_EQ(path->GetLength(), reference->GetLength());
        }
    }
    EXPECT_GT(reference->Computed().size(), 4u * 128u) << "the reference loop is split at every depth";
    EXPECT_EQ(Path_Get(7)->Computed().size(), 0u) << "a closed smooth path of precision 0 has no curve points";
}

}  // namespace

}  // namespace PathLoad_test
