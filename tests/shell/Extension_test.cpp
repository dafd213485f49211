// Extension packages and native libraries: the EXTN chunk's records and
// option values, library binding (name forms, reuse, refusals, the save area
// never loading, load diagnoses), calls of every call form, the binding pass
// with its initialisers, the per-game initialisation functions, and the
// runner-interface table's adapters. The libraries are built by CMake
// (tests/shell/extensions) and copied into a temporary game folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/ErrorReport.h"
#include "data/DsMap.h"
#include "data/buffer/Buffer_Table.h"
#include "functions/Function/Function_Runtime.h"
#include "platform/Files.h"
#include "platform/Library.h"
#include "script/Code_Function.h"
#include "shell/CommandLine.h"
#include "shell/GameData.h"
#include "shell/extensions/Extension_Call.h"
#include "shell/extensions/Extension_Interface.h"
#include "shell/extensions/Extension_Main.h"
#include "shell/extensions/Support_DLLM.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/GameFile.h"
#include "support/Values.h"

namespace Extension_test {

namespace fs = std::filesystem;
using testvalues::Num;
using testvalues::Str;

namespace {

// The EXTN payload's offset and length in a built file.
bool FindChunk(const std::vector<uint8_t>& bytes, const char* tag, size_t* offset, size_t* length) {
    // The walk skips the file's first 8 bytes. After them each chunk is a four-byte tag, a 32-bit
    // payload length and the payload, so at stands on a tag at the top of every round.
    size_t at = 8;
    while (at + 8 <= bytes.size()) {
        uint32_t n = 0;
        // The length is copied out rather than read through a cast pointer, because a chunk may
        // start at an address that is not aligned for a 32-bit read.
        std::memcpy(&n, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], tag, 4) == 0) {
            *offset = at + 8;
            *length = n;
            // The offset handed back is that of the payload, not the tag, so the chunk's own
            // length word lies at offset - 4. The broken-chunk test relies on this when it patches
            // the length.
            return true;
        }
        at += 8 + n;
    }
    // Without a match the two outputs are left as the caller set them, so callers start them at 0.
    return false;
}

// Builds a game file with only the given packages added and loads its EXTN chunk straight from
// memory. The bytes go into the caller's vector, so they outlive this call. The result is the
// loader's own answer, which lets a test expect failure as well as success.
bool LoadExtensions(const std::vector<twdata::ExtensionPackage>& packages, std::vector<uint8_t>* keep) {
    twdata::Writer w;
    twdata::AddExtensions(w, packages);
    *keep = BuildGameFile(w);
    size_t offset = 0, length = 0;
    // This is EXPECT and not ASSERT because a fatal check needs a function returning void. If the
    // chunk is missing, the load still runs with offset and length 0.
    EXPECT_TRUE(FindChunk(*keep, "EXTN", &offset, &length));
    return Extension_LoadChunk(keep->data(), keep->size(), offset, length);
}

// Gives each test its own temporary game folder and save area, with the test libraries copied in
// under short names. The bindings, packages, ids, registered functions, consoles and "-ext" switch
// are process-wide, so SetUp and TearDown both put them back. A test usually defines a function,
// calls it through CallBinding or a builtin, and reads the console text or the library's own
// records.
class ExtensionTest : public ::testing::Test, protected BuiltinCalls {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side out of each other's folder. The
        // folder is removed first, as an aborted run with the same id may have left files in it.
        root_ = fs::temp_directory_path() / ("tw_ext_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "game");
        fs::create_directories(root_ / "xdg");
        // By the XDG convention this variable names the base folder for user data. Pointing it
        // into the temporary folder, before the save path is asked for below, keeps the test out
        // of the real user's data.
        setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
        File_ResetSaveArea();
        File_SetGameName("ExtTest");
        // The game folder is passed with a trailing slash, while Game() joins its paths itself.
        // Both must give the same text, since tests compare a binding's libraryPath with Game().
        File_SetGameFolder((root_ / "game").string().append("/").c_str());
        fs::create_directories(File_GetSavePrePend());
        Copy("twext_plain.so", "twext.so");
        Copy("twext_cpp.so", "twcpp.so");
        DLL_Reset();
        Extension_Clear();
        Extension_ResetIds();
        // Some tests finish with this switch still on, so it is cleared both here and in TearDown.
        g_CommandLine.extCallsOff = false;
        Function_FreeAll();
        Misc_RegisterDebugFunctions();
        Misc_RegisterRuntimeFunctions();
        Error_SetSuppressed(true);
        // The consoles are plain global pointers. The old ones are kept for TearDown, and the
        // captures let tests tell apart what went to the debug console and what went to the normal
        // one.
        savedDebug_ = DebugConsole;
        savedNormal_ = NormalConsole;
        DebugConsole = &debug_;
        NormalConsole = &output_;
    }
    void TearDown() override {
        // The consoles go back first, because the captures are members of this fixture and the
        // globals must not point at them once it is destroyed. Output from the resets below then
        // reaches the real consoles.
        DebugConsole = savedDebug_;
        NormalConsole = savedNormal_;
        g_CommandLine.extCallsOff = false;
        DLL_Reset();
        Extension_Clear();
        Extension_ResetIds();
        // After a binding pass Function_Find also answers for extension functions. Dropping the
        // finder keeps lookups in later tests of this process away from packages that have been
        // cleared.
        Function_SetExtensionFinder(nullptr);
        Error_SetSuppressed(false);
        File_SetGameFolder("");
        File_ResetSaveArea();
        fs::remove_all(root_);
    }
    // An empty folder argument means the game folder. Overwriting is allowed, so a test may copy a
    // library over a name that is already there.
    void Copy(const char* built, const std::string& as, const fs::path& folder = {}) {
        fs::copy_file(fs::path(TW_TEST_EXT_DIR) / built, (folder.empty() ? root_ / "game" : folder) / as,
                      fs::copy_options::overwrite_existing);
    }
    std::string Game(const std::string& name) const { return (root_ / "game" / name).string(); }

