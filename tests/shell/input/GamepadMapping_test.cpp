// Controller mapping lines: parse and print (round trip and the printed form
// of lines written otherwise), lines and values that are refused, the
// database's order and lookup, the standard-layout values read through a
// mapping, and the update of a mapped pad.
#include "shell/input/GamepadMapping.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Console.h"
#include "shell/input/Gamepad.h"
#include "support/CaptureConsole.h"
#include "support/Values.h"

namespace GamepadMapping_test {

namespace {

struct MappingDeleter {
    void operator()(GamepadMapping* m) const { GamepadMapping_Free(m); }
};
using MappingPtr = std::unique_ptr<GamepadMapping, MappingDeleter>;

MappingPtr Parse(const std::string& line) { return MappingPtr(GamepadMapping_Parse(line.c_str())); }

class GamepadMappingTest : public ::testing::Test {
protected:
    void SetUp() override {
        GamepadMapping_FreeAll();
        GamepadMapping_InstallHooks();
        savedDebug_ = DebugConsole;
        savedNormal_ = NormalConsole;
        DebugConsole = &debug_;
        NormalConsole = &output_;
    }
    void TearDown() override {
        DebugConsole = savedDebug_;
        NormalConsole = savedNormal_;
        GamepadMapping_FreeAll();
    }

