// Texture groups and the load manager: TGIN through the real loader, group
// status, implicit and explicit loading, texture files read from the save
// area and (on job workers) from the game folder, decoding on workers and
// uploading, the request state machines, cancelling and unloading.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/JobManager.h"
#include "core/MemoryManager.h"
#include "datawriter/DataWriter.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/Debug_OverlayDraw.h"
#include "graphics/textures/TextureGroups.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Files.h"
#include "shell/GameData.h"
#include "support/CaptureConsole.h"
#include "support/GameFile.h"
#include "support/GpuFixture.h"
#include "support/RawImage.h"
#include "support/WaitFor.h"

namespace TextureGroups_test {

namespace {

namespace fs = std::filesystem;

// The blob stays empty, so a record made here gives the loader a size and a place in its group but
// no image. indexInGroup becomes the number in the file name: 4 in group "single" with directory
// "lvl" makes "lvl/single_4.png".
twdata::TextureRecord External(uint32_t w, uint32_t h, uint32_t indexInGroup) {
    twdata::TextureRecord t;
    t.width = w;
    t.height = h;
    t.indexInGroup = indexInGroup;
    return t;
}

// The textures are TXTR record numbers, not table indices; the loader turns them into indices.
// Name, directory and extension are the parts from which the texture file names are put together.
twdata::TextureGroupRecord Group(const char* name, int32_t loadType, std::vector<int32_t> textures,
                                 const char* directory = "", const char* extension = ".png") {
    twdata::TextureGroupRecord g;
    g.name = name;
    g.loadType = loadType;
    g.textures = std::move(textures);
    g.directory = directory;
    g.extension = extension;
    return g;
}

// The groups of every test, in this order.
enum { G_DEFAULT, G_WHOLE, G_SINGLE, G_EMPTY, G_INTERNAL };
// TXTR record numbers: 0 in the data file; 1, 2 "whole_0.png", "whole_1.png";
// 3 "lvl/single_4.png"; 4 "__ZV__internal_0.png"; 5 without group.
constexpr int kRecords = 6;

// The suite shares one set of job workers, one device and one temporary folder. Each test gets
// empty save and game folders, its own console log and a freshly loaded data file, so tests can
// count requests and groups from a known start.
class TextureGroupsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        JobManager_Startup();
        // The device start-up empties the texture table, so it comes first.
        gpu_test::OpenDevice();
        // This has to be a writable array and not a pointer to a literal, because mkdtemp replaces
        // the six X characters in place.
        char dir[] = "/tmp/tt_groups_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        // Moves the save area under the temporary folder, so the PNG files written by the tests
        // stay out of the user's own data. SetUp resets the save area after this.
        setenv("XDG_DATA_HOME", (root_ + "/save").c_str(), 1);
    }
    // The workers stop before the table is emptied and the folder removed, so that no job is left
    // using either. The save area is reset last, once the variable that pointed into the deleted
    // folder is gone.
    static void TearDownTestSuite() {
        JobManager_Shutdown();
        Texture_FreeTable();
        fs::remove_all(root_);
        unsetenv("XDG_DATA_HOME");
        File_ResetSaveArea();
    }

    void SetUp() override {
        GameData_Free();
        GameData_ClearLoadError();
        // Both folders are emptied so that an image from an earlier test cannot be found by a
        // later one. MissingFileMarksTheGroupFailed depends on "lvl/single_4.png" not being there.
        fs::remove_all(root_ + "/save");
        fs::remove_all(root_ + "/game");
        fs::create_directories(root_ + "/game/lvl");
        File_SetGameFolder((root_ + "/game/").c_str());
        File_ResetSaveArea();
        File_SetGameName("tg");
        baseline_ = Texture_Count();
        saved_ = DebugConsole;
        // Messages go to the test's own log, where the tests search for them; TearDown puts the
        // former console back before log_ is destroyed.
        DebugConsole = &log_;
        // The manager is shared by the whole process, so a mode set by the test before would
        // otherwise still be in force.
        Manager().SetMode(false, false, -1);
        // A fatal failure in SetUp skips the test body, but TearDown still runs.
        ASSERT_TRUE(Load());
    }
    void TearDown() override {
        // Requests still waiting for a worker end before the lists are dropped.
        EXPECT_TRUE(Pump([] { return Idle(); }));
        // Clearing comes after the pump and before Unload, so no request is left that names a
        // texture about to be freed.
        Manager().Clear();
        Manager().SetMode(false, false, -1);
        Unload();
        DebugConsole = saved_;
    }
    // Frees the test's textures and forgets the data file.
    void Unload() {
        for (int i = baseline_; i < Texture_Count(); ++i) {
            if (TextureEntry* e = Texture_GetEntry(i)) {
                // Texture_Free keeps the slot of a data-file texture so that it can be loaded
                // again. Taking the record number away first makes it release the slot like that
                // of a runtime texture.
                e->dataFileNumber = -1;
                Texture_Free(i);
            }
        }
        Texture_ForgetDataFile();
        TextureGroup_FreeAll();
        GameData_Free();
    }