    // A function of the plain library, looked up in its loaded copy.
    template <class F>
    F Plain(const char* name) {
        void* module = Library_Open(Game("twext.so").c_str(), nullptr);
        EXPECT_NE(module, nullptr);
        F f = reinterpret_cast<F>(Library_Symbol(module, name));
        Library_Close(module);  // the binding keeps its own reference
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // The arguments are taken by value because DLL_Call wants a pointer to RValues it could write
    // to, and a test's own list must not change. Self and other are null, as the bound functions
    // here need no instance.
    RValue CallBinding(int index, std::vector<RValue> args) {
        RValue result;
        DLL_Call(nullptr, nullptr, index, static_cast<int>(args.size()), args.data(), &result);
        return result;
    }

    fs::path root_;
    CaptureConsole debug_, output_;
    // These two are borrowed: the fixture restores the pointers but does not own the consoles.
    tagIConsole* savedDebug_ = nullptr;
    tagIConsole* savedNormal_ = nullptr;
};

// ---- records ----

TEST_F(ExtensionTest, ReadsPackagesFilesFunctionsAndOptionsWithEmptySlotsKeepingIndices) {
    twdata::ExtensionPackage alpha{.internalName = "alpha_int", .name = "Alpha", .version = "1.0"};
    twdata::ExtensionFunction wide{.name = "wide", .id = 7, .callKind = 2, .returnType = 1, .externalName = "wide_x"};
    // There are twenty kinds, more than the 16 parameters a binding accepts, and only index 15
    // differs. Reading index 15 as 1 and index 16 as 2 shows that a record keeps its kinds past 16
    // without a shift.
    for (uint32_t i = 0; i < 20; ++i) wide.argTypes.push_back(i == 15 ? 1 : 2);
    alpha.files = {{.fileName = "a.so", .finalName = "a_fin", .initName = "a_init", .kind = 1, .functions = {wide}},
                   {.empty = true}};
    // Kind 0 is read as a bool, 1 as a real and 2 as text, while 7 is a kind the reader does not
    // know. The empty slot and the repeated "label" show how gaps and duplicates are counted and
    // looked up.
    alpha.options = {{.name = "flagTrue", .value = "True", .kind = 0},   {.name = "flagLower", .value = "true", .kind = 0},
                     {.name = "flagUpper", .value = "TRUE", .kind = 0},  {.name = "ratio", .value = "0.1", .kind = 1},
                     {.name = "label", .value = "hello", .kind = 2},     {.empty = true},
                     {.name = "strange", .value = "x", .kind = 7},       {.name = "label", .value = "second", .kind = 2}};
    twdata::ExtensionPackage second{.name = "Alpha", .version = "2.0"};
    twdata::ExtensionPackage beta{.name = "Beta", .version = "0.3"};
    std::vector<uint8_t> file;
    ASSERT_TRUE(LoadExtensions({alpha, {.empty = true}, second, beta}, &file)) << GameData_GetLoadError();

    // The empty slot counts, so the indices are Alpha 0, nothing 1, the second Alpha 2 and Beta 3.
    // Code walking the packages must expect a null at any index.
    ASSERT_EQ(Extension_GetPackageCount(), 4);
    EXPECT_EQ(Extension_GetPackage(1), nullptr);
    EXPECT_EQ(Extension_Find("Alpha"), 0);  // the first of two
    EXPECT_EQ(Extension_Find("Beta"), 3);
    EXPECT_EQ(Extension_Find("alpha_int"), -1);  // the internal name is not the name
    const CExtensionPackage* p = Extension_GetPackage(0);
    EXPECT_EQ(p->internalName, "alpha_int");
    ASSERT_EQ(p->files.size(), 2u);
    EXPECT_EQ(p->files[0]->initName, "a_init");
    EXPECT_EQ(p->files[0]->finalName, "a_fin");
    EXPECT_EQ(p->files[1]->fileName, "");  // a default record in the skipped slot
    const CExtensionFunction* f = p->FindFunction("wide");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->argCount, 20);
    EXPECT_EQ(f->GetArgType(15), 1);
    EXPECT_EQ(f->GetArgType(16), 2);
    EXPECT_EQ(f->externalName, "wide_x");
    // This lookup gives the id as it stands in the record. Function_Find, in the binding test
    // further down, gives the same kind of id with 500000 added.
    EXPECT_EQ(Extension_FindFunctionId("wide"), 7);
    EXPECT_EQ(Extension_FindFunctionId("nothing"), -1);

    RValue v;
    Extension_GetOptionValue(0, "flagTrue", &v);
    EXPECT_EQ(v.Kind(), VALUE_BOOL);
    EXPECT_EQ(v.real, 1.0);
    // Only the exact spelling "True" counts as true. Other spellings give false, not an error.
    for (const char* name : {"flagLower", "flagUpper"}) {
        Extension_GetOptionValue(0, name, &v);
        EXPECT_EQ(v.real, 0.0) << name;
    }
    Extension_GetOptionValue(0, "ratio", &v);
    // A real option passes through single precision. The text 0.1 becomes the nearest float, about
    // 0.10000000149, and keeps that error when widened to double, so it must not equal the double
    // 0.1.
    EXPECT_EQ(v.real, static_cast<double>(0.1f));
    EXPECT_NE(v.real, 0.1);
    Extension_GetOptionValue(0, "label", &v);
    EXPECT_STREQ(v.AsString(), "hello");
    // An option of unknown kind and a package index outside the table both give undefined, so the
    // value from the call before does not linger in v.
    Extension_GetOptionValue(0, "strange", &v);
    EXPECT_EQ(v.Kind(), VALUE_UNDEFINED);
    Extension_GetOptionValue(9, "label", &v);
    EXPECT_EQ(v.Kind(), VALUE_UNDEFINED);