    CaptureConsole debug_, output_;
    tagIConsole* savedDebug_ = nullptr;
    tagIConsole* savedNormal_ = nullptr;
};

const char kGuid[] = "03000000aaaa0000bbbb000001000000";

// ---- text ----

TEST_F(GamepadMappingTest, LinesInPrintedFormPrintBackUnchanged) {
    const std::string lines[] = {
        // Every input, each kind of source.
        std::string(kGuid) +
            ",Full Pad,platform:linux,a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,lefttrigger:a2,"
            "righttrigger:a5,guide:b8,start:b7,leftstick:b9,rightstick:b10,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,"
            "dpright:h0.2,leftx:a0,lefty:a1,rightx:a3,righty:a4,back:b6,",
        // Halves on buttons, signed and inverted axes.
        std::string(kGuid) +
            ",Signs,platform:linux,lefttrigger:+a2,righttrigger:-a5,+leftx:b11,-leftx:b12,lefty:a1~,+righty:+a4,"
            "-righty:-a4,",
        "030000001234000056780000ffff0000,Other Platforms,platform:Windows,a:b12,dpup:h3.9,",
        "030000001234000056780000ffff0000,Mac,platform:Mac OS X,back:b1,",
        "030000001234000056780000ffff0000,Droid,platform:android,leftx:a17,",
        "030000001234000056780000ffff0000,Nothing Mapped,platform:linux,",
        // Names keep their spaces and punctuation; the GUID keeps its case.
        "03000000AAAA0000BBBB000001000000,  A (weird) name! ,platform:linux,x:b123456,",
    };
    for (const std::string& line : lines) {
        MappingPtr m = Parse(line);
        ASSERT_NE(m, nullptr) << line;
        EXPECT_EQ(GamepadMapping_ToText(m.get()), line);
    }
    EXPECT_EQ(output_.text, "");
}

TEST_F(GamepadMappingTest, LinesWrittenOtherwisePrintInEntryOrderWithPlatformAndClosingComma) {
    struct Case {
        const char* line;
        const char* printed;
    };
    const Case cases[] = {
        // Only a GUID, a name and one field: the platform is written although
        // the line has none, and every field ends with a comma.
        {"g,n,a:b0", "g,n,platform:linux,a:b0,"},
        {"g,n,", "g,n,platform:linux,"},
        {"g,n", nullptr},
        // Entry order, whatever the line's order; the platform after the name.
        {"g,n,back:b6,leftx:a0,a:b0,platform:Windows", "g,n,platform:Windows,a:b0,leftx:a0,back:b6,"},
        // Keys without regard to case; platform names too, unknown ones are Windows.
        {"g,n,A:b0,LeftX:a1,PLATFORM:LINUX", "g,n,platform:linux,a:b0,leftx:a1,"},
        {"g,n,platform:beos,a:b0", "g,n,platform:Windows,a:b0,"},
        // Keys the layout has no entry for are skipped.
        {"g,n,misc1:b15,paddle1:b16,touchpad:b17,a:b0", "g,n,platform:linux,a:b0,"},
        // A field without a colon ends the fields.
        {"g,n,a:b0,junk,b:b1", "g,n,platform:linux,a:b0,"},
        {"g,n,a:b0,,b:b1", "g,n,platform:linux,a:b0,"},
        // An empty value maps nothing; the next field is still read.
        {"g,n,a:,b:b1", "g,n,platform:linux,b:b1,"},
        // The same key twice: the later field.
        {"g,n,a:b0,a:b5", "g,n,platform:linux,a:b5,"},
        // "~" after an axis of any number of digits.
        {"g,n,rightx:a12~", "g,n,platform:linux,rightx:a12~,"},
    };
    for (const Case& c : cases) {
        MappingPtr m = Parse(c.line);
        if (c.printed == nullptr) {
            EXPECT_EQ(m, nullptr) << c.line;
            continue;
        }
        ASSERT_NE(m, nullptr) << c.line;
        EXPECT_EQ(GamepadMapping_ToText(m.get()), c.printed) << c.line;
    }
}

TEST_F(GamepadMappingTest, ParsedEntriesHoldKindIndexMaskAndFlags) {
    MappingPtr m = Parse("g,n,a:b3,leftx:-a2~,dpup:h1.9,+lefty:+a7,back:b0");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->guid, "g");
    EXPECT_EQ(m->name, "n");
    EXPECT_EQ(m->platform, GAMEPAD_PLATFORM_CURRENT);
    EXPECT_EQ(m->shared, 0);
    auto expect = [&](int input, int kind, int index, int mask, int flags) {
        const GamepadMappingEntry& e = m->entries[input];
        EXPECT_EQ(e.kind, kind) << GamepadMapping_InputKey(input);
        EXPECT_EQ(e.index, index) << GamepadMapping_InputKey(input);
        EXPECT_EQ(e.hatMask, mask) << GamepadMapping_InputKey(input);
        EXPECT_EQ(e.flags, flags) << GamepadMapping_InputKey(input);
    };
    expect(GAMEPAD_INPUT_A, GAMEPAD_SOURCE_BUTTON, 3, -1, 0);
    expect(GAMEPAD_INPUT_LEFTX, GAMEPAD_SOURCE_AXIS, 2, -1, GAMEPAD_MAPPING_NEGATIVE | GAMEPAD_MAPPING_INVERTED);
    expect(GAMEPAD_INPUT_DPUP, GAMEPAD_SOURCE_HAT, 1, 9, 0);
    expect(GAMEPAD_INPUT_LEFTY_POSITIVE, GAMEPAD_SOURCE_AXIS, 7, -1, GAMEPAD_MAPPING_POSITIVE);
    expect(GAMEPAD_INPUT_BACK, GAMEPAD_SOURCE_BUTTON, 0, -1, 0);
    expect(GAMEPAD_INPUT_B, GAMEPAD_SOURCE_NONE, -1, -1, 0);
}

TEST_F(GamepadMappingTest, UnreadableValueLeavesItsInputUnmappedSaysSoAndTheLineGoesOn) {
    const char* values[] = {"x3", "c", "B1", "a", "ax", "a1x", "b", "b2.5", "h0", "h0.", "h.1", "hx.1",
                            "h12.1", "h0.x", "+", "-", "+-a1", "a1234567", "~a1", "b 1"};
    for (const char* value : values) {
        output_.text.clear();
        MappingPtr m = Parse(std::string("g,n,a:") + value + ",b:b1");
        ASSERT_NE(m, nullptr) << value;
        EXPECT_EQ(m->entries[GAMEPAD_INPUT_A].kind, GAMEPAD_SOURCE_NONE) << value;
        EXPECT_EQ(m->entries[GAMEPAD_INPUT_B].kind, GAMEPAD_SOURCE_BUTTON) << value;
        EXPECT_EQ(output_.text, std::string("Unable to parse gamepad mapping value - ") + value);
    }
    // An unreadable value does not undo an earlier field of the same key.
    MappingPtr m = Parse("g,n,a:b4,a:q9");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GamepadMapping_ToText(m.get()), "g,n,platform:linux,a:b4,");
}