    static TextureLoadManager& Manager() { return TextureLoadManager_Get(); }
    // A request leaves its list in a later update than the one that completes its work, so idle
    // means finished and removed, not just loaded.
    static bool Idle() {
        return Manager().textureRequests.count == 0 && Manager().groupRequests.count == 0;
    }
    // Steps the manager once per poll until done holds.
    template <class Pred>
    static bool Pump(Pred done) {
        // The update comes before the check, so the condition is tested against the state this
        // step has just produced.
        return WaitFor([&] {
            TextureLoadManager_Update();
            return done();
        });
    }

    // Builds the data file in memory and runs it through the real loader. The result also requires
    // the expected record count, so a test that gets past SetUp can use Tex(0) to Tex(5) without
    // reading past the map.
    bool Load(bool refuseGroups = false) {
        twdata::Writer w;
        twdata::General g;
        w.SetGeneral(g);
        twdata::TextureSet set;
        twdata::TextureRecord inData;
        inData.blob = RawImage(4, 4);
        // Only record 0 carries an image. The last argument of the others gives the file number
        // within the group, so records 1 and 2 become 0 and 1 of "whole", and record 3 becomes 4
        // of "single".
        set.textures = {inData,          External(6, 3, 0), External(6, 3, 1),
                        External(6, 3, 4), External(2, 2, 0), External(8, 8, 0)};
        // Load type 1 on "whole" makes a draw of one texture request both. Record 5 is left out of
        // the lists on purpose, to cover a texture without a group.
        set.groups = {Group("Default", 0, {0}), Group("whole", 1, {1, 2}), Group("single", 2, {3}, "lvl"),
                      Group("empty", 1, {}), Group("__ZV__internal", 2, {4})};
        twdata::AddTextures(w, set);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(w.Build(&bytes, &error)) << error;
        // Overwrites the first word of the TGIN payload, its version, with 2. The rest of the
        // chunk stays valid, so only the version can be the cause of a refusal.
        if (refuseGroups) twdata::PutU32InChunk(bytes, "TGIN", 0, 2);
        const bool ok = LoadGameBytes(bytes);
        EXPECT_TRUE(ok) << GameData_GetLoadError();
        return ok && Texture_GetDataFileCount() == kRecords;
    }
    // Turns a TXTR record number into its index in the texture table. The two differ as soon as
    // other textures hold lower slots, so the tests compare against this and not against the
    // record number.
    static int Tex(int record) { return Texture_GetDataFileMap()[record]; }
    static TextureEntry* Entry(int record) { return Texture_GetEntry(Tex(record)); }

    // A w x h PNG of one colour (RGBA bytes) written by the runtime's PNG
    // writer into the save area, then moved to the game folder unless
    // inSaveArea.
    static void WritePng(const std::string& name, int w, int h, uint32_t rgba, bool inSaveArea) {
        // The colour is a 32-bit word whose lowest byte is red on a little-endian machine:
        // 0xFF336699 is stored as 99 66 33 FF.
        std::vector<uint32_t> pixels(size_t(w) * h, rgba);
        // A failed ASSERT leaves only this helper, not the test that called it; the test then goes
        // on without the file.
        ASSERT_EQ(write_png_file(name.c_str(), pixels.data(), w, h), 1) << name;
        if (inSaveArea) return;
        // Source and target both lie under root_, which keeps the rename within one file system,
        // where it can work.
        const fs::path from = std::string(File_GetSavePrePend()) + name;
        const fs::path to = root_ + "/game/" + name;
        fs::create_directories(to.parent_path());
        fs::rename(from, to);
    }