    Extension_GetOptionCount(0, &v);
    // All eight slots count, including the empty one and the second "label".
    EXPECT_EQ(v.real, 8.0);
    Extension_GetOptionNames(3, &v);
    EXPECT_EQ(Extension_ArrayLength(&v), 0);
    Extension_GetOptions(0, &v);
    ASSERT_EQ(v.Kind(), VALUE_STRUCT);
    RValue* label = ZVObjectBase::FindSlotByName(v.obj, "label");
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label->AsString(), "hello");  // the first of two options of that name

    // The builtins answer from the table.
    EXPECT_EQ(Call("extension_exists", {Str("Beta")}).real, 1.0);
    EXPECT_EQ(Call("extension_exists", {Str("Gamma")}).real, 0.0);
    EXPECT_STREQ(Call("extension_get_version", {Str("Alpha")}).AsString(), "1.0");
    EXPECT_EQ(Call("extension_get_version", {Str("Gamma")}).Kind(), VALUE_UNDEFINED);
    EXPECT_STREQ(Call("extension_get_option_value", {Str("Alpha"), Str("label")}).AsString(), "hello");
}

TEST_F(ExtensionTest, ABrokenChunkFailsTheLoadWithItsMessage) {
    struct Case {
        const char* what;
        std::vector<uint32_t> words;  // the payload; 0xC0FFEE stands for "the chunk's own offset + n"
    };
    // Words from this value up are positions: self + 8 is written as the file offset of payload
    // byte 8, which is the third word. Smaller words are written unchanged, so a raw value must
    // stay below 0x80000000, as 0x7FFFFF00 does.
    const uint32_t self = 0x80000000u;  // + position inside the payload
    // Each case is sound up to the field it tests, so the loader gets that far. In the fifth, self
    // + 32 is the ninth word, making 0x4000000 the file count: at four bytes an entry that is
    // 0x10000000 bytes in a 36-byte payload. In the last, both lists are valid and empty, leaving
    // the text offset as the one bad field.
    const std::vector<Case> cases = {
        {"count past the chunk", {0x10000000u}},
        {"package outside the chunk", {1, 0x7FFFFF00u}},
        {"package record cut short", {1, self + 8, 0}},
        {"file list offset 0", {1, self + 8, 0, 0, 0, 0, 0, self + 32}},
        {"file count past the chunk", {1, self + 8, 0, 0, 0, 0, self + 32, self + 32, 0x4000000u}},
        {"text outside the file", {1, self + 8, 0x7FFFFFF0u, 0, 0, 0, self + 32, self + 36, 0, 0}},
    };
    for (const Case& c : cases) {
        twdata::Writer w;
        w.AddRawChunk("EXTN");
        std::vector<uint8_t> bytes = BuildGameFile(w);
        // Rewrite the (empty) chunk with the case's words.
        size_t offset = 0, length = 0;
        ASSERT_TRUE(FindChunk(bytes, "EXTN", &offset, &length));
        // Cutting at the payload drops whatever followed the chunk header. The words appended next
        // are therefore the whole payload, and the file ends with them.
        bytes.resize(offset);
        for (uint32_t word : c.words) {
            const uint32_t v = word >= self ? static_cast<uint32_t>(offset) + (word - self) : word;
            // The bytes are written lowest first, which is the file's order whatever machine runs
            // the test.
            for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
        }
        const uint32_t n = static_cast<uint32_t>(c.words.size() * 4);
        // The length word sits just before the payload. It still says 0 from the empty chunk, so
        // it is brought into line with the n that the loader is given.
        std::memcpy(&bytes[offset - 4], &n, 4);
        // Clearing the message first makes sure that the text checked below comes from this case
        // and not from the one before.
        GameData_ClearLoadError();
        EXPECT_FALSE(Extension_LoadChunk(bytes.data(), bytes.size(), offset, n)) << c.what;
        EXPECT_EQ(std::string(GameData_GetLoadError()).rfind("EXTN", 0), 0u) << c.what << ": " << GameData_GetLoadError();
        // A failed load must leave no packages behind, not even those read before the bad field.
        EXPECT_EQ(Extension_GetPackageCount(), 0) << c.what;
    }
    GameData_ClearLoadError();
}

// ---- binding ----

