/*
 * Checks the translation between scancodes and virtual keys in both directions, and the held-key
 * and synthesis calls built on it. One table of expected codes drives the forward test and the
 * round trip. The held tests replace the keyboard with a set of scancodes that they fill
 * themselves, so no window or device is needed.
 */
#include "platform/Input.h"

#include <gtest/gtest.h>

#include <set>

namespace Input_test {

namespace {

// Scancodes are the USB keyboard usage numbers; the expected codes are the
// Windows virtual keys of a US layout.
struct KeyCase {
    int scancode;
    // Used only to name the key in failure messages.
    const char* key;
    int generic;
    // The code that tells left from right, or 0 for a key without one. The two Windows keys have 0
    // here because their generic codes, 91 and 92, already differ.
    int side;
};

const KeyCase kKeys[] = {
    {4, "A", 65, 0},
    {29, "Z", 90, 0},
    {30, "1", 49, 0},
    {38, "9", 57, 0},
    {39, "0", 48, 0},
    {40, "Return", 13, 0},
    {41, "Escape", 27, 0},
    {42, "Backspace", 8, 0},
    {43, "Tab", 9, 0},
    {44, "Space", 32, 0},
    {45, "-", 189, 0},
    {46, "=", 187, 0},
    {47, "[", 219, 0},
    {48, "]", 221, 0},
    {49, "\\", 220, 0},
    {51, ";", 186, 0},
    {52, "'", 222, 0},
    {53, "`", 192, 0},
    {54, ",", 188, 0},
    {55, ".", 190, 0},
    {56, "/", 191, 0},
    {57, "Caps Lock", 20, 0},
    {58, "F1", 112, 0},
    {69, "F12", 123, 0},
    {70, "Print Screen", 44, 0},
    {71, "Scroll Lock", 145, 0},
    {72, "Pause", 19, 0},
    {73, "Insert", 45, 0},
    {74, "Home", 36, 0},
    {75, "Page Up", 33, 0},
    {76, "Delete", 46, 0},
    {77, "End", 35, 0},
    {78, "Page Down", 34, 0},
    {79, "Right", 39, 0},
    {80, "Left", 37, 0},
    {81, "Down", 40, 0},
    {82, "Up", 38, 0},
    {83, "Num Lock", 144, 0},
    {84, "Keypad /", 111, 0},
    {85, "Keypad *", 106, 0},
    {86, "Keypad -", 109, 0},
    {87, "Keypad +", 107, 0},
    {88, "Keypad Enter", 13, 0},
    {89, "Keypad 1", 97, 0},
    {97, "Keypad 9", 105, 0},
    {98, "Keypad 0", 96, 0},
    {99, "Keypad .", 110, 0},
    {100, "ISO \\", 226, 0},
    {101, "Menu", 93, 0},
    {104, "F13", 124, 0},
    {115, "F24", 135, 0},
    {224, "Left Ctrl", 17, 162},
    {225, "Left Shift", 16, 160},
    {226, "Left Alt", 18, 164},
    {227, "Left Windows", 91, 0},
    {228, "Right Ctrl", 17, 163},
    {229, "Right Shift", 16, 161},
    {230, "Right Alt", 18, 165},
    {231, "Right Windows", 92, 0},
};

TEST(InputKeys, ScancodesGiveTheVirtualKeysOfAUsLayout) {
    for (const KeyCase& c : kKeys) {
        EXPECT_EQ(Input_VirtualKey(c.scancode), c.generic) << c.key;
        EXPECT_EQ(Input_SideVirtualKey(c.scancode), c.side) << c.key;
    }
}

TEST(InputKeys, UnknownAndOutOfRangeScancodesGiveNoKey) {
    // Besides negative and very large values, this tries both sides of 512; each must give 0 and
    // not read past a table.
    for (int scancode : {0, 1, 2, 3, -1, -100, 511, 512, 100000}) {
        EXPECT_EQ(Input_VirtualKey(scancode), 0) << scancode;
        EXPECT_EQ(Input_SideVirtualKey(scancode), 0) << scancode;
    }
}

TEST(InputKeys, EveryLetterDigitAndFunctionKeyIsDistinct) {
    std::set<int> seen;
    for (int i = 0; i < 26; ++i) seen.insert(Input_VirtualKey(4 + i));
    for (int i = 0; i < 10; ++i) seen.insert(Input_VirtualKey(30 + i));
    for (int i = 0; i < 12; ++i) seen.insert(Input_VirtualKey(58 + i));   // F1..F12
    for (int i = 0; i < 12; ++i) seen.insert(Input_VirtualKey(104 + i));  // F13..F24
    for (int i = 0; i < 10; ++i) seen.insert(Input_VirtualKey(89 + i));   // keypad digits
    // 70 in all. Two keys sharing a code would make the set smaller, and a key without one would
    // put 0 in it, which the next check rules out.
    EXPECT_EQ(seen.size(), 26u + 10u + 24u + 10u);
    EXPECT_EQ(seen.count(0), 0u);
    for (int vk = 'A'; vk <= 'Z'; ++vk) EXPECT_EQ(seen.count(vk), 1u) << vk;
    for (int vk = 112; vk <= 135; ++vk) EXPECT_EQ(seen.count(vk), 1u) << vk;
    for (int vk = 96; vk <= 105; ++vk) EXPECT_EQ(seen.count(vk), 1u) << vk;
}

// Compares virtual keys and not scancodes, because the way back is not unique: 13 belongs to both
// scancode 40 and 88, and either is a right answer.
TEST(InputKeys, ScancodeOfAVirtualKeyTranslatesBack) {
    for (const KeyCase& c : kKeys) {
        for (int vk : {c.generic, c.side}) {
            if (vk == 0) continue;
            const int sc = Input_ScancodeOf(vk);
            ASSERT_NE(sc, 0) << c.key;
            EXPECT_TRUE(Input_VirtualKey(sc) == vk || Input_SideVirtualKey(sc) == vk) << c.key << " vk " << vk;
        }
    }
    // The generic modifiers synthesise the left key.
    EXPECT_EQ(Input_ScancodeOf(16), 225);
    EXPECT_EQ(Input_ScancodeOf(17), 224);
    EXPECT_EQ(Input_ScancodeOf(18), 226);
    EXPECT_EQ(Input_ScancodeOf(165), 230);
    // 7 and 255 lie within the byte range but have no key; the others lie outside it or are 0.
    for (int vk : {0, -1, 256, 7, 255}) EXPECT_EQ(Input_ScancodeOf(vk), 0) << vk;
}

// The held state of a few scancodes, as a keyboard would report it.
std::set<int> g_held;
bool HeldFromSet(int scancode) { return g_held.count(scancode) != 0; }

// The source set here stays in force for the whole program, so TearDown takes it out again and
// later tests do not read this set.
class InputHeld : public ::testing::Test {
protected:
    void SetUp() override {
        g_held.clear();
        Input_SetScancodeHeldSource(HeldFromSet);
    }
    void TearDown() override { Input_SetScancodeHeldSource(nullptr); }
};

TEST_F(InputHeld, GenericModifierIsHeldThroughEitherSideAndSidesApart) {
    g_held = {229};  // right Shift
    EXPECT_TRUE(Input_IsKeyHeld(16));
    EXPECT_TRUE(Input_IsKeyHeld(161));
    // A side code answers for its own key alone, while the generic code 16 is held through either
    // Shift.
    EXPECT_FALSE(Input_IsKeyHeld(160));
    EXPECT_FALSE(Input_IsKeyHeld(17));
    g_held = {224};  // left Ctrl
    EXPECT_TRUE(Input_IsKeyHeld(17));
    EXPECT_TRUE(Input_IsKeyHeld(162));
    EXPECT_FALSE(Input_IsKeyHeld(163));
    EXPECT_FALSE(Input_IsKeyHeld(16));
}

TEST_F(InputHeld, KeysWithTwoPositionsAreHeldThroughEither) {
    g_held = {88};  // keypad Enter
    EXPECT_TRUE(Input_IsKeyHeld(13));
    g_held = {40};  // main Enter
    // The assignment replaces the whole set, so the keypad key is no longer down and the main one
    // is tested by itself.
    EXPECT_TRUE(Input_IsKeyHeld(13));
    g_held = {4};
    EXPECT_TRUE(Input_IsKeyHeld(65));
    EXPECT_FALSE(Input_IsKeyHeld(13));
    EXPECT_FALSE(Input_IsKeyHeld(66));
}

TEST_F(InputHeld, CodesOutsideTheKeyRangeAreNeverHeld) {
    g_held = {4, 224, 225, 229};
    // 65 + 256 has the same low byte as A, which is held here, so cutting the code down to eight
    // bits would wrongly report it as held.
    for (int vk : {0, -1, 256, 300, 65 + 256}) EXPECT_FALSE(Input_IsKeyHeld(vk)) << vk;
}

TEST(InputSynthesis, NothingIsQueuedForAKeyWithoutScancodeOrWithoutAnEventQueue) {
    EXPECT_FALSE(Input_SynthesizeKey(0, true));
    // 300 is outside the key range. The last check uses 65, which does have a scancode, so there
    // only the missing queue can make the call fail.
    EXPECT_FALSE(Input_SynthesizeKey(300, true));
    // SDL's event queue is not running in this program.
    EXPECT_FALSE(Input_SynthesizeKey(65, true));
}

}  // namespace

}  // namespace Input_test