TEST_F(GamepadMappingTest, TextWithoutTwoCommasGivesNoMapping) {
    for (const char* line : {"", "030000005e0400008e02000000007200", "guid,name only", ","})
        EXPECT_EQ(Parse(line), nullptr) << line;
    EXPECT_EQ(GamepadMapping_Parse(nullptr), nullptr);
    // Two commas are a mapping, however empty its GUID and name.
    MappingPtr empty = Parse(",,");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GamepadMapping_ToText(empty.get()), ",,platform:linux,");
}

// ---- the database ----

TEST_F(GamepadMappingTest, ParseTextAddsEachLineToTheFrontSkippingCommentsAndReportingBadLines) {
    const std::string text = std::string("# Linux\r\n") + kGuid + ",First,a:b0\r\n\n" + "just one,comma\n" +
                             "#" + kGuid + ",Commented,a:b1\n" + "ffff,Second,b:b2\r" + "eeee,Third,x:b3";
    EXPECT_EQ(GamepadMapping_ParseText(text.data(), text.size()), 3);
    EXPECT_EQ(debug_.text, "Unable to parse mapping string - just one,comma\n");
    std::vector<std::string> names;
    for (const GamepadMapping* m = GamepadMapping_First(); m != nullptr; m = m->next) {
        names.push_back(m->name);
        EXPECT_EQ(m->shared, 1) << m->name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Third", "Second", "First"}));
    // The length bounds the text: a line cut short is read as far as it goes.
    const std::string cut = "gg,Cut,a:b0,b:b1";
    EXPECT_EQ(GamepadMapping_ParseText(cut.data(), cut.size() - 5), 1);
    EXPECT_EQ(GamepadMapping_ToText(GamepadMapping_First()), "gg,Cut,platform:linux,a:b0,");
}

TEST_F(GamepadMappingTest, LookupByGuidTakesTheLastAddedMappingOfThisPlatformWithoutRegardToCase) {
    const uint8_t guid[16] = {0x03, 0x00, 0x00, 0x00, 0xaa, 0xaa, 0x00, 0x00,
                              0xbb, 0xbb, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(GamepadMapping_GUIDText(guid), kGuid);
    EXPECT_EQ(GamepadMapping_FindByGUID(guid), nullptr);

    const std::string text = std::string("03000000AAAA0000BBBB000001000000,Older,a:b0\n") + kGuid +
                             ",Other Platform,platform:Windows,a:b1\n" + kGuid + ",Newer,a:b2\n" +
                             "03000000aaaa0000bbbb000002000000,Neighbour,a:b3\n";
    ASSERT_EQ(GamepadMapping_ParseText(text.data(), text.size()), 4);
    const GamepadMapping* found = GamepadMapping_FindByGUID(guid);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "Newer");
    EXPECT_EQ(GamepadMapping_FindByGUIDText("03000000AAAA0000bbbb000001000000"), found);

    // A mapping added later for the same GUID wins; one of another platform never does.
    GamepadMapping_Add(GamepadMapping_Parse((std::string(kGuid) + ",Newest,a:b4").c_str()));
    EXPECT_EQ(GamepadMapping_FindByGUID(guid)->name, "Newest");
    GamepadMapping_Add(GamepadMapping_Parse((std::string(kGuid) + ",Mac Only,platform:Mac OS X").c_str()));
    EXPECT_EQ(GamepadMapping_FindByGUID(guid)->name, "Newest");
    EXPECT_EQ(GamepadMapping_FindByGUIDText(nullptr), nullptr);
}

TEST_F(GamepadMappingTest, DatabaseIsFilledOnceFromTheEnvironmentVariable) {
    const char* previous = std::getenv("SDL_GAMECONTROLLERCONFIG");
    const std::string saved = previous ? previous : "";
    setenv("SDL_GAMECONTROLLERCONFIG", "0300000011110000222200000000abcd,From Environment,a:b1,b:b0", 1);
    GamepadMapping_LoadDatabase();
    const GamepadMapping* m = GamepadMapping_FindByGUIDText("0300000011110000222200000000ABCD");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GamepadMapping_ToText(m), "0300000011110000222200000000abcd,From Environment,platform:linux,a:b1,b:b0,");
    int count = 0;
    for (const GamepadMapping* p = GamepadMapping_First(); p != nullptr; p = p->next) ++count;
    // A second fill adds nothing.
    GamepadMapping_LoadDatabase();
    int again = 0;
    for (const GamepadMapping* p = GamepadMapping_First(); p != nullptr; p = p->next) ++again;
    EXPECT_EQ(again, count);
    if (previous) setenv("SDL_GAMECONTROLLERCONFIG", saved.c_str(), 1);
    else unsetenv("SDL_GAMECONTROLLERCONFIG");
}