TEST_F(ExtensionTest, DefinitionsReuseBindingsAndLibrariesAndCheckTheirArguments) {
    // Kind 0 is a real and 1 a text, and the last argument asks for a text result when it is 1.
    // The temporary vector dies at the end of the statement, so the binding needs its own copy of
    // the kinds, which is read back further down.
    const int add = DLL_Define("twext.so", "ext_add", 0, 2, std::vector<int>{0, 0}.data(), 0);
    ASSERT_GE(add, 0) << output_.text;
    const int join = DLL_Define("twext.so", "ext_join", 0, 2, std::vector<int>{1, 1}.data(), 1);
    ASSERT_GE(join, 0);
    EXPECT_NE(add, join);
    EXPECT_EQ(DLL_GetFunction(add)->module, DLL_GetFunction(join)->module);  // loaded once
    EXPECT_EQ(DLL_GetFunction(add)->libraryPath, Game("twext.so"));
    EXPECT_EQ(DLL_GetFunction(add)->decoration, 0);
    // The same pair again: the same index with the new kinds.
    EXPECT_EQ(DLL_Define("twext.so", "ext_add", 0, 2, std::vector<int>{1, 0}.data(), 1), add);
    // Defining a known pair changes the binding in place. Whoever still holds the first index now
    // calls with the new kinds and the new result type.
    EXPECT_EQ(DLL_GetFunction(add)->argKinds[0], 1);
    EXPECT_EQ(DLL_GetFunction(add)->textResult, 1);

    const std::vector<int> reals(17, 0);
    EXPECT_GE(DLL_Define("twext.so", "ext_sum5", 0, 5, reals.data(), 0), 0);
    EXPECT_GE(DLL_Define("twext.so", "ext_sum16", 0, 16, reals.data(), 0), 0);
    EXPECT_EQ(DLL_Define("twext.so", "ext_sum16", 0, 17, reals.data(), 0), -1);
    // A refused signature is reported on the debug console. Failures to load a library or find a
    // symbol go to the normal console, which is why the checks here read different captures.
    EXPECT_NE(debug_.text.find("ERROR :: DLL_Define :: function ext_sum16 has too many parameters (limit 16) - has 17\n"),
              std::string::npos);
    // Up to four parameters may mix reals and texts freely, but from five on they must all be
    // reals. A single text at index 2 is enough for a refusal, even though the same pair is
    // already bound.
    EXPECT_EQ(DLL_Define("twext.so", "ext_sum5", 0, 5, std::vector<int>{0, 0, 1, 0, 0}.data(), 0), -1);
    EXPECT_NE(debug_.text.find("ERROR :: DLL_Define :: function ext_sum5 has more than 4 parameters and they are not "
                               "all numbers\n"),
              std::string::npos);

    // A missing symbol adds no binding and says which types were asked for.
    const int before = DLL_GetFunctionCount();
    EXPECT_EQ(DLL_Define("twext.so", "no_such", 0, 2, std::vector<int>{0, 1}.data(), 0), -1);
    EXPECT_EQ(DLL_GetFunctionCount(), before);
    EXPECT_NE(output_.text.find("Could not find function \"no_such\" in \"" + Game("twext.so") +
                                "\" with argument types [0, 1].\n"),
              std::string::npos);
    // external_define reports -1 as its own error.
    Call("external_define", {Str("twext.so"), Str("no_such"), Num(0), Num(0), Num(0)});
    EXPECT_EQ(RaisedError(), "Error defining an external function.");
    // The builtin takes the argument count as its fifth value, with one kind for each argument
    // after it. As this pair is already bound, the answer is the existing index.
    EXPECT_EQ(Call("external_define", {Str("twext.so"), Str("ext_add"), Num(0), Num(0), Num(2), Num(0), Num(0)}).real,
              add);
}

TEST_F(ExtensionTest, RegisterCallbacksIsCalledWithTheFourServicesOnEveryDefinition) {
    const auto registered = Plain<int (*)()>("ext_registered");
    const auto service = Plain<void* (*)(int)>("ext_service");
    ASSERT_GE(DLL_Define("twext.so", "ext_RegisterCallbacks", 0, 0, nullptr, 0), 0);
    EXPECT_EQ(registered(), 1);
    // The pair is already bound, yet the library must be called again, so its counter goes from 1
    // to 2. A shortcut that returned the known index early would break this.
    ASSERT_GE(DLL_Define("twext.so", "ext_RegisterCallbacks", 0, 0, nullptr, 0), 0);
    EXPECT_EQ(registered(), 2);
    ZVRunnerInterface table;
    Extension_FillRunnerInterface(&table);
    const int entries[] = {45, 47, 48, 49};
    // The services arrive in this fixed order: service 0 is table entry 45, service 1 is entry 47,
    // and so on. They must be the very same adapters as the table's, not copies.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(service(i), table.entries[entries[i]]) << i;
}

TEST_F(ExtensionTest, NameFormsOfMissingLibraries) {
    Copy("twext_plain.so", "other_x64.so");
    Copy("twext_plain.so", "libthird_arm64.so");
    struct Case {
        const char* name;
        bool loads;
    };
    // Each ".dll" name loads through a differently named file: twext.so, other_x64.so and
    // libthird_arm64.so. A name without an extension gets no such substitution, so "twext" fails
    // although twext.so is there.
    const Case cases[] = {{"twext.dll", true}, {"other.dll", true}, {"third.dll", true}, {"twext", false},
                          {"missing.dll", false}};
    for (const Case& c : cases) EXPECT_EQ(DLL_Define(c.name, "ext_add", 0, 0, nullptr, 0) >= 0, c.loads) << c.name;
    EXPECT_NE(output_.text.find("LoadLibraryW(\"twext\") for function \"ext_add\" failed with error code"),
              std::string::npos);
}

TEST_F(ExtensionTest, NativeCodeIsNeverLoadedFromTheSaveArea) {
    const fs::path save = File_GetSavePrePend();
    // The second copy carries a suffix that the name search tries. Without it, the ".dll" case
    // below could fail for want of a file and prove nothing about the folder.
    Copy("twext_plain.so", "planted.so", save);
    Copy("twext_plain.so", "planted_x64.so", save);
    EXPECT_EQ(DLL_Define("planted.so", "ext_add", 0, 0, nullptr, 0), -1);
    EXPECT_EQ(DLL_Define((save / "planted.so").c_str(), "ext_add", 0, 0, nullptr, 0), -1);
    EXPECT_EQ(DLL_Define((save / "planted.dll").c_str(), "ext_add", 0, 0, nullptr, 0), -1);
    // Initialising from a list is another way to load a library, so it has to make the same
    // refusal.
    EXPECT_EQ(DLL_InitFromList("planted.so", "ext_count_init", ""), -1);
    // The same file in the game folder loads.
    Copy("twext_plain.so", "planted.so");
    // The bytes are the same as in the save area, so this success shows that the refusals above
    // came from the location and not from the library.
    EXPECT_GE(DLL_Define("planted.so", "ext_add", 0, 0, nullptr, 0), 0);
}

