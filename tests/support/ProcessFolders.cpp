// Folders of each test process's own. CTest may run the cases of one program
// side by side (one process per case), and each is given the same
// TEST_TMPDIR and save area: two cases writing a file of the same name there
// read each other's half-written bytes. Before the first test, this process
// makes a folder of its own below the given temporary folder (/tmp without
// one) and points GoogleTest's TempDir(), the save area (XDG_DATA_HOME) and
// the configuration folder (XDG_CONFIG_HOME) into it; a run whose tests all
// passed removes it again (a failed run keeps it for inspection). The cache
// folder (XDG_CACHE_HOME) stays shared: the program cache writes every entry
// whole and renames it into place, so processes can share it, and a warm
// cache spares every later process Mesa's compiles.
#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Goes on past an entry it cannot remove: what is left stays for a look.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    std::remove(path);
    return 0;
}

class ProcessFolders : public ::testing::Environment {
public:
    void SetUp() override {
        const char* given = std::getenv("TEST_TMPDIR");
        std::string parent = given != nullptr && given[0] == '/' ? given : "/tmp";
        while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
        ::mkdir(parent.c_str(), 0755);  // CTest makes it; a hand-run may not have
        std::string pattern = parent + "/proc_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr) {
            std::fprintf(stderr, "no private folder below %s: tests share the given folders\n", parent.c_str());
            return;
        }
        root_ = name.data();
        const struct {
            const char* variable;
            const char* folder;
        } folders[] = {{"TEST_TMPDIR", "/tmp/"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", "/config"}};
        for (const auto& f : folders) {
            const std::string path = root_ + f.folder;
            ::mkdir(path.c_str(), 0755);
            ::setenv(f.variable, path.c_str(), 1);
        }
    }
    void TearDown() override {
        if (root_.empty() || !::testing::UnitTest::GetInstance()->Passed()) return;
        // Depth first, links removed as links and never followed.
        ::nftw(root_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

private:
    std::string root_;
};

[[maybe_unused]] ::testing::Environment* const g_processFolders = ::testing::AddGlobalTestEnvironment(new ProcessFolders);

}  // namespace