// ---- values ----

struct Raw {
    std::vector<float> axes;
    std::vector<float> buttons;
    std::vector<int32_t> hats;
};

float Value(const GamepadMapping* m, int input, const Raw& raw) {
    return getMappedPadValueForMappingInput(m, input, raw.axes.data(), static_cast<int>(raw.axes.size()),
                                            raw.buttons.data(), static_cast<int>(raw.buttons.size()),
                                            raw.hats.data(), static_cast<int>(raw.hats.size()));
}

TEST_F(GamepadMappingTest, MappedValuesFollowTheirSources) {
    struct Case {
        const char* fields;
        int input;
        Raw raw;
        float expected;
    };
    const Case cases[] = {
        // A whole axis on a stick axis is the raw value unchanged.
        {"leftx:a1", GAMEPAD_INPUT_LEFTX, {{0.0f, -0.5f}, {}, {}}, -0.5f},
        {"leftx:a1", GAMEPAD_INPUT_LEFTX, {{0.0f, 0.25f}, {}, {}}, 0.25f},
        // A whole axis on a trigger: resting at -1 reads 0, fully pressed 1.
        {"lefttrigger:a2", GAMEPAD_INPUT_LEFTTRIGGER, {{0, 0, -1.0f}, {}, {}}, 0.0f},
        {"lefttrigger:a2", GAMEPAD_INPUT_LEFTTRIGGER, {{0, 0, 1.0f}, {}, {}}, 1.0f},
        {"lefttrigger:a2", GAMEPAD_INPUT_LEFTTRIGGER, {{0, 0, 0.0f}, {}, {}}, 0.5f},
        // The upper half of an axis on a stick axis: 2v - 1 at or above 0, else 0.
        {"leftx:+a0", GAMEPAD_INPUT_LEFTX, {{0.75f}, {}, {}}, 0.5f},
        {"leftx:+a0", GAMEPAD_INPUT_LEFTX, {{0.0f}, {}, {}}, -1.0f},
        {"leftx:+a0", GAMEPAD_INPUT_LEFTX, {{-0.5f}, {}, {}}, 0.0f},
        // Halves of one axis make the whole axis again.
        {"+lefty:+a0,-lefty:-a0", GAMEPAD_INPUT_LEFTY, {{0.4f}, {}, {}}, 0.4f},
        {"+lefty:+a0,-lefty:-a0", GAMEPAD_INPUT_LEFTY, {{-0.7f}, {}, {}}, -0.7f},
        // A "-" half runs from 0 at rest to 1 at the axis's end, "~" the other way round.
        {"righttrigger:-a5", GAMEPAD_INPUT_RIGHTTRIGGER, {{0, 0, 0, 0, 0, 0.0f}, {}, {}}, 0.0f},
        {"righttrigger:-a5", GAMEPAD_INPUT_RIGHTTRIGGER, {{0, 0, 0, 0, 0, -1.0f}, {}, {}}, 1.0f},
        {"righttrigger:-a5", GAMEPAD_INPUT_RIGHTTRIGGER, {{0, 0, 0, 0, 0, 0.5f}, {}, {}}, 0.0f},
        {"righty:a3~", GAMEPAD_INPUT_RIGHTY, {{0, 0, 0, 0.5f}, {}, {}}, -0.5f},
        {"lefttrigger:+a0~", GAMEPAD_INPUT_LEFTTRIGGER, {{0.25f}, {}, {}}, 0.75f},
        // A whole axis on a negative half: its lowest end is the half's rest.
        {"-leftx:a0", GAMEPAD_INPUT_LEFTX, {{-1.0f}, {}, {}}, 0.0f},
        {"-leftx:a0", GAMEPAD_INPUT_LEFTX, {{1.0f}, {}, {}}, -1.0f},
        // Buttons on the stick's halves: each pushes its own way while held.
        {"+leftx:b1,-leftx:b2", GAMEPAD_INPUT_LEFTX, {{}, {0, 0, 0}, {}}, 0.0f},
        {"+leftx:b1,-leftx:b2", GAMEPAD_INPUT_LEFTX, {{}, {0, 1, 0}, {}}, 1.0f},
        {"+leftx:b1,-leftx:b2", GAMEPAD_INPUT_LEFTX, {{}, {0, 0, 1}, {}}, -1.0f},
        {"-rightx:b0", GAMEPAD_INPUT_RIGHTX, {{}, {0}, {}}, 0.0f},
        {"-rightx:b0", GAMEPAD_INPUT_RIGHTX, {{}, {1}, {}}, -1.0f},
        // A hat direction on a button: any direction that holds the mask's bit.
        {"dpup:h0.1", GAMEPAD_INPUT_DPUP, {{}, {}, {GAMEPAD_HAT_UP}}, 1.0f},
        {"dpup:h0.1", GAMEPAD_INPUT_DPUP, {{}, {}, {GAMEPAD_HAT_UP | GAMEPAD_HAT_RIGHT}}, 1.0f},
        {"dpup:h0.1", GAMEPAD_INPUT_DPUP, {{}, {}, {GAMEPAD_HAT_UP | GAMEPAD_HAT_LEFT}}, 1.0f},
        {"dpup:h0.1", GAMEPAD_INPUT_DPUP, {{}, {}, {GAMEPAD_HAT_RIGHT}}, 0.0f},
        {"dpup:h0.1", GAMEPAD_INPUT_DPUP, {{}, {}, {0}}, 0.0f},
        {"dpleft:h1.8", GAMEPAD_INPUT_DPLEFT, {{}, {}, {GAMEPAD_HAT_LEFT, 0}}, 0.0f},
        {"dpleft:h1.8", GAMEPAD_INPUT_DPLEFT, {{}, {}, {0, GAMEPAD_HAT_LEFT}}, 1.0f},
        // A button's value as it stands; a hat on a stick's half.
        {"a:b0", GAMEPAD_INPUT_A, {{}, {0.75f}, {}}, 0.75f},
        {"+lefty:h0.4,-lefty:h0.1", GAMEPAD_INPUT_LEFTY, {{}, {}, {GAMEPAD_HAT_UP}}, -1.0f},
        // Sources beyond the raw counts read 0 (an axis as its lowest value).
        {"a:b9", GAMEPAD_INPUT_A, {{}, {1, 1}, {}}, 0.0f},
        {"dpup:h3.1", GAMEPAD_INPUT_DPUP, {{}, {}, {1}}, 0.0f},
        {"lefttrigger:a5", GAMEPAD_INPUT_LEFTTRIGGER, {{1.0f}, {}, {}}, 0.0f},
        // Nothing mapped.
        {"a:b0", GAMEPAD_INPUT_B, {{}, {1}, {}}, 0.0f},
    };
    for (const Case& c : cases) {
        MappingPtr m = Parse(std::string("g,n,") + c.fields);
        ASSERT_NE(m, nullptr);
        EXPECT_FLOAT_EQ(Value(m.get(), c.input, c.raw), c.expected)
            << c.fields << " input " << GamepadMapping_InputKey(c.input);
    }
    Raw any{{1}, {1}, {1}};
    EXPECT_EQ(getMappedPadValueForMappingInput(nullptr, GAMEPAD_INPUT_A, nullptr, 0, nullptr, 0, nullptr, 0), 0.0f);
    MappingPtr m = Parse("g,n,a:b0");
    EXPECT_EQ(Value(m.get(), -1, any), 0.0f);
    EXPECT_EQ(Value(m.get(), GAMEPAD_INPUT_COUNT, any), 0.0f);
}