TEST_F(ExtensionTest, ALibraryThatFailsToLoadIsDiagnosedFromItsFirstBytes) {
    auto write = [&](const char* name, const std::string& bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // file is complete by the time its path is returned for inspection.
        std::ofstream(Game(name), std::ios::binary) << bytes;
        return Game(name);
    };
    // A file of 64 bytes is reported as too small, so the headers here are 80 bytes long in order
    // to reach the signature and machine checks.
    std::string elf32(80, '\0');
    // The literal is split because E is a hex digit: written in one piece, the escape would run on
    // as \x7fE and swallow the first letter.
    elf32.replace(0, 4, "\x7f" "ELF");
    elf32[4] = 1;   // 32-bit
    elf32[5] = 1;   // little-endian
    elf32[18] = 3;  // EM_386
    std::string riscv = elf32;
    // 243 does not fit a signed char, hence the cast. The inspection must read the byte back as
    // unsigned and report 243, not a negative number.
    riscv[18] = static_cast<char>(243);
    std::string odd = elf32;
    odd[18] = 99;
    fs::create_directories(root_ / "game" / "folder.dll");
    // The machine is asked for at run time, so the expected texts do not tie the test to one
    // processor.
    const std::string own = std::to_string(Library_OwnMachine()) + " (" + DLL_MachineName(Library_OwnMachine()) + ").";
    struct Case {
        std::string path;
        std::string text;
    };
    // Signatures are shown as little-endian words: the text's first bytes 68 65 6c 6c, "hell",
    // read as 0x6c6c6568. A machine type the diagnosis is sure about gives a plain mismatch, while
    // 243 and 99 give only a possible one.
    const std::vector<Case> cases = {
        {Game("absent.dll"), "File doesn't exist."},
        {Game("folder.dll"), "Path points to a directory, not a file."},
        {write("empty.dll", ""), "The file is empty."},
        {write("tiny.dll", std::string(64, 'x')), "The file is too small to be a valid DLL."},
        {write("text.dll", "hello, this is not a library at all; it is a text file of some length."),
         "The file is not a valid DLL (expected a 0x464c457f signature, got 0x6c6c6568)."},
        {write("x86.dll", elf32), "Machine type mismatch - DLL is type 3 (x86/I386), game is type " + own},
        {write("riscv.dll", riscv), "Possible machine type mismatch - DLL is type 243 (RISCV), game is type " + own},
        {write("odd.dll", odd), "Possible machine type mismatch - DLL is type 99 (Unknown), game is type " + own},
        {Game("twext.so"), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DLL_Inspect(c.path.c_str()), c.text) << c.path;
    EXPECT_EQ(DLL_Define("text.dll", "f", 0, 0, nullptr, 0), -1);
    EXPECT_NE(output_.text.find("LoadLibraryW(\"" + Game("text.dll") +
                                "\") for function \"f\" failed with error code"),
              std::string::npos);
    EXPECT_NE(output_.text.find("). The file is not a valid DLL (expected a 0x464c457f signature, got 0x6c6c6568).\n"),
              std::string::npos)
        << output_.text;
}

// ---- calls ----

TEST_F(ExtensionTest, ArgumentsArriveAsTextOrRealInTheirDeclaredPositions) {
    const auto last = Plain<const char* (*)()>("ext_last_text");
    const int join = DLL_Define("twext.so", "ext_join", 0, 2, std::vector<int>{1, 1}.data(), 1);
    // A number in a text slot is not converted. The library receives a null pointer, which it
    // records as "(null)".
    RValue r = CallBinding(join, {Str("abc"), Num(5)});
    EXPECT_STREQ(r.AsString(), "abc|(null)");
    const int mixed = DLL_Define("twext.so", "ext_text_real_text", 0, 3, std::vector<int>{1, 0, 1}.data(), 0);
    r = CallBinding(mixed, {Num(3), testvalues::I32(7), Str("x")});
    // The 32-bit integer in the real slot is converted to a double, while the number in the first
    // text slot again becomes null.
    EXPECT_EQ(r.real, 7.0);
    EXPECT_STREQ(last(), "(null)|7|x");
    r = CallBinding(mixed, {Str("a"), Str("not a number"), Str("b")});
    EXPECT_EQ(r.real, 0.0);  // a string in a real slot passes 0
    const int none = DLL_Define("twext.so", "ext_null_text", 0, 0, nullptr, 1);
    r = CallBinding(none, {});
    EXPECT_EQ(r.Kind(), VALUE_STRING);
    EXPECT_STREQ(r.AsString(), "");

    const std::vector<int> reals(16, 0);
    const int sum5 = DLL_Define("twext.so", "ext_sum5", 0, 5, reals.data(), 0);
    // The function weights each argument by its position: 1*1 + 2*2 + 3*3 + 4*4 + 5*5 = 55. A
    // plain sum would be 15 in any order and would hide swapped arguments.
    EXPECT_EQ(CallBinding(sum5, {Num(1), Num(2), Num(3), Num(4), Num(5)}).real, 55.0);
    const int text5 = DLL_Define("twext.so", "ext_text5", 0, 5, reals.data(), 1);
    EXPECT_STREQ(CallBinding(text5, {Num(1), Num(2.5), Num(3), Num(4), Num(-5)}).AsString(), "1,2.5,3,4,-5");
    const int sum16 = DLL_Define("twext.so", "ext_sum16", 0, 16, reals.data(), 0);
    std::vector<RValue> args;
    double expected = 0;
    // The weights work as in ext_sum5, with terms 0.5, 3, 7.5 and so on, up to a total of 1428.
    // All of them are exact in a double, so comparing for equality is sound.
    for (int i = 0; i < 16; ++i) {
        args.push_back(Num(i + 0.5));
        expected += (i + 1) * (i + 0.5);
    }
    EXPECT_EQ(CallBinding(sum16, args).real, expected);
}

TEST_F(ExtensionTest, EveryMixedCallFormPassesEachArgumentInItsPosition) {
    const auto last = Plain<const char* (*)()>("mix_last");
    int forms = 0;
    for (int n = 0; n <= 4; ++n) {
        // Bit i of mask makes argument i a text, so each mix of n arguments is visited once. With
        // n = 0 the single mask 0 still tests the call without arguments.
        for (unsigned mask = 0; mask < (1u << n); ++mask) {
            for (int textResult = 0; textResult < 2; ++textResult) {
                std::string code = textResult ? "2" : "1";
                std::vector<int> kinds;
                std::vector<RValue> args;
                std::string record;
                for (int i = 0; i < n; ++i) {
                    const bool text = ((mask >> i) & 1u) != 0;
                    // Digits go in at the front, so the code lists the arguments last to first and
                    // ends with the result's digit. A text then a real with a real result grows
                    // from "1" to "21" to "121", giving the symbol mix_121.
                    code.insert(0, text ? "2" : "1");
                    kinds.push_back(text ? 1 : 0);
                    char value[32];
                    if (text) {
                        std::snprintf(value, sizeof value, "t%d_%u", i, mask);
                        args.push_back(Str(value));
                    } else {
                        // The values differ by position and mask: with mask 1, argument 1 is 2.5 +
                        // 1 = 3.5. They are multiples of 0.25 below 20, so %g prints them in full
                        // and the text can be compared exactly.
                        std::snprintf(value, sizeof value, "%g", 1.25 * (i + 1) + mask);
                        args.push_back(Num(1.25 * (i + 1) + mask));
                    }
                    record += (i ? "," : "") + std::string(value);
                }
                const std::string symbol = "mix_" + code;
                const int index = DLL_Define("twext.so", symbol.c_str(), 0, n, kinds.data(), textResult);
                ASSERT_GE(index, 0) << symbol;
                const RValue r = CallBinding(index, args);
                const std::string expected = code + ":" + record;
                EXPECT_EQ(std::string(last()), expected) << symbol;
                // A text result repeats the library's record. A real result is the code read as a
                // number plus a half, so mix_121 returns 121.5, and a call through the wrong form
                // shows up as another value.
                if (textResult)
                    EXPECT_EQ(std::string(r.AsString()), expected) << symbol;
                else
                    EXPECT_EQ(r.real, std::stod(code) + 0.5) << symbol;
                ++forms;
            }
        }
    }
    // Both result types over 1 + 2 + 4 + 8 + 16 mixes make 62, which guards against a loop that
    // silently skips forms.
    EXPECT_EQ(forms, 62);
}

TEST_F(ExtensionTest, CallsThatMustNotReachTheLibraryReturnZero) {
    const auto calls = Plain<int (*)()>("ext_call_count");
    const int add = DLL_Define("twext.so", "ext_add", 0, 2, std::vector<int>{0, 0}.data(), 0);
    EXPECT_EQ(CallBinding(add, {Num(2), Num(3)}).real, 5.0);
    const int made = calls();
    // The wrong count, a bad index, "-ext", and after external_free.
    EXPECT_EQ(CallBinding(add, {Num(2)}).real, 0.0);
    EXPECT_EQ(CallBinding(9999, {Num(2), Num(3)}).real, 0.0);
    EXPECT_EQ(CallBinding(-1, {}).real, 0.0);
    g_CommandLine.extCallsOff = true;
    EXPECT_EQ(CallBinding(add, {Num(2), Num(3)}).real, 0.0);
    g_CommandLine.extCallsOff = false;
    // A returned 0 alone could also come from the library. The unchanged counter shows that none
    // of the refused calls got there.
    EXPECT_EQ(calls(), made);
    EXPECT_EQ(Call("external_call", {Num(add), Num(4), Num(4)}).real, 8.0);
    // The builtin answers -1 for the index -1, whereas DLL_Call itself gives 0 for it above.
    EXPECT_EQ(Call("external_call", {Num(-1)}).real, -1.0);
    Call("external_free", {Str(Game("twext.so").c_str())});
    // Freeing a library clears the module but keeps the binding's slot, so indices handed out
    // earlier stay valid and calls through them give 0.
    EXPECT_EQ(DLL_GetFunction(add)->module, nullptr);
    EXPECT_EQ(Call("external_call", {Num(add), Num(4), Num(4)}).real, 0.0);
}

TEST_F(ExtensionTest, BuiltinSignatureFunctionsAreCalledLikeBuiltins) {
    const int index = DLL_Define("twcpp.so", "ext_builtin", 0, 0, nullptr, 0);
    ASSERT_GE(index, 0) << output_.text;
    EXPECT_EQ(DLL_GetFunction(index)->decoration, 2);
    // The count is not checked: every argument reaches the function.
    EXPECT_EQ(CallBinding(index, {Num(4), Num(1), Num(1)}).real, 34.0);
    g_CommandLine.extCallsOff = true;  // "-ext" leaves these calls alone
    // Both results fit ten times the argument count plus the first argument: 3*10 + 4 = 34 and
    // 1*10 + 2 = 12. The function therefore sees the real count, although it was defined with
    // none.
    EXPECT_EQ(CallBinding(index, {Num(2)}).real, 12.0);
}

// ---- the binding pass ----

TEST_F(ExtensionTest, TheBindingPassBindsLibraryFilesAndHandsInitialisersTheTable) {
    const auto tableSize = Plain<size_t (*)()>("ext_table_size");
    const auto entry = Plain<void* (*)(int)>("ext_table_entry");
    twdata::ExtensionPackage pk{.name = "Plain"};
    pk.files = {{.fileName = "twext.so",
                 .functions = {{.name = "ext_add", .id = 0, .externalName = "ext_add", .argTypes = {2, 2}},
                               {.name = "ext_join", .id = 3, .returnType = 1, .externalName = "ext_join",
                                .argTypes = {1, 1}},
                               {.name = "ext_gone", .id = 4, .externalName = "no_such_symbol"}}},
                {.fileName = "helpers.twl", .functions = {{.name = "helper", .id = 5, .externalName = "helper"}}},
                {.fileName = "twcpp.so"}};
    twdata::ExtensionPackage hidden{.internalName = "OsprelGames", .name = "Hidden"};
    // The file and symbol are good ones, so if id 100 stays unknown it is because the whole
    // package was passed over, not because binding failed.
    hidden.files = {{.fileName = "twext.so", .functions = {{.name = "hidden_add", .id = 100, .externalName = "ext_add"}}}};
    std::vector<uint8_t> file;
    ASSERT_TRUE(LoadExtensions({pk, hidden}, &file)) << GameData_GetLoadError();
    Extension_BindAll();

    EXPECT_EQ(Extension_GetMaxId(), 5);  // the script file's id counts, the hidden package's does not
    // The table tells its own size in bytes: 792 is 99 pointers of 8 bytes, entries 0 to 98.
    // Libraries see this number, so adding or dropping an entry changes what they are told.
    EXPECT_EQ(tableSize(), 792u);
    EXPECT_EQ(entry(31), nullptr);
    EXPECT_EQ(entry(78), entry(89));
    // This entry is the address of a data word and not of a function, so it must not be called.
    EXPECT_EQ(entry(54), &g_extensionReservedWord);
    const auto cppTableSize = [&] {
        void* module = Library_Open(Game("twcpp.so").c_str(), nullptr);
        auto f = reinterpret_cast<size_t (*)()>(Library_Symbol(module, "cpp_table_size"));
        const size_t n = f();
        Library_Close(module);
        return n;
    }();
    EXPECT_EQ(cppTableSize, 792u);  // found under its mangled name

    std::vector<RValue> args = {Num(1.5), Num(2)};
    RValue r;
    // Extension_CallById takes the public id, which is the record's id plus 500000. Extension_Call
    // below takes the bare record id, so the two must not be mixed up.
    EXPECT_TRUE(Extension_CallById(nullptr, nullptr, 500000, 2, args.data(), &r));
    EXPECT_EQ(r.real, 3.5);
    args = {Str("p"), Str("q")};
    EXPECT_TRUE(Extension_Call(nullptr, nullptr, 3, 2, args.data(), &r));
    EXPECT_STREQ(r.AsString(), "p|q");
    EXPECT_TRUE(Extension_Call(nullptr, nullptr, 4, 0, nullptr, &r));  // bound to -1: the real 0
    EXPECT_EQ(r.real, 0.0);
    // The value is filled beforehand to show that a false return leaves the caller's result alone.
    // An id whose symbol was missing is different: that call returns true and writes 0.
    RValue untouched = Str("kept");
    EXPECT_FALSE(Extension_Call(nullptr, nullptr, 5, 0, nullptr, &untouched));  // a script file's function
    EXPECT_FALSE(Extension_Call(nullptr, nullptr, 100, 0, nullptr, &untouched));
    EXPECT_FALSE(Extension_Call(nullptr, nullptr, -1, 0, nullptr, &untouched));
    EXPECT_STREQ(untouched.AsString(), "kept");
    int id = -1;
    EXPECT_TRUE(Function_Find("ext_join", &id));
    EXPECT_EQ(id, 500003);
}

TEST_F(ExtensionTest, InitialisationRunsNativeFunctionsAndFailsForMissingOnes) {
    const auto initialised = Plain<int (*)()>("ext_initialised");
    g_CommandLine.extCallsOff = true;  // "-ext": initialisers still get the table, no function runs
    twdata::ExtensionPackage pk{.name = "Plain"};
    pk.files = {{.fileName = "twext.so",
                 .finalName = "missing_final",
                 .initName = "ext_count_init",
                 .functions = {{.name = "ext_count_init", .id = 0, .externalName = "ext_count_init"}}},
                {.fileName = "other.twl", .initName = "ext_count_init"}};
    std::vector<uint8_t> file;
    ASSERT_TRUE(LoadExtensions({pk}, &file));
    Extension_BindAll();
    EXPECT_EQ(Plain<size_t (*)()>("ext_table_size")(), 792u);
    // With calls switched off, initialisation still reports success although no function ran, as
    // the counter shows.
    EXPECT_TRUE(Extension_Initialize());
    EXPECT_EQ(initialised(), 0);
    g_CommandLine.extCallsOff = false;
    // The count is taken just before the calls under test, so that an earlier error cannot stand
    // in for the one expected below.
    errorsBefore = Error_RaisedCount();
    EXPECT_TRUE(Extension_Initialize());
    EXPECT_EQ(initialised(), 2);  // both files name it; the script file's runs the native function
    EXPECT_FALSE(Extension_Finalize());
    EXPECT_EQ(RaisedError(), "Could not locate finalization function missing_final");
}

// ---- the runner-interface table ----

TEST_F(ExtensionTest, RunnerInterfaceAdaptersKeepTheirContracts) {
    ZVRunnerInterface table;
    Extension_FillRunnerInterface(&table);
    EXPECT_EQ(table.entries[31], nullptr);
    EXPECT_EQ(table.entries[78], table.entries[89]);

    char out[16] = {};
    const uint8_t three[] = {1, 2, 3};
    auto encode = reinterpret_cast<bool (*)(const void*, int32_t, char*, int32_t)>(table.entries[65]);
    // Three bytes need only four characters and a terminator, yet the adapter asks for room for 8
    // and refuses 7. The bits of 01 02 03 split into the sixes 0, 16, 8 and 3, which are the
    // letters AQID.
    EXPECT_FALSE(encode(three, 3, out, 7));
    EXPECT_TRUE(encode(three, 3, out, 8));
    EXPECT_STREQ(out, "AQID");

    const int32_t buffer = Buffer_New(16, 1, 1);
    // Both outputs start with values that an empty buffer would not give, so the null and the 0
    // below must have been written by the adapter.
    void* data = reinterpret_cast<void*>(1);
    int32_t size = -1;
    auto getContent = reinterpret_cast<bool (*)(int32_t, void**, int32_t*)>(table.entries[51]);
    EXPECT_TRUE(getContent(buffer, &data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    auto setContent = reinterpret_cast<int32_t (*)(int32_t, int32_t, const void*, int32_t, bool, bool)>(table.entries[52]);
    // The result is the position after the last byte written, 4 + 3 = 7. At offset 15 the end
    // would be 18, past the 16 bytes, so the write fails unless growing is allowed.
    EXPECT_EQ(setContent(buffer, 4, three, 3, false, false), 7);
    EXPECT_EQ(setContent(buffer, 15, three, 3, false, false), -1);  // no room and no growing
    EXPECT_EQ(setContent(buffer, 15, three, 3, true, false), 18);   // a grow buffer grows
    EXPECT_TRUE(getContent(buffer, &data, &size));
    ASSERT_EQ(size, 18);
    // The bytes 1, 2, 3 went to offsets 4 to 6, so offset 5 holds 2. They also survived the growth
    // to 18 bytes.
    EXPECT_EQ(static_cast<uint8_t*>(data)[5], 2);
    // The content is handed out in memory the caller must give back, and it goes back through the
    // table's own entry 6.
    reinterpret_cast<void (*)(void*)>(table.entries[6])(data);
    EXPECT_FALSE(getContent(9999, &data, &size));
    Buffer_Delete(buffer);

    RValue s;
    reinterpret_cast<void (*)(RValue*)>(table.entries[75])(&s);
    reinterpret_cast<void (*)(RValue*, const char*, double)>(table.entries[77])(&s, "speed", 2.5);
    reinterpret_cast<void (*)(RValue*, const char*, const char*)>(table.entries[80])(&s, "name", "zed");
    int32_t count = 0;
    auto names = reinterpret_cast<int32_t (*)(RValue*, const char**, int32_t*)>(table.entries[92]);
    // With no array and a count of 0 the call only tells how many names there are. A caller can
    // size its array from that and call again.
    EXPECT_EQ(names(&s, nullptr, &count), 2);
    EXPECT_EQ(count, 0);
    const char* got[2] = {};
    // The count works both ways: it goes in as the room in the array and comes out as the number
    // of names written.
    count = 2;
    EXPECT_EQ(names(&s, got, &count), 2);
    EXPECT_EQ(count, 2);
    auto member = reinterpret_cast<RValue* (*)(RValue*, const char*)>(table.entries[91]);
    ASSERT_NE(member(&s, "speed"), nullptr);
    EXPECT_EQ(member(&s, "speed")->real, 2.5);

    RValue number = Num(3);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(RValue*)>(table.entries[98])(&number), -1);
    std::vector<RValue> args = {Num(1)};
    errorsBefore = Error_RaisedCount();
    // The error text names the running function, so one is set for this call and cleared
    // afterwards. Index 0 is reported as argument 1.
    Function_SetRunning("my_builtin");
    EXPECT_EQ(reinterpret_cast<RValue* (*)(RValue*, int)>(table.entries[93])(args.data(), 0), nullptr);
    Function_SetRunning(nullptr);
    EXPECT_EQ(RaisedError(), "my_builtin argument 1 incorrect type (number) expecting a struct (object)");

    auto create = reinterpret_cast<int32_t (*)(int, ...)>(table.entries[47]);
    // After the count come triples of key, number and text. A null text stores the number, and any
    // other text wins over it, so "who" becomes "me" and not 0. A variadic call converts nothing
    // to the expected type, so the number must be written as a double and the null as a typed
    // pointer.
    const int32_t map = create(2, "hp", 10.0, static_cast<const char*>(nullptr), "who", 0.0, "me");
    ASSERT_GE(map, 0);
    EXPECT_TRUE(reinterpret_cast<bool (*)(int32_t, const char*, double)>(table.entries[48])(map, "mp", 4.0));
    CDS_Map* m = DsMap_Get(map);
    ASSERT_NE(m, nullptr);
    RValue key = Str("who");
    ASSERT_NE(m->Find(key), nullptr);
    EXPECT_STREQ(m->Find(key)->value.AsString(), "me");
    errorsBefore = Error_RaisedCount();
    // No list has this index, so the adapter raises an error instead of storing a dangling
    // reference in the map.
    reinterpret_cast<void (*)(int32_t, const char*, int32_t)>(table.entries[57])(map, "list", 12345);
    EXPECT_EQ(RaisedError(), "Invalid list index for value");
    reinterpret_cast<void (*)(int32_t)>(table.entries[74])(map);
    EXPECT_EQ(DsMap_Get(map), nullptr);
}

}  // namespace

}  // namespace Extension_test