    static std::string root_;
    int baseline_ = 0;
    CaptureConsole log_;
    tagIConsole* saved_ = nullptr;
};

std::string TextureGroupsTest::root_;

// ---- groups and their status ----

TEST_F(TextureGroupsTest, GroupsHoldMappedIndicesAndMarkTheirTextures) {
    ASSERT_EQ(TextureGroup_Count(), 5);
    // The list in the file was {1, 2} in record numbers; the loader must have replaced them by
    // table indices.
    EXPECT_EQ(TextureGroup_Get(G_WHOLE)->textures, (std::vector<int32_t>{Tex(1), Tex(2)}));
    EXPECT_EQ(Entry(1)->group, G_WHOLE);
    EXPECT_EQ(Entry(3)->group, G_SINGLE);
    EXPECT_EQ(Entry(5)->group, -1);
    // The internal mark comes from the "__ZV__" start of the group's name, which only record 4's
    // group has.
    EXPECT_FALSE(Entry(3)->internalGroup);
    EXPECT_TRUE(Entry(4)->internalGroup);
    // Data-file groups start loaded; file groups do not.
    EXPECT_EQ(TextureGroup_GetStatus(G_DEFAULT), 2);
    // The status values are 0 unloaded, 1 loading, 2 loaded and 3 fetched, and -1 for an index
    // outside the groups.
    EXPECT_EQ(TextureGroup_GetStatus(G_WHOLE), 0);
    EXPECT_EQ(TextureGroup_GetStatus(99), -1);
    EXPECT_EQ(TextureGroup_GetStatus(-1), -1);
    // A group with no textures is loaded and fetched.
    TextureGroup_UpdateStatus(G_EMPTY);
    EXPECT_TRUE(TextureGroup_Get(G_EMPTY)->loaded);
    EXPECT_TRUE(TextureGroup_Get(G_EMPTY)->fetched);
    EXPECT_EQ(TextureGroup_GetStatus(G_EMPTY), 3);
    int index = -1;
    EXPECT_EQ(TextureGroup_Find("single", &index), TextureGroup_Get(G_SINGLE));
    EXPECT_EQ(index, G_SINGLE);
    EXPECT_EQ(TextureGroup_Find("Single"), nullptr);
    EXPECT_EQ(TextureGroup_FindByTexture(Tex(2)), TextureGroup_Get(G_WHOLE));
}

TEST_F(TextureGroupsTest, NewerGroupChunkIsRefusedWithoutFailingTheLoad) {
    // SetUp has already loaded the good file. It is dropped first so that the counts below come
    // from the second load alone.
    Unload();
    ASSERT_TRUE(Load(true));
    EXPECT_EQ(TextureGroup_Count(), 0);
    // The textures themselves are still loaded; with no group list to mark them, each keeps the
    // "no group" value -1.
    EXPECT_EQ(Entry(1)->group, -1);
}

// ---- loading modes ----

TEST_F(TextureGroupsTest, ExplicitModeQueuesNothingExceptInternalGroups) {
    // True as the first argument turns implicit loading off, so a draw by itself no longer
    // requests a file.
    Manager().SetMode(true, false, -1);
    // Null is the answer because the texture has no image yet and this data file has no fallback
    // to lend one.
    EXPECT_EQ(Texture_Get(Tex(3)), nullptr);
    EXPECT_EQ(Texture_Get(Tex(1)), nullptr);
    EXPECT_EQ(Manager().textureRequests.count, 0);
    EXPECT_EQ(Manager().groupRequests.count, 0);
    // "__ZV__" groups load on demand in any mode.
    EXPECT_EQ(Texture_Get(Tex(4)), nullptr);
    EXPECT_EQ(Manager().textureRequests.count, 1);
    EXPECT_EQ(Manager().textureRequests.head->texture, Tex(4));
    EXPECT_TRUE(Manager().textureRequests.head->upload);
}