TEST_F(GamepadMappingTest, MappedPadHasTheStandardLayoutThenTheUnusedRawInputs) {
    // 6 raw buttons (1 and 4 mapped), 3 raw axes (0 mapped twice, 2 on a
    // trigger), 1 hat on the pad.
    MappingPtr owned = Parse("g,n,a:b1,back:b4,lefttrigger:a2,+leftx:+a0,-leftx:-a0,dpup:h0.1");
    ASSERT_NE(owned, nullptr);
    GamepadDevice pad(GAMEPAD_POOL_BUTTONS, GAMEPAD_POOL_AXES, 1);
    pad.SetMapping(owned.release());
    pad.connected = true;

    const float buttons[6] = {0.1f, 1.0f, 0.2f, 0.3f, 1.0f, 0.5f};
    const float axes[3] = {-0.25f, 0.6f, 1.0f};
    const int32_t hats[1] = {GAMEPAD_HAT_UP};
    Gamepad_MappedUpdate(&pad, buttons, 6, axes, 3, hats, 1);

    ASSERT_EQ(pad.ButtonCount(), 17 + 4);
    ASSERT_EQ(pad.AxisCount(), 4 + 1);
    EXPECT_EQ(pad.HatCount(), 1) << "hats are left as they were";
    EXPECT_EQ(pad.hats[0], 0);
    std::vector<float> expectButtons(21, 0.0f);
    expectButtons[GAMEPAD_INPUT_A] = 1.0f;
    expectButtons[GAMEPAD_INPUT_LEFTTRIGGER] = 1.0f;
    expectButtons[GAMEPAD_INPUT_DPUP] = 1.0f;
    expectButtons[16] = 1.0f;  // back
    expectButtons[17] = 0.1f;  // raw 0, 2, 3, 5
    expectButtons[18] = 0.2f;
    expectButtons[19] = 0.3f;
    expectButtons[20] = 0.5f;
    EXPECT_EQ(pad.buttons, expectButtons);
    EXPECT_EQ(pad.axes, (std::vector<float>{-0.25f, 0.0f, 0.0f, 0.0f, 0.6f}));

    // The next update keeps the previous values for the edge tests.
    const float released[6] = {};
    Gamepad_MappedUpdate(&pad, released, 6, axes, 3, hats, 1);
    EXPECT_TRUE(pad.ButtonReleased(GAMEPAD_INPUT_A));
    EXPECT_FALSE(pad.ButtonDown(GAMEPAD_INPUT_A));
    EXPECT_TRUE(pad.ButtonDown(GAMEPAD_INPUT_DPUP));

    // Without a mapping every raw input follows the standard ones.
    pad.RemoveMapping();
    Gamepad_MappedUpdate(&pad, buttons, 6, axes, 3, hats, 1);
    EXPECT_EQ(pad.ButtonCount(), 17 + 6);
    EXPECT_EQ(pad.AxisCount(), 4 + 3);
    Gamepad_MappedUpdate(nullptr, buttons, 6, axes, 3, hats, 1);
}

}  // namespace

}  // namespace GamepadMapping_test
