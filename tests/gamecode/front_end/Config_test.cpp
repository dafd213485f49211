// The bindings' settings file "Zandorin.cfg": defaults without it (and no
// file written), loading what it holds, saving and resetting, the file's
// form (read back by Python's configparser), and the names of keys and
// buttons the binding screens show.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gamecode/front_end/FrontEndFixture.h"

namespace frontend {
namespace Config_test {
namespace {

namespace object = zandorin::object;

const std::array<double, 16> kDefaultKeys = {87, 83, 65, 68, 74, 75, 76, 73, 38, 40, 37, 39, 97, 98, 99, 101};
const std::array<double, 8> kDefaultPads = {32771, 32769, 32774, 32772, 32771, 32769, 32774, 32772};
const char* const kKeyNames[16] = {"UP",  "DOWN",  "LEFT",  "RIGHT",  "ATTACK",  "JUMP",  "RUSH",  "THROW",
                                   "UP2", "DOWN2", "LEFT2", "RIGHT2", "ATTACK2", "JUMP2", "RUSH2", "THROW2"};
const char* const kPadNames[8] = {"ATTACK", "JUMP", "RUSH", "THROW", "ATTACK2", "JUMP2", "RUSH2", "THROW2"};
constexpr const char* kCfg = "Zandorin.cfg";

class Config : public FrontEndTest {
protected:
    int Input() { return input = Make(object::o_input); }
    double Binding(const twl::Variable& table, int i) {
        double v = -1;
        RunOn(input, [&] { v = static_cast<twl::Value>(twl::me[table][i]).AsReal(); });
        return v;
    }
    void SetBinding(const twl::Variable& table, int i, double code) {
        RunOn(input, [&] { twl::me[table][i] = code; });
    }
    std::string Text(const twl::Variable& method, double code) {
        const twl::Value v = Method(input, method, code);
        EXPECT_EQ(v.Kind(), VALUE_STRING) << code;
        return v.AsString();
    }
    // The file as Python's configparser reads it: "[SECTION] name=value"
    // per entry, values with their quotes taken off, sorted (the order in the
    // file is the ini service's own).
    std::string ParsedByPython() {
        const std::string cmd =
            "python3 -c \"import configparser,sys\n"
            "c=configparser.ConfigParser(interpolation=None)\n"
            "c.optionxform=str\n"
            "c.read(sys.argv[1], encoding='utf-8')\n"
            "for s in c.sections():\n"
            "  for k,v in c[s].items(): print('['+s+'] '+k+'='+v.strip(chr(34)))\n\" '" +
            SavePath(kCfg) + "' 2>&1";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
        std::string out;
        char buf[256];
        std::vector<std::string> lines;
        while (pipe && fgets(buf, sizeof buf, pipe.get())) lines.emplace_back(buf);
        std::sort(lines.begin(), lines.end());
        for (const std::string& l : lines) out += l;
        return out;
    }
    // The expected entries of sections, each {section, names, codes, count},
    // as ParsedByPython gives them.
    struct Section {
        const char* name;
        const char* const* entries;
        const double* codes;
        int count;
    };
    static std::string Entries(std::initializer_list<Section> sections) {
        std::vector<std::string> lines;
        for (const Section& s : sections) {
            for (int i = 0; i < s.count; ++i) {
                char value[64];
                std::snprintf(value, sizeof value, "%f", s.codes[i]);
                lines.push_back(std::string("[") + s.name + "] " + s.entries[i] + "=" + value + "\n");
            }
        }
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const std::string& l : lines) out += l;
        return out;
    }
    int input = -1;
};

TEST_F(Config, WithoutAFileEveryBindingIsItsDefaultAndNothingIsWritten) {
    Input();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Binding(game::key, i), kDefaultKeys[i]) << kKeyNames[i];
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Binding(game::pad, i), kDefaultPads[i]) << kPadNames[i];
    ASSERT_TRUE(game.Step(3)) << game.Error();
    EXPECT_FALSE(SaveFileExists(kCfg));
}

// What an entry's text loads as: the number at its start, truncated toward
// zero; 0 when it starts with no number; the default when it is missing.
TEST_F(Config, EntriesLoadAsTruncatedNumbers) {
    WriteSaveFile(kCfg,
                  "[KEYS]\r\n"
                  "UP=\"87.9\"\r\n"
                  "DOWN=\"word\"\r\n"
                  "LEFT=\"-3.7\"\r\n"
                  "RIGHT=\"300\"\r\n"
                  "jump=\"50\"\r\n"  // names are matched with their case
                  "THROW2=\"90.000000\"\r\n"
                  "[PADS]\r\n"
                  "JUMP2=\"32770.000000\"\r\n");
    Input();
    struct Case {
        const twl::Variable* table;
        int index;
        double code;
    };
    const Case cases[] = {
        {&game::key, 0, 87},   {&game::key, 1, 0},  {&game::key, 2, -3},   {&game::key, 3, 300},
        {&game::key, 5, 75},   {&game::key, 15, 90}, {&game::key, 8, 38},  {&game::pad, 5, 32770},
        {&game::pad, 0, 32771}, {&game::pad, 7, 32772},
    };
    for (const Case& c : cases) EXPECT_EQ(Binding(*c.table, c.index), c.code) << c.index;
}