TEST_F(TextureGroupsTest, WholeGroupDrawQueuesOneGroupRequestOnce) {
    EXPECT_EQ(Texture_Get(Tex(1)), nullptr);
    // One group request stands for the whole load, and each texture of the group has a request of
    // its own beside it: 1 and 2 here.
    EXPECT_EQ(Manager().groupRequests.count, 1);
    EXPECT_EQ(Manager().textureRequests.count, 2);  // every texture of the group
    EXPECT_EQ(Manager().groupRequests.head->group, G_WHOLE);
    // Later draws while it runs queue nothing more.
    Texture_Get(Tex(1));
    Texture_Get(Tex(2));
    EXPECT_TRUE(Texture_Prepare(Tex(2), true, false, false, true));  // accepted as queued
    EXPECT_EQ(Manager().groupRequests.count, 1);
    // The requests are left unfinished here. TearDown pumps until they end, which they do by
    // failing, since this test writes no files.
    EXPECT_EQ(Manager().textureRequests.count, 2);
    EXPECT_EQ(TextureGroup_GetStatus(G_WHOLE), 1);
}

TEST_F(TextureGroupsTest, RequestCountersGoBackToZero) {
    // The id handed out is the counter's present value, and the step after INT_MAX goes to 0.
    // Adding 1 there would be signed overflow, which is undefined. From INT_MAX the calls give
    // 2147483647, then 0.
    Manager().textureRequestCounter = INT_MAX;
    EXPECT_EQ(Manager().NextTextureRequestId(), INT_MAX);
    EXPECT_EQ(Manager().NextTextureRequestId(), 0);
    Manager().groupRequestCounter = INT_MAX;
    EXPECT_EQ(Manager().NextGroupRequestId(), INT_MAX);
    EXPECT_EQ(Manager().NextGroupRequestId(), 0);
    Manager().spriteRequestCounter = INT_MAX;
    EXPECT_EQ(Manager().NextSpriteRequestId(), INT_MAX);
    EXPECT_EQ(Manager().NextSpriteRequestId(), 0);
}

// ---- the texture request state machine ----

TEST_F(TextureGroupsTest, UpdateAdvancesEveryPendingRequestByOneState) {
    WritePng("whole_0.png", 6, 3, 0xFF0000FFu, true);
    WritePng("whole_1.png", 6, 3, 0xFF00FF00u, true);
    // The bytes are PNG although the extension is .zvtex, and the load below still succeeds. A
    // texture without a group takes this "texture_" form of name.
    WritePng("texture_5.zvtex", 8, 8, 0xFFFF0000u, true);
    std::vector<TextureLoadRequest*> requests;
    for (int record : {1, 2, 5}) {
        // The requests are made by hand so that the test keeps a pointer to each one and can read
        // its state after every update.
        auto* r = new TextureLoadRequest;
        r->id = Manager().NextTextureRequestId();
        r->texture = Tex(record);
        // The first step puts the request on the manager's list and sets state 1. False means it
        // is not finished yet.
        EXPECT_FALSE(Manager().StepTextureRequest(r, true));
        requests.push_back(r);
    }
    ASSERT_EQ(Manager().textureRequests.count, 3);
    for (TextureLoadRequest* r : requests) EXPECT_EQ(r->state.load(), 1);
    // Read from the save area at once: each goes on to making its texture.
    TextureLoadManager_Update();
    // One update takes all three from 1 to 5, the next from 5 to 8, and a third removes them. An
    // update that served only the head of the list would leave the others behind and fail here.
    for (TextureLoadRequest* r : requests) EXPECT_EQ(r->state.load(), 5);
    EXPECT_EQ(Entry(1)->texture, nullptr);
    TextureLoadManager_Update();
    for (TextureLoadRequest* r : requests) EXPECT_EQ(r->state.load(), 8);
    for (int record : {1, 2, 5}) {
        ASSERT_NE(Entry(record)->texture, nullptr) << record;
        // The native texture carries the table index of its entry, so code that holds only the
        // native one can find its way back.
        EXPECT_EQ(Entry(record)->texture->textureId, Tex(record));
    }
    EXPECT_EQ(Entry(5)->width, 8);
    EXPECT_NE(log_.text.find("Loaded texture - whole_0.png - "), std::string::npos) << log_.text;
    EXPECT_NE(log_.text.find("Loaded texture - texture_5.zvtex - "), std::string::npos);
    // The pointers in the vector are not read after this update, since a request taken off the
    // list may no longer exist.
    TextureLoadManager_Update();  // finished and removed
    EXPECT_EQ(Manager().textureRequests.count, 0);
    // The status is 2 and not 3: the images are in memory but have not been uploaded.
    EXPECT_EQ(TextureGroup_GetStatus(G_WHOLE), 2);
}

