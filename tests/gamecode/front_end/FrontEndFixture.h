// The front end's controllers on the harness: the game's own data file and
// compiled code, started in the spare room (r_spare, empty) with a save area
// of its own in a fresh temporary folder, so a settings file written by one
// test is never seen by another. The controllers are made by the test
// (Make), and their methods are called with the instance as self (On).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "GameNames.h"
#include "harness/GameHarness.h"

namespace frontend {

// Runs body as a compiled function of the instance would (self and other the
// instance), so calls like me[up](0) act on it.
void RunOn(int id, const std::function<void()>& body);

class FrontEndTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An instance of the object in the spare room (its Create has run).
    int Make(int object);
    // The value a method of the instance returns, called with the arguments.
    template <class... A>
    twl::Value Method(int id, const twl::Variable& method, const A&... args) {
        twl::Value result;
        RunOn(id, [&] { result = twl::me[method](args...); });
        return result;
    }
    bool Truth(const twl::Value& v) const { return static_cast<bool>(v); }
    // The save area's folder (trailing "/") and a file's full path in it.
    std::string SaveFolder() const { return m_saveRoot; }
    std::string SavePath(const std::string& name) const;
    bool SaveFileExists(const std::string& name) const;
    std::string ReadSaveFile(const std::string& name) const;
    void WriteSaveFile(const std::string& name, const std::string& text) const;

    GameHarness game;

private:
    std::string m_tempRoot;
    std::string m_saveRoot;
};

}  // namespace frontend
