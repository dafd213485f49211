/*
 * Gives each front-end test a started game whose save area lies in its own temporary folder,
 * deleted in TearDown. SetUp redirects XDG_DATA_HOME before loading the game, and the file helpers
 * work from the save root read back afterwards.
 */
#include "gamecode/front_end/FrontEndFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness/GameCode.h"
#include "platform/Files.h"
#include "twl/TwlHelpers.h"
#include "world/Instance_Lists.h"

namespace frontend {

void RunOn(int id, const std::function<void()>& body) {
    // A failed assertion returns only from RunOn; the caller carries on, so Method then gives back
    // a default Value.
    ASSERT_TRUE(GameCode_RunOn(id, body)) << "no instance " << id;
}

void FrontEndTest::SetUp() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/frontend_test_XXXXXX";
    // mkdtemp overwrites the XXXXXX in place, so pattern then holds the real folder name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_tempRoot = pattern;
    setenv("XDG_DATA_HOME", m_tempRoot.c_str(), 1);
    File_ResetSaveArea();
    ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error();
    ASSERT_TRUE(game.Start(zandorin::room::r_spare)) << game.Error();
    m_saveRoot = File_GetSavePrePend();
    // rfind from position 0 is a prefix test.
    ASSERT_EQ(m_saveRoot.rfind(m_tempRoot, 0), 0u) << m_saveRoot;
}

void FrontEndTest::TearDown() {
    std::error_code ec;
    // Empty if mkdtemp failed; TearDown still runs then.
    if (!m_tempRoot.empty()) std::filesystem::remove_all(m_tempRoot, ec);
}

int FrontEndTest::Make(int object) {
    const int id = game.CreateInstance(object, 0, 0);
    EXPECT_GE(id, 0) << game.Error();
    return id;
}

std::string FrontEndTest::SavePath(const std::string& name) const { return m_saveRoot + name; }

bool FrontEndTest::SaveFileExists(const std::string& name) const {
    return std::filesystem::exists(SavePath(name));
}

std::string FrontEndTest::ReadSaveFile(const std::string& name) const {
    // A missing file reads as an empty string, so use SaveFileExists to tell them apart.
    std::ifstream in(SavePath(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void FrontEndTest::WriteSaveFile(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(m_saveRoot);
    std::ofstream out(SavePath(name), std::ios::binary);
    out << text;
}

}  // namespace frontend