TEST_F(TextureGroupsTest, GameFolderFilesLoadOnWorkers) {
    WritePng("lvl/single_4.png", 6, 3, 0xFF336699u, false);
    // The second argument asks for an upload as well, the third for asynchronous work. False here
    // means "not done yet", not a failure.
    EXPECT_FALSE(Manager().LoadGroup(G_SINGLE, false, true));  // asynchronous: stays queued
    EXPECT_EQ(TextureGroup_GetStatus(G_SINGLE), 1);
    // The same request is not made twice.
    EXPECT_FALSE(Manager().LoadGroup(G_SINGLE, false, true));
    EXPECT_EQ(Manager().groupRequests.count, 1);
    ASSERT_TRUE(Pump([] { return Idle(); }));
    ASSERT_NE(Entry(3)->texture, nullptr);
    // Borrowed would mean that the entry shows another texture's image; here it must have its own.
    EXPECT_FALSE(Entry(3)->borrowed);
    EXPECT_EQ(Entry(3)->width, 6);
    EXPECT_EQ(Entry(3)->height, 3);
    EXPECT_FLOAT_EQ(Entry(3)->recipWidth, 1.0f / 6);
    EXPECT_EQ(Entry(3)->loadError, 0);
    EXPECT_EQ(TextureGroup_GetStatus(G_SINGLE), 2);
    EXPECT_NE(log_.text.find("Loaded texture - lvl/single_4.png - "), std::string::npos) << log_.text;
    // Loaded and not asked to fetch: nothing more to do.
    EXPECT_FALSE(Manager().LoadGroup(G_SINGLE, false, true));
    // LoadGroup returns false both when it has queued work and when there is none to do, so the
    // request count is what tells the two apart.
    EXPECT_EQ(Manager().groupRequests.count, 0);
}

TEST_F(TextureGroupsTest, SaveAreaIsReadBeforeTheGameFolder) {
    // The game folder's copy has to be written first. Each image starts out in the save area, so
    // in the other order this write would replace the 5 x 5 file and then move it away.
    WritePng("lvl/single_4.png", 7, 7, 0xFF000000u, false);
    WritePng("lvl/single_4.png", 5, 5, 0xFFFFFFFFu, true);
    Manager().LoadGroup(G_SINGLE, false, true);
    ASSERT_TRUE(Pump([] { return Idle(); }));
    ASSERT_NE(Entry(3)->texture, nullptr);
    // The two copies differ in size to show which was read. The record says 6, so 5 also shows
    // that the entry takes its size from the file.
    EXPECT_EQ(Entry(3)->width, 5);
}

TEST_F(TextureGroupsTest, MissingFileMarksTheGroupFailed) {
    EXPECT_FALSE(Manager().LoadGroup(G_SINGLE, false, true));
    EXPECT_EQ(TextureGroup_GetStatus(G_SINGLE), 1);  // pending
    ASSERT_TRUE(Pump([] { return Idle(); }));
    EXPECT_EQ(Entry(3)->texture, nullptr);
    EXPECT_EQ(Entry(3)->loadError, -1);
    EXPECT_TRUE(TextureGroup_Get(G_SINGLE)->failed);
    // A failed group reports 0, the same as one that was not loaded. Only the failed flag tells
    // them apart.
    EXPECT_EQ(TextureGroup_GetStatus(G_SINGLE), 0);
    // Once the file is there, loading again succeeds and clears the failure.
    WritePng("lvl/single_4.png", 6, 3, 0xFF0000FFu, false);
    Manager().LoadGroup(G_SINGLE, false, true);
    ASSERT_TRUE(Pump([] { return Idle(); }));
    EXPECT_NE(Entry(3)->texture, nullptr);
    EXPECT_EQ(Entry(3)->loadError, 0);
    EXPECT_FALSE(TextureGroup_Get(G_SINGLE)->failed);
    EXPECT_EQ(TextureGroup_GetStatus(G_SINGLE), 2);
}