TEST_F(Config, SectionNamesAreMatchedWithTheirCase) {
    WriteSaveFile(kCfg, "[keys]\r\nUP=\"50\"\r\n[Pads]\r\nJUMP=\"32770\"\r\n");
    Input();
    EXPECT_EQ(Binding(game::key, 0), 87);
    EXPECT_EQ(Binding(game::pad, 1), 32769);
}

TEST_F(Config, SavedKeysAreAnIniFileThatConfigparserReads) {
    Input();
    SetBinding(game::key, 5, 32);  // player 1 jumps on Space
    Method(input, game::save_key);
    ASSERT_TRUE(SaveFileExists(kCfg));
    std::array<double, 16> keys = kDefaultKeys;
    keys[5] = 32;
    // Every one of the 16 entries is written, one changed or not; no "PADS".
    EXPECT_EQ(ParsedByPython(), Entries({{"KEYS", kKeyNames, keys.data(), 16}}));
    // The form: quoted "%f" values, lines ended by CR LF.
    const std::string text = ReadSaveFile(kCfg);
    EXPECT_NE(text.find("[KEYS]\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("JUMP=\"32.000000\"\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("PADS"), std::string::npos) << text;
}

TEST_F(Config, SavingOneSectionKeepsTheOther) {
    Input();
    Method(input, game::save_key);
    SetBinding(game::pad, 2, 32773);
    Method(input, game::save_pad);
    std::array<double, 8> pads = kDefaultPads;
    pads[2] = 32773;
    EXPECT_EQ(ParsedByPython(), Entries({{"KEYS", kKeyNames, kDefaultKeys.data(), 16},
                                             {"PADS", kPadNames, pads.data(), 8}}));
}

TEST_F(Config, ResetRestoresBothPlayersAndWrites) {
    Input();
    for (int i = 0; i < 16; ++i) SetBinding(game::key, i, 48 + (i % 10));
    for (int i = 0; i < 8; ++i) SetBinding(game::pad, i, 32770);
    Method(input, game::reset_key);
    Method(input, game::reset_pad);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Binding(game::key, i), kDefaultKeys[i]) << kKeyNames[i];
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Binding(game::pad, i), kDefaultPads[i]) << kPadNames[i];
    EXPECT_EQ(ParsedByPython(), Entries({{"KEYS", kKeyNames, kDefaultKeys.data(), 16},
                                             {"PADS", kPadNames, kDefaultPads.data(), 8}}));
}

// A binding saved by one run is what the next run's o_input starts with.
TEST_F(Config, SavedBindingsComeBackNextRun) {
    Input();
    SetBinding(game::key, 12, 90);
    SetBinding(game::pad, 4, 32780);
    Method(input, game::save_key);
    Method(input, game::save_pad);
    RunOn(input, [] { game::instance_destroy(); });
    Input();
    EXPECT_EQ(Binding(game::key, 12), 90);
    EXPECT_EQ(Binding(game::pad, 4), 32780);
    EXPECT_EQ(Binding(game::key, 0), 87);
}

TEST_F(Config, KeyNames) {
    Input();
    struct Case {
        double code;
        const char* name;
    };
    const Case cases[] = {
        {65, "A"},        {90, "Z"},         {48, "0"},          {57, "9"},          {96, "NUMPAD 0"},
        {105, "NUMPAD 9"}, {106, "NUMPAD *"}, {107, "NUMPAD +"},  {109, "NUMPAD -"},  {110, "NUMPAD ."},
        {111, "NUMPAD /"}, {38, "↑"},         {40, "↓"},          {37, "←"},          {39, "→"},
        {27, "ESCAPE"},   {32, "SPACE"},     {8, "BACKSPACE"},   {16, "SHIFT"},      {162, "LEFT CTRL"},
        {163, "RIGHT CTRL"}, {164, "LEFT ALT"}, {165, "RIGHT ALT"}, {188, ","},       {190, "."},
        {191, "/"},       {192, "`"},        {189, "-"},         {187, "="},         {219, "["},
        {220, "\\"},      {221, "]"},        {186, ";"},         {222, "'"},         {45, "INSERT"},
        {36, "HOME"},     {33, "PAGE UP"},   {46, "DELETE"},     {35, "END"},        {34, "PAGE DOWN"},
        // Refused keys: Enter, Tab, generic Ctrl and Alt, Caps Lock, keypad
        // separator, F1, F12, and codes next to the ranges.
        {13, ""},         {9, ""},           {17, ""},           {18, ""},           {20, ""},
        {108, ""},        {112, ""},         {123, ""},          {47, ""},           {58, ""},
        {64, ""},         {91, ""},          {95, ""},           {0, ""},            {300, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(game::key2str, c.code), c.name) << c.code;
        EXPECT_EQ(Truth(Method(input, game::valid_key, c.code)), *c.name != '\0') << c.code;
    }
}

TEST_F(Config, ButtonNames) {
    Input();
    struct Case {
        double code;
        const char* name;
    };
    const Case cases[] = {
        {32769, "A"},  {32770, "B"},  {32771, "X"},      {32772, "Y"},  {32773, "LB"}, {32774, "RB"},
        {32775, "LT"}, {32776, "RT"}, {32777, "SELECT"}, {32779, "LS"}, {32780, "RS"},
        {32778, ""},   {32781, ""},   {32784, ""},       {32768, ""},   {0, ""},       {65, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(game::pad2str, c.code), c.name) << c.code;
}

}  // namespace
}  // namespace Config_test
}  // namespace frontend
