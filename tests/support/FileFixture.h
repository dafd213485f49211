// A test of the file and buffer builtins: a temporary root holding the game
// folder and, through XDG_DATA_HOME, the save area; the "file", "buffer" and
// "ds_" families registered; raised errors suppressed (the calls report
// them); every buffer, grid and open file gone afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/ErrorReport.h"
#include "data/Buffer.h"
#include "data/DsTable.h"
#include "data/Function_DS.h"
#include "functions/Function/Function_File.h"
#include "platform/Files.h"
#include "script/Code_Function.h"
#include "support/BuiltinCalls.h"

// Gives each test its own directory tree and points the process-wide file settings at it. SetUp
// makes the game folder before naming it to the runtime, and TearDown shuts the files down before
// deleting the tree. Tests call builtins through BuiltinCalls and use ReadAll and WriteAll to
// reach the disk without them.
class FileTest : public ::testing::Test, protected BuiltinCalls {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zfiletest_XXXXXX";
        // mkdtemp replaces the X's in place, so the template has to be a writable array.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        game = root + "/game/";
        save = root + "/data/MyGame/";
        std::filesystem::create_directories(game);
        // The 1 overwrites a value already in the environment, including the one an earlier test
        // left.
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        File_SetRoaming(false);
        File_ResetSaveArea();
        File_SetGameName("MyGame");
        File_SetGameFolder(game.c_str());
        File_SetSandboxOff(false);
        Function_FreeAll();
        InitDSFunctions();
        InitFileFunctions();
        InitBufferFunctions();
        Error_SetSuppressed(true);
    }
    void TearDown() override {
        File_ShutdownFiles();
        Buffer_DeleteAll();
        DS_FreeAll();
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        File_SetGameFolder(nullptr);
        File_ResetSaveArea();
        std::filesystem::remove_all(root);
    }
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void WriteAll(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the next call reads it.
        std::ofstream(path, std::ios::binary) << text;
    }
    // The marker keeps a result that is no string apart from an empty one.
    static std::string Text(const RValue& v) {
        return v.Kind() == VALUE_STRING && v.str && v.str->text ? std::string(v.str->text, v.str->Length()) : "<none>";
    }
    // Kinds other than the two integers are read through real, so check the kind first when it
    // matters.
    static double N(const RValue& v) {
        switch (v.Kind()) {
            case VALUE_INT32: return v.i32;
            case VALUE_INT64: return static_cast<double>(v.i64);
            default: return v.real;
        }
    }

    std::string root, game, save;
};