TEST_F(TextureGroupsTest, SynchronousGroupLoadRunsOnTheCallingThread) {
    WritePng("whole_0.png", 6, 3, 0xFF0000FFu, false);
    WritePng("whole_1.png", 6, 3, 0xFF0000FFu, false);
    // With the third argument false the load is complete on return, so true is the real result and
    // the test needs no pump.
    EXPECT_TRUE(Manager().LoadGroup(G_WHOLE, false, false));
    EXPECT_TRUE(Idle());
    EXPECT_NE(Entry(1)->texture, nullptr);
    EXPECT_NE(Entry(2)->texture, nullptr);
    EXPECT_EQ(TextureGroup_GetStatus(G_WHOLE), 2);
    // A file that is not there: false, and the group is marked failed.
    EXPECT_FALSE(Manager().LoadGroup(G_SINGLE, false, false));
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(TextureGroup_Get(G_SINGLE)->failed);
    // An immediate draw loads the texture before it returns.
    WritePng("__ZV__internal_0.png", 2, 2, 0xFFFFFFFFu, false);
    EXPECT_TRUE(Texture_Prepare(Tex(4), false, false, true, true));
    EXPECT_NE(Entry(4)->texture, nullptr);
    EXPECT_TRUE(Idle());
}

// ---- decode on workers and upload ----

TEST_F(TextureGroupsTest, UploadDecodesOnWorkersAndFetchesTheGroup) {
    // The uploaded pixels are read back from the device below, so the test is skipped where none
    // could be opened.
    if (!gpu_test::OpenDevice().open) GTEST_SKIP() << gpu_test::OpenDevice().why;
    WritePng("lvl/single_4.png", 6, 3, 0xFF336699u, false);  // bytes 99 66 33 FF
    EXPECT_FALSE(Manager().LoadGroup(G_SINGLE, true, true));
    // The file is read and decoded on workers: the request names the PNG job.
    bool decodedOnWorker = false;
    // The decoder number can be seen only while the request is still listed, so each poll looks at
    // it and remembers a match. The head may already be null when the last request is removed.
    ASSERT_TRUE(Pump([&] {
        if (const TextureLoadRequest* r = Manager().textureRequests.head) decodedOnWorker |= r->decoder == 1;
        return Idle();
    }));
    EXPECT_TRUE(decodedOnWorker);
    GRTexture* t = Entry(3)->texture;
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->flags & GR_TEXTURE_REGISTERED, 0u);
    EXPECT_EQ(TextureGroup_GetStatus(G_SINGLE), 3);
    std::vector<uint8_t> rgba(6 * 3 * 4);
    ASSERT_TRUE(GR_Texture_ReadPixels(t, 0, 0, 6, 3, rgba.data()));
    // Checks all 18 pixels, four bytes at a time, so a wrong channel order shows as well as a
    // wrong colour.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        EXPECT_EQ(rgba[i + 0], 0x99) << i;
        EXPECT_EQ(rgba[i + 1], 0x66) << i;
        EXPECT_EQ(rgba[i + 2], 0x33) << i;
        EXPECT_EQ(rgba[i + 3], 0xFF) << i;
    }
    // A draw now finds it ready.
    EXPECT_EQ(Texture_Get(Tex(3)), Entry(3));
    EXPECT_EQ(Manager().textureRequests.count, 0);

    // Flushing without force evicts it; the group is then loaded, not fetched.
    GR_Texture_FlushAll(false);
    // Only the device object is gone. The native texture is still there, so the group falls from 3
    // to 2 and not to 0.
    EXPECT_EQ(t->device, nullptr);
    EXPECT_EQ(TextureGroup_GetStatus(G_SINGLE), 2);
}

