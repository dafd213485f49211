// Ini files: the grammar as a table (sections, keys before any section,
// comments, quotes, values on later lines, duplicates), the writer's order
// and form, "%f" numbers in the C locale under a comma locale, the flush
// command, the open-ini builtins and their errors, and the game's settings
// file round-tripped and read by Python's configparser.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>

#include "data/io/IniFile.h"
#include "support/FileFixture.h"

namespace Ini_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// Every section/key/value the parser keeps, in lookup (newest-first) order.
std::string Dump(const IniFile& ini) {
    std::string out;
    // Both vectors hold entries in the order they were parsed, so walking them backwards puts the
    // entry a lookup finds first at the front: "k=1" then "k=2" dumps as "k=2;k=1;".
    const auto& sections = ini.Sections();
    for (auto s = sections.rbegin(); s != sections.rend(); ++s) {
        out += "[" + s->name + "]";
        for (auto k = s->keys.rbegin(); k != s->keys.rend(); ++k) out += k->name + "=" + k->value + ";";
    }
    return out;
}

TEST(IniGrammar, ParseTable) {
    struct Case {
        const char* text;
        const char* kept;
    };
    // Some results are easy to misread. A key with no value is dropped, whether its line ends or a
    // comment starts after the "=". A name runs up to the next "=", even over a line break, which
    // makes "noequals\nk" one key. A quoted value stops at the next matching quote, so 'it''s'
    // keeps only "it". A section header without its closing bracket keeps nothing. A repeated
    // section stays a second entry and is not merged.
    const Case cases[] = {
        {"x=0\n[A]\nx=1\n", "[A]x=1;"},
        {"[A]\r\nk=\"a;b\" ; note\r\nu=plain ; note\r\n", "[A]u=plain;k=a;b;"},
        {"[A]\nk=\nnext=2\n", "[A]next=2;"},
        {"[A]\nk=;comment\nm=3\n", "[A]m=3;"},
        {"[A]\nk=#comment\n", "[A]"},
        {"[A]\n; whole line\r\n# another\nk=v\n", "[A]k=v;"},
        {"[A]\nk='it''s'\n", "[A]k=it;"},
        {"[A]\nk=\"open\n", "[A]k=open;"},
        {"[A]\nk = spaced  \t\n", "[A]k=spaced;"},
        {"[A]\nnoequals\nk=v\n", "[A]noequals\nk=v;"},
        {"[A]\nk=1\n[A]\nk=2\n", "[A]k=2;[A]k=1;"},
        {"[A]\nk=1\nk=2\n", "[A]k=2;k=1;"},
        {"\xEF\xBB\xBF[A]\nk=v\n", "[A]k=v;"},
        {"[A\nk=v\n", ""},
        {"[A]\nk\n", "[A]"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // A new object for each row, so no section from an earlier text can show up in a later
        // dump.
        IniFile ini(nullptr, false);
        ini.ParseText(c.text);
        EXPECT_EQ(Dump(ini), c.kept) << c.text;
    }
}

TEST(IniGrammar, LookupsSeeTheLaterDuplicateAndWritingReverses) {
    IniFile ini(nullptr, false);
    ini.ParseText("[A]\nk=1\n[B]\nx=\"q\"\n[A]\nk=2\nj=3\n");
    ASSERT_NE(ini.FindKey("A", "k"), nullptr);
    EXPECT_EQ(ini.FindKey("A", "k")->value, "2");
    EXPECT_EQ(ini.FindKey("A", "nothing"), nullptr);
    // Sections and keys are written newest first and every value gets double quotes. The [A]
    // parsed last therefore leads the text, with j before k, and the first [A] ends it.
    EXPECT_EQ(ini.ToText(), "[A]\r\nj=\"3\"\r\nk=\"2\"\r\n[B]\r\nx=\"q\"\r\n[A]\r\nk=\"1\"\r\n");
    ASSERT_TRUE(ini.SetValue("C", "n", "v"));
    // A null section name is refused, and the text compared below shows that it added nothing.
    EXPECT_FALSE(ini.SetValue(nullptr, "n", "v"));
    EXPECT_TRUE(ini.DeleteKey("A", "j"));
    EXPECT_TRUE(ini.DeleteSection("B"));
    // The first call removed the only [B], so there is nothing left to delete and the result is
    // false.
    EXPECT_FALSE(ini.DeleteSection("B"));
    // [C] was added last and so is written first. Deleting j touched only the later [A]; the
    // earlier one keeps its k.
    EXPECT_EQ(ini.ToText(), "[C]\r\nn=\"v\"\r\n[A]\r\nk=\"2\"\r\n[A]\r\nk=\"1\"\r\n");
}

class IniBuiltinsTest : public FileTest {};

TEST_F(IniBuiltinsTest, NoOpenIniRaises) {
    const struct {
        const char* builtin;
        std::vector<RValue> args;
        const char* error;
    } cases[] = {
        {"ini_read_string", {Str("a"), Str("b"), Str("c")}, "Trying to read from undefined INI file"},
        {"ini_read_real", {Str("a"), Str("b"), Num(1)}, "Trying to read from undefined INI file"},
        {"ini_write_string", {Str("a"), Str("b"), Str("c")}, "Trying to write to undefined INI file"},
        {"ini_write_real", {Str("a"), Str("b"), Num(1)}, "Trying to write to undefined INI file"},
        {"ini_key_delete", {Str("a"), Str("b")}, "Trying to change undefined INI file"},
        {"ini_section_delete", {Str("a")}, "Trying to change undefined INI file"},
    };
    for (const auto& c : cases) {
        CallArgs(c.builtin, c.args);
        EXPECT_EQ(RaisedError(), c.error) << c.builtin;
    }
    // Closing with no ini open gives an empty string.
    EXPECT_EQ(Text(Call("ini_close")), "");
}

TEST_F(IniBuiltinsTest, ReadsWritesAndDefaults) {
    Call("ini_open_from_string", {Str("[S]\nr=2.5xyz\nt=  7\nw=abc\n")});
    // The number at the front of the value counts and the rest is ignored, so "2.5xyz" reads as
    // 2.5. Text without a number, such as "abc", reads as 0; the default 9 is used only when the
    // key is missing.
    EXPECT_EQ(N(Call("ini_read_real", {Str("S"), Str("r"), Num(0)})), 2.5);
    EXPECT_EQ(N(Call("ini_read_real", {Str("S"), Str("t"), Num(0)})), 7);
    EXPECT_EQ(N(Call("ini_read_real", {Str("S"), Str("w"), Num(9)})), 0);
    EXPECT_EQ(N(Call("ini_read_real", {Str("S"), Str("none"), Num(9)})), 9);
    // A numeric default comes back as text: a whole number without decimals, as "5", and 1.5 with
    // two decimals, as "1.50".
    EXPECT_EQ(Text(Call("ini_read_string", {Str("S"), Str("none"), Num(5)})), "5");
    EXPECT_EQ(Text(Call("ini_read_string", {Str("S"), Str("none"), Num(1.5)})), "1.50");
    // Reals are stored as "%f" text, so 5 becomes "5.000000", unlike the shorter form used for a
    // default.
    Call("ini_write_real", {Str("A"), Str("k"), Num(5)});
    EXPECT_EQ(Text(Call("ini_read_string", {Str("A"), Str("k"), Str("")})), "5.000000");
    EXPECT_EQ(N(Call("ini_key_exists", {Str("A"), Str("k")})), 1);
    EXPECT_EQ(N(Call("ini_section_exists", {Str("Z")})), 0);
    // An ini opened from a string is never written anywhere.
    EXPECT_EQ(Text(Call("ini_close")),
              "[A]\r\nk=\"5.000000\"\r\n[S]\r\nw=\"abc\"\r\nt=\"7\"\r\nr=\"2.5xyz\"\r\n");
    // The check is on the save folder itself: closing must not even create it.
    EXPECT_FALSE(std::filesystem::exists(save));
}

TEST_F(IniBuiltinsTest, WritesBackOnlyWhenChangedAndFlushesOnCommand) {
    WriteAll(game + "s.ini", "[A]\r\nx=1\r\n");
    Call("ini_open", {Str("s.ini")});
    Call("ini_read_string", {Str("A"), Str("x"), Str("")});
    Call("ini_close");
    // Reading alone does not mark the ini as changed, so closing it leaves no copy in the save
    // area.
    EXPECT_FALSE(std::filesystem::exists(save + "s.ini"));

    Call("ini_open", {Str("s.ini")});
    Call("ini_write_string", {Str("B"), Str("y"), Str("2")});
    // This section, key and value together act as a command: the file is written at once, the ini
    // stays open, and no SYSTEM_COMMAND section is stored.
    Call("ini_write_string", {Str("SYSTEM_COMMAND"), Str("INI_FILE_FLUSH"), Str("NOW")});
    // The saved copy also carries the key read from the game folder. Its value is now quoted, and
    // the newer [B] stands before it.
    EXPECT_EQ(ReadAll(save + "s.ini"), "[B]\r\ny=\"2\"\r\n[A]\r\nx=\"1\"\r\n");
    EXPECT_EQ(N(Call("ini_section_exists", {Str("SYSTEM_COMMAND")})), 0);
    // An empty name keeps the open ini.
    Call("ini_open", {Str("")});
    EXPECT_EQ(N(Call("ini_key_exists", {Str("B"), Str("y")})), 1);
    Call("ini_key_delete", {Str("B"), Str("y")});
    Call("ini_close");
    // Deleting the only key of [B] leaves the empty section in place, so its header is still
    // written.
    EXPECT_EQ(ReadAll(save + "s.ini"), "[B]\r\n[A]\r\nx=\"1\"\r\n");
    EXPECT_EQ(ReadAll(game + "s.ini"), "[A]\r\nx=1\r\n");
}

// A zero byte in the settings file (a torn write, a stray editor) is kept as
// a byte of its value: the game's save writes back every section and key
// after it, the one the player added included.
TEST_F(IniBuiltinsTest, AZeroByteLosesNothingOnWriteBack) {
    // The text holds a zero byte, where a plain C string would end, so its length is given as 48.
    // "\0b" is two characters because b is not an octal digit.
    const std::string text = std::string("[KEYS]\r\n0=\"37.000000\"\r\nnote=a\0b\r\n[MINE]\r\nk=\"v\"\r\n", 48);
    ASSERT_EQ(text.size(), 48u);
    WriteAll(save + "Zandorin.cfg", text);
    Ini_Open("Zandorin.cfg");
    Ini_WriteReal("KEYS", "1", 38);
    Call("ini_close");
    Ini_Open("Zandorin.cfg");
    // The default -1 differs from the stored 38, so a lost key cannot pass.
    EXPECT_EQ(Ini_ReadReal("KEYS", "1", -1), 38);
    EXPECT_EQ(N(Call("ini_key_exists", {Str("MINE"), Str("k")})), 1);
    std::string back = ReadAll(save + "Zandorin.cfg");
    Call("ini_close");
    EXPECT_EQ(back, std::string("[MINE]\r\nk=\"v\"\r\n[KEYS]\r\n1=\"38.000000\"\r\nnote=\"a\0b\"\r\n0=\"37.000000\"\r\n", 65));
}

TEST_F(IniBuiltinsTest, NumbersUseAPointUnderACommaLocale) {
    // A comma locale built for the test, so the check cannot pass by accident.
    std::string locales = root + "/locales";
    std::filesystem::create_directories(locales);
    // The locale is compiled into the test's own folder, and LOCPATH then points the C library at
    // it, so the machine need not have it installed.
    std::string cmd = "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE here";
    setenv("LOCPATH", locales.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    char probe[32];
    // Proves that printf really writes a comma now. Without this the checks below could pass with
    // the locale change having had no effect.
    std::snprintf(probe, sizeof probe, "%f", 65.0);
    ASSERT_STREQ(probe, "65,000000");
    Ini_OpenFromString("");
    Ini_WriteReal("KEYS", "up", 65.0);
    Ini_WriteReal("KEYS", "frac", 0.25);
    // Reading matters as much as writing: a conversion that expected a comma would stop at the
    // point in "0.250000" and give 0.
    double back = Ini_ReadReal("KEYS", "frac", 0);
    std::string text = Ini_Close();
    // The results are already held in text and back, so the C locale can return before they are
    // compared.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    EXPECT_EQ(text, "[KEYS]\r\nfrac=\"0.250000\"\r\nup=\"65.000000\"\r\n");
    EXPECT_EQ(back, 0.25);
}

TEST_F(IniBuiltinsTest, GameSettingsFileRoundTripsAndConfigparserReadsIt) {
    Ini_Open("Zandorin.cfg");
    const char* keys[] = {"0", "1", "2", "3"};
    for (int i = 0; i < 4; ++i) Ini_WriteReal("KEYS", keys[i], 37 + i);
    // PADS is written after KEYS and so comes first in the file, which is why Python lists "PADS
    // KEYS".
    Ini_WriteReal("PADS", "0", 32769);
    Call("ini_close");
    const std::string path = save + "Zandorin.cfg";
    ASSERT_TRUE(std::filesystem::exists(path));

    Ini_Open("Zandorin.cfg");
    EXPECT_EQ(Ini_ReadReal("KEYS", "2", -1), 39);
    EXPECT_EQ(Ini_ReadReal("PADS", "0", -1), 32769);
    EXPECT_EQ(Ini_ReadReal("PADS", "9", -1), -1);
    Call("ini_close");

    const std::string script = root + "/read.py";
    // configparser treats the quotes as part of a value, so the script strips them. By default it
    // also rejects a section or key that appears twice, so reading the file proves there are no
    // duplicates.
    WriteAll(script,
             "import configparser, sys\n"
             "cp = configparser.ConfigParser()\n"
             "cp.read(sys.argv[1])\n"
             "print(' '.join(cp.sections()))\n"
             "print(' '.join(cp['KEYS'][k].strip('\"') for k in ['0', '1', '2', '3']))\n"
             "print(cp['PADS']['0'].strip('\"'))\n");
    std::string cmd = "python3 '" + script + "' '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    std::string out;
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    // pclose returns 0 only if the script ended normally, so an exception in Python fails here.
    ASSERT_EQ(pclose(p), 0) << out;
    EXPECT_EQ(out, "PADS KEYS\n37.000000 38.000000 39.000000 40.000000\n32769.000000\n");
}

}  // namespace

}  // namespace Ini_test