TEST_F(TextureGroupsTest, FlushKeepsFlaggedTexturesUnlessForced) {
    if (!gpu_test::OpenDevice().open) GTEST_SKIP() << gpu_test::OpenDevice().why;
    const std::vector<uint8_t> pixels(4 * 4 * 4, 0x7F);
    // The two textures are made from the same pixels, so the keep flag set on one is the only
    // difference that can decide the flush.
    const int a = Texture_CreateFromMemory(4, 4, pixels.data(), int(pixels.size()));
    const int b = Texture_CreateFromMemory(4, 4, pixels.data(), int(pixels.size()));
    GRTexture* keep = Texture_GetNative(a);
    GRTexture* plain = Texture_GetNative(b);
    keep->flags |= GR_TEXTURE_KEEP;
    // Preparing makes the device objects. Without them the null checks after the flush would hold
    // even if nothing had been evicted.
    GR_Texture_Prepare(keep);
    GR_Texture_Prepare(plain);
    ASSERT_NE(keep->device, nullptr);
    ASSERT_NE(plain->device, nullptr);
    GR_Texture_FlushAll(false);
    EXPECT_NE(keep->device, nullptr);
    EXPECT_EQ(plain->device, nullptr);
    GR_Texture_FlushAll(true);
    EXPECT_EQ(keep->device, nullptr);
    Texture_Free(a);
    Texture_Free(b);
}

// ---- cancelling and unloading ----

TEST_F(TextureGroupsTest, CancelBeforeTheReadEndsWithoutData) {
    WritePng("whole_0.png", 6, 3, 0xFF0000FFu, false);
    WritePng("whole_1.png", 6, 3, 0xFF0000FFu, false);
    // No update runs between this call and the cancel, so the requests are caught before a read
    // has begun.
    Manager().LoadGroup(G_WHOLE, false, true);
    Manager().CancelGroupRequests(G_WHOLE, true);
    // Cancelling only marks the requests. They stay listed until a later update sees the mark and
    // ends them.
    EXPECT_TRUE(Manager().groupRequests.head->cancelled.load());
    for (TextureLoadRequest* r = Manager().textureRequests.head; r; r = r->next) EXPECT_TRUE(r->cancelled.load());
    ASSERT_TRUE(Pump([] { return Idle(); }));
    EXPECT_EQ(Entry(1)->texture, nullptr);
    // A cancelled load is not an error: there is no texture, but loadError stays 0 and the group
    // is not marked failed.
    EXPECT_EQ(Entry(1)->loadError, 0);
    EXPECT_FALSE(TextureGroup_Get(G_WHOLE)->failed);
    EXPECT_EQ(TextureGroup_GetStatus(G_WHOLE), 0);
}

TEST_F(TextureGroupsTest, CancelWhileReadingOrDecodingDropsTheResult) {
    if (!gpu_test::OpenDevice().open) GTEST_SKIP() << gpu_test::OpenDevice().why;
    WritePng("lvl/single_4.png", 64, 64, 0xFF0000FFu, false);
    Manager().LoadGroup(G_SINGLE, true, true);
    TextureLoadManager_Update();  // the read is queued on a worker
    ASSERT_EQ(Manager().textureRequests.count, 1);
    // This is a lower bound and not an exact value, because how far the request has come by now
    // can depend on the worker.
    EXPECT_GE(Manager().textureRequests.head->state.load(), 2);
    Manager().CancelTextureRequests(Tex(3), true);  // also the group's request
    EXPECT_TRUE(Manager().groupRequests.head->cancelled.load());
    ASSERT_TRUE(Pump([] { return Idle(); }));
    EXPECT_EQ(Entry(3)->texture, nullptr);
    EXPECT_EQ(TextureGroup_GetStatus(G_SINGLE), 0);
}

TEST_F(TextureGroupsTest, UnloadGroupFreesFileGroupsAndRefusesDataFileGroups) {
    // The pointer is kept so that the check after the refused unload proves the same native
    // texture is still in place.
    GRTexture* inData = Entry(0)->texture;
    ASSERT_NE(inData, nullptr);
    EXPECT_FALSE(Manager().UnloadGroup(G_DEFAULT));
    EXPECT_NE(
        log_.text.find("TextureLoadManager::UnloadGroup(): Texture group Default is in WAD and can't be unloaded\n"),
        std::string::npos)
        << log_.text;
    EXPECT_EQ(Entry(0)->texture, inData);

    WritePng("lvl/single_4.png", 6, 3, 0xFF0000FFu, false);
    // The load is synchronous, so the entry can be checked at once and no request is pending when
    // the group is unloaded.
    EXPECT_TRUE(Manager().LoadGroup(G_SINGLE, false, false));
    ASSERT_NE(Entry(3)->texture, nullptr);
    EXPECT_TRUE(Manager().UnloadGroup(G_SINGLE));
    EXPECT_EQ(Entry(3)->texture, nullptr);
    EXPECT_NE(Texture_GetEntry(Tex(3)), nullptr);  // the slot stays
    EXPECT_EQ(TextureGroup_GetStatus(G_SINGLE), 0);
    // ... and can be loaded again.
    EXPECT_TRUE(Manager().LoadGroup(G_SINGLE, false, false));
    EXPECT_NE(Entry(3)->texture, nullptr);
}

TEST_F(TextureGroupsTest, OutOfRangeGroupsAreReported) {
    // The valid indices are 0 to 4. 7 and -2 test one value beyond each end, and neither may leave
    // a request behind.
    EXPECT_FALSE(Manager().LoadGroup(7, false, true));
    EXPECT_FALSE(Manager().UnloadGroup(-2));
    EXPECT_NE(log_.text.find("TextureLoadManager::LoadGroup(): Texture group with index 7 not found\n"),
              std::string::npos);
    EXPECT_NE(log_.text.find("TextureLoadManager::UnloadGroup(): Texture group with index -2 not found\n"),
              std::string::npos);
    EXPECT_TRUE(Idle());
}

// ---- mode and the info view ----

TEST_F(TextureGroupsTest, ModeSetterAndTheDebugFlagWord) {
    // No sprites are loaded, so sprite 12 cannot exist; the setter reports it and stores -1.
    Manager().SetMode(true, true, 12);
    EXPECT_EQ(Manager().implicitLoading, 0);
    EXPECT_EQ(Manager().debugView, 1);
    // The flag word follows the debug view: 128 while the view is on, 0 once it is off.
    EXPECT_EQ(TextureLoadManager_GetDebugFlags(), 128);
    EXPECT_EQ(Manager().defaultSprite, -1);
    EXPECT_NE(log_.text.find("texturegroup_mode: Specified sprite 12 does not exist, switching back to default\n"),
              std::string::npos);
    Manager().SetMode(false, false, -1);
    EXPECT_EQ(Manager().implicitLoading, 1);
    EXPECT_EQ(TextureLoadManager_GetDebugFlags(), 0);
}

TEST_F(TextureGroupsTest, InfoViewListsVisibleGroupsWithTheirStatus) {
    TextureGroup_UpdateStatus(G_EMPTY);              // fetched
    // The load is queued but not updated, so the status stays "Loading" while the view is drawn.
    Manager().LoadGroup(G_WHOLE, false, true);       // loading
    TextureGroup_DrawInfo();
    const std::vector<TextureGroupInfoLine>& lines = TextureGroup_GetInfoLines();
    struct Want {
        float x, y;
        const char* text;
    };
    // Status column: max(200, widest name + 20) + 10; lines of the overlay
    // font's height ('@' + 2: 18 pixels), the header two lines above the list.
    const float L = DebugOverlay_LineHeight();
    ASSERT_EQ(L, 18.0f);
    // With 18-pixel lines the title is at y 100, the column heads at 136, and the groups at 154,
    // 172, 190 and 208. That makes 11 texts for four groups; the internal fifth group is not
    // listed.
    const std::vector<Want> want = {
        {10, 100, "Texture Group Info"}, {10, 100 + 2 * L, "Name:"}, {210, 100 + 2 * L, "Status:"},
        {10, 100 + 3 * L, "Default"},    {210, 100 + 3 * L, "Loaded"},
        {10, 100 + 4 * L, "whole"},      {210, 100 + 4 * L, "Loading"},
        {10, 100 + 5 * L, "single"},     {210, 100 + 5 * L, "Unloaded"},
        {10, 100 + 6 * L, "empty"},      {210, 100 + 6 * L, "Fetched"},
    };
    ASSERT_EQ(lines.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_FLOAT_EQ(lines[i].x, want[i].x) << i;
        EXPECT_FLOAT_EQ(lines[i].y, want[i].y) << i;
        EXPECT_EQ(lines[i].text, want[i].text) << i;
    }
    // The files for this group do not exist. Cancelling lets TearDown's pump end the requests
    // without trying to load them.
    Manager().CancelGroupRequests(G_WHOLE, true);
}

}  // namespace

}  // namespace TextureGroups_test
