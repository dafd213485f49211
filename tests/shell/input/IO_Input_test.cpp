// Keyboard, mouse and touch-device state over frames: messages go into the
// pending state, IO_Update makes them the frame's state.
#include "shell/input/IO_Input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/Code_Main.h"
#include "core/GC.h"
#include "functions/Function/Function_Interaction.h"
#include "platform/Input.h"
#include "script/Code_Function.h"
#include "world/MainLoop.h"
#include "world/Room_Main.h"

namespace IO_Input_test {

namespace {

// Stands in for the system keyboard. Held reads this set whenever the input code asks whether a
// scancode is down, so a test can change the physical state without sending a message.
std::set<int> g_heldScancodes;
bool Held(int scancode) { return g_heldScancodes.count(scancode) != 0; }

// Scancodes use another numbering than the key codes in the messages: right Shift is 229 in
// g_heldScancodes but shows up as key 161, left Shift is 225 and key 160, and the generic Shift
// message carries 16.
constexpr int kLeftShiftScancode = 225;
constexpr int kRightShiftScancode = 229;

// Gives each test a quiet input state and short flag strings to compare. Tests send messages, call
// Frame to poll, then read the frame's state. The input state is global, so whatever a test leaves
// behind has to be undone by the next SetUp.
class InputStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_heldScancodes.clear();
        Input_SetScancodeHeldSource(Held);
        IO_Init();
        // IO_Init clears only the previous pointer table, so the current slots need their own
        // call. Without it a touch from an earlier test would keep its slot and shift the slot
        // numbers the tests expect.
        IO_ClearPointerSlots();
        for (int d = 0; d < IO_DEVICE_COUNT; ++d) {
            IO_ClearDevice(d);
            IO_SetTouchDevice(d, 0, 0, false);
        }
        IO_SetPendingMousePosition(0, 0);
        // Two polls are needed: if a key, button or contact was still down before the reset, the
        // first poll may report its release, and that edge is gone after the second.
        Frame();
        Frame();
    }
    // Takes Held out again, so that code run after this fixture does not ask this file's set for
    // key states.
    void TearDown() override { Input_SetScancodeHeldSource(nullptr); }

    // Only polls the input; no step or drawing runs. The last test in the file is the one that
    // goes through Run_Frame.
    static void Frame() { IO_Update(); }
    static void Type(const std::string& ascii) {
        // Plain char may be signed, so the cast keeps a byte above 0x7F from widening to a huge
        // character code. Each byte becomes one character, which is why this helper is for ASCII.
        for (char c : ascii) IO_CharMessage(static_cast<unsigned char>(c));
    }
    // Key flags of the frame as "dpr" letters (down, pressed, released), '-' when clear.
    static std::string Key(int key) {
        std::string s;
        s += IO_KeyDown(key) ? 'd' : '-';
        s += IO_KeyPressed(key) ? 'p' : '-';
        s += IO_KeyReleased(key) ? 'r' : '-';
        return s;
    }
    // Uses the same letter order as Key. Device 0 is the mouse; devices from 1 up are fed by
    // touches.
    static std::string Button(int button, int device = 0) {
        std::string s;
        s += IO_ButtonDown(button, device) ? 'd' : '-';
        s += IO_ButtonPressed(button, device) ? 'p' : '-';
        s += IO_ButtonReleased(button, device) ? 'r' : '-';
        return s;
    }
};

TEST_F(InputStateTest, HeldKeyIsPressedInItsFirstFrameOnlyAndReleasedTheFrameAfterItsUp) {
    // The second argument marks an auto-repeat. A first press passes false, and only that gives
    // the pressed edge at the next poll.
    IO_KeyDownMessage(65, false);
    EXPECT_EQ(Key(65), "---") << "nothing shows before the frame's poll";
    Frame();
    EXPECT_EQ(Key(65), "dp-");
    EXPECT_EQ(IO_GetKeyboardKey(), 65);
    EXPECT_EQ(IO_GetLastKey(), 65);
    Frame();
    EXPECT_EQ(Key(65), "d--");
    // Auto-repeat keeps the key down without pressing it again.
    IO_KeyDownMessage(65, true);
    IO_KeyDownMessage(65, true);
    Frame();
    EXPECT_EQ(Key(65), "d--");
    IO_KeyUpMessage(65);
    Frame();
    EXPECT_EQ(Key(65), "--r");
    EXPECT_EQ(IO_GetKeyboardKey(), 0);
    // The last key outlives the release, while the current key has already gone back to 0.
    EXPECT_EQ(IO_GetLastKey(), 65);
    Frame();
    EXPECT_EQ(Key(65), "---");
}

TEST_F(InputStateTest, PressAndReleaseBetweenFramesShowBothEdgesForKeysButOnlyTheReleaseForButtons) {
    IO_KeyDownMessage(32, false);
    IO_KeyUpMessage(32);
    IO_MouseDownMessage(1, 5, 6);
    IO_MouseUpMessage(1, 5, 6);
    Frame();
    // A key tapped between two polls keeps both edges but is not down, so a script testing for a
    // press still sees it. The button's press is lost in the same situation, and only its
    // last-button value tells that it went down.
    EXPECT_EQ(Key(32), "-pr");
    EXPECT_EQ(Button(1), "--r");
    EXPECT_EQ(IO_GetMouseButton(0), 0);
    EXPECT_EQ(IO_GetMouseLastButton(0), 1);
    Frame();
    EXPECT_EQ(Key(32), "---");
    EXPECT_EQ(Button(1), "---");
}

TEST_F(InputStateTest, ButtonHeldOverFramesAndItsCurrentAndLastButton) {
    IO_MouseDownMessage(2, 0, 0);
    Frame();
    EXPECT_EQ(Button(2), "dp-");
    EXPECT_EQ(IO_GetMouseButton(0), 2);
    IO_MouseDownMessage(2, 0, 0);  // a second down of a held button presses nothing
    Frame();
    EXPECT_EQ(Button(2), "d--");
    // The order matters: the down message makes 3 the current button, then the up message of 2
    // sets the current button to 0, although 3 stays held. The last button is set by downs only,
    // so it remains 3.
    IO_MouseDownMessage(3, 0, 0);
    IO_MouseUpMessage(2, 0, 0);
    Frame();
    EXPECT_EQ(Button(2), "--r");
    EXPECT_EQ(Button(3), "dp-");
    // Any button coming up clears the current button, even another one.
    EXPECT_EQ(IO_GetMouseButton(0), 0);
    EXPECT_EQ(IO_GetMouseLastButton(0), 3);
    IO_MouseDownMessage(6, 0, 0);  // no such button
    IO_MouseDownMessage(0, 0, 0);
    Frame();
    EXPECT_EQ(IO_GetMouseLastButton(0), 3);
}

TEST_F(InputStateTest, CurrentKeyFallsBackToTheHeldPreviousKey) {
    // A becomes current, then B takes over and A is remembered as the previous key. When B goes
    // up, A is still held and becomes current again; the last key stays 66 because a release does
    // not change it.
    IO_KeyDownMessage(65, false);
    IO_KeyDownMessage(66, false);
    Frame();
    EXPECT_EQ(IO_GetKeyboardKey(), 66);
    IO_KeyUpMessage(66);
    Frame();
    EXPECT_EQ(IO_GetKeyboardKey(), 65);
    EXPECT_EQ(IO_GetLastKey(), 66);
    IO_KeyUpMessage(65);
    Frame();
    EXPECT_EQ(IO_GetKeyboardKey(), 0);

    // After an auto-repeat of B, B is its own previous key: releasing it gives
    // 0 although A is still held.
    IO_KeyDownMessage(65, false);
    IO_KeyDownMessage(66, false);
    IO_KeyDownMessage(66, true);
    IO_KeyUpMessage(66);
    Frame();
    EXPECT_TRUE(IO_KeyDown(65));
    EXPECT_EQ(IO_GetKeyboardKey(), 0);

    // Releasing a key other than the current one leaves the current key.
    IO_KeyDownMessage(67, false);
    IO_KeyUpMessage(65);
    Frame();
    EXPECT_EQ(IO_GetKeyboardKey(), 67);
}

TEST_F(InputStateTest, KeyMapRenamesAndCodesAbove255AreDropped) {
    // The map is applied to the up message as well as the down message. Key 65 therefore sets and
    // releases entry 66; if only the down were mapped, 66 would stay down.
    IO_SetKeyMap(65, 66);
    IO_KeyDownMessage(65, false);
    Frame();
    EXPECT_EQ(Key(66), "dp-");
    EXPECT_EQ(Key(65), "---");
    EXPECT_EQ(IO_GetKeyboardKey(), 66);
    IO_KeyUpMessage(65);
    Frame();
    EXPECT_EQ(Key(66), "--r");

    // Mapped above 255: the A key is invisible to the tables.
    IO_SetKeyMap(65, 300);
    IO_KeyDownMessage(65, false);
    Frame();
    for (int k = 0; k < IO_KEY_COUNT; ++k) ASSERT_EQ(Key(k), "---") << k;
    EXPECT_EQ(IO_GetKeyboardKey(), 0);
    EXPECT_EQ(IO_GetLastKey(), 66);

    // These codes lie outside the map and so are not renamed, and they are dropped before they
    // reach the tables or the last key, which still holds 66 from the first mapped press.
    for (int key : {256, 1000, -1}) IO_KeyDownMessage(key, false);
    IO_KeyUpMessage(-5);
    Frame();
    for (int k = 0; k < IO_KEY_COUNT; ++k) ASSERT_EQ(Key(k), "---") << k;
    EXPECT_EQ(IO_GetLastKey(), 66);

    // Keys outside the map read as themselves and cannot be written.
    EXPECT_EQ(IO_GetKeyMap(300), 300);
    IO_SetKeyMap(300, 5);
    EXPECT_EQ(IO_GetKeyMap(300), 300);
    // Entry 65 still maps to 300 here, so the loop shows that the reset restores it along with the
    // entries that were not touched.
    IO_ResetKeyMap();
    for (int k = 0; k < IO_KEY_COUNT; ++k) ASSERT_EQ(IO_GetKeyMap(k), k);
}

TEST_F(InputStateTest, InitRestoresTheIdentityKeyMap) {
    IO_SetKeyMap(10, 20);
    // SetUp relies on this: a test that changes the map does not pass its mapping on to the next
    // one.
    IO_Init();
    EXPECT_EQ(IO_GetKeyMap(10), 10);
}

TEST_F(InputStateTest, TypedTextBackspaceAndControlCharacters) {
    Type("abc");
    EXPECT_STREQ(IO_GetKeyboardString(), "") << "the frame text follows at the poll";
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "abc");
    EXPECT_EQ(IO_GetLastChar(), static_cast<uint32_t>('c'));
    // Code 8 is backspace. It removes the last character of the text and is itself recorded as the
    // last character.
    IO_CharMessage(8);
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "ab");
    EXPECT_EQ(IO_GetLastChar(), 8u);
    // Control characters other than backspace only become the last character.
    IO_CharMessage(9);
    IO_CharMessage(13);
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "ab");
    EXPECT_EQ(IO_GetLastChar(), 13u);
    // Backspace on an empty text does nothing.
    IO_CharMessage(8);
    // The text is "ab" at this point, so two of these remove it and the third one meets an empty
    // text.
    IO_CharMessage(8);
    IO_CharMessage(8);
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_EQ(IO_TextLength(), 0);
    Type("z");
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "z");
}

TEST_F(InputStateTest, TypingPast1023CharactersRestartsFromTheLastCharacter) {
    // 1022 x's and a final q make exactly 1023 characters, which still fit. The q differs from the
    // rest so that the next check can tell which character survived: typing y cuts the text to "q"
    // and then appends, giving "qy".
    std::string typed(1022, 'x');
    typed += 'q';
    Type(typed);
    Frame();
    EXPECT_EQ(IO_TextLength(), 1023);
    EXPECT_EQ(std::string(IO_GetKeyboardString()), typed);
    Type("y");
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "qy");
    // Backspace at the limit also cuts first: the last character is then removed.
    IO_SetKeyboardString(std::string(1023, 'k').c_str());
    IO_CharMessage(8);
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(InputStateTest, ScriptTextKeeps1024CodePointsAndRoundTripsUtf8) {
    // Text set by a script is cut at 1024 code points, one more than typing can reach, and it
    // keeps the beginning instead of restarting from the end.
    IO_SetKeyboardString(std::string(2000, 'm').c_str());
    EXPECT_EQ(IO_TextLength(), 1024);
    EXPECT_EQ(std::string(IO_GetKeyboardString()), std::string(1024, 'm'));
    // Four-byte characters at the limit fit the text buffer.
    std::string wide;
    for (int i = 0; i < 1100; ++i) wide += "\xF0\x9D\x84\x9E";  // U+1D11E
    IO_SetKeyboardString(wide.c_str());
    EXPECT_EQ(IO_TextLength(), 1024);
    // The limit counts code points, not bytes: 1024 characters of four bytes each take 4096 bytes,
    // so the buffer must be sized for the widest encoding.
    EXPECT_EQ(std::strlen(IO_GetKeyboardString()), 4096u);
    // The pending text is the same: the next poll keeps it.
    const std::string mixed = "h\xC3\xA9llo \xE2\x82\xAC\xF0\x9D\x84\x9E";
    IO_SetKeyboardString(mixed.c_str());
    // Five letters, a space, the euro sign and one four-byte character make 8 code points,
    // although the string is 14 bytes long.
    EXPECT_EQ(IO_TextLength(), 8);
    Frame();
    EXPECT_EQ(std::string(IO_GetKeyboardString()), mixed);
    // A null pointer is accepted and empties the text.
    IO_SetKeyboardString(nullptr);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(InputStateTest, MalformedTextAndNonCharacterCodesBecomeReplacementCharacters) {
    // Each byte that cannot be decoded gives one U+FFFD, not one for the whole sequence: the three
    // bytes of the encoded surrogate give three, and the four bytes above U+10FFFF give four.
    // Decoding then goes on with the next byte, so the z after them survives.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"\xFF", "\xEF\xBF\xBD"},
        {"a\xC3", "a\xEF\xBF\xBD"},                          // cut sequence at the end
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},           // overlong form
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xF4\x90\x80\x80z", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},  // above U+10FFFF
    };
    for (const Case& c : cases) {
        IO_SetKeyboardString(c.in);
        EXPECT_EQ(std::string(IO_GetKeyboardString()), c.out) << c.in;
    }
    IO_SetKeyboardString("");
    // The three codes are the first value past U+10FFFF, the first surrogate and the largest
    // 32-bit value. Each is replaced by U+FFFD instead of being dropped, so the text grows by
    // three characters.
    IO_CharMessage(0x110000);
    IO_CharMessage(0xD800);
    IO_CharMessage(0xFFFFFFFFu);
    Frame();
    EXPECT_EQ(std::string(IO_GetKeyboardString()), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    // Text input arrives as UTF-8 and goes in code point by code point.
    IO_SetKeyboardString("");
    // Five bytes decode to three characters, and the last character is the code point 0xE9, not
    // the final byte 0xA9.
    IO_TextInputMessage("\xC3\xA9t\xC3\xA9");
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(IO_TextLength(), 3);
    EXPECT_EQ(IO_GetLastChar(), 0xE9u);
}

TEST_F(InputStateTest, LastCharacterSetterWidensASignedByte) {
    IO_SetLastChar(static_cast<int8_t>('Q'));
    EXPECT_EQ(IO_GetLastChar(), static_cast<uint32_t>('Q'));
    // 0xC3 as a signed byte is -61, and widening it to 32 bits copies the sign, which gives
    // 0xFFFFFFC3 and not 0xC3.
    IO_SetLastChar(static_cast<int8_t>(0xC3));
    EXPECT_EQ(IO_GetLastChar(), 0xFFFFFFC3u);
    Frame();
    EXPECT_EQ(IO_GetLastChar(), 0xFFFFFFC3u) << "the pending copy was set too";
}

TEST_F(InputStateTest, ScriptSetKeyboardKeyReadsBackUntilTheNextPoll) {
    IO_KeyDownMessage(65, false);
    Frame();
    // Writes the frame's copy only. The pending state still has 65 as its current key, and the
    // poll below brings it back. The codes 300 and -1 are ignored, so 70 stays until then.
    IO_SetKeyboardKey(70);
    EXPECT_EQ(IO_GetKeyboardKey(), 70);
    IO_SetKeyboardKey(300);
    IO_SetKeyboardKey(-1);
    EXPECT_EQ(IO_GetKeyboardKey(), 70);
    Frame();
    EXPECT_EQ(IO_GetKeyboardKey(), 65);
    // Setting the last key forgets the pending current key.
    IO_SetLastKey(5);
    EXPECT_EQ(IO_GetLastKey(), 5);
    Frame();
    EXPECT_EQ(IO_GetLastKey(), 5);
    EXPECT_EQ(IO_GetKeyboardKey(), 0);
    EXPECT_TRUE(IO_KeyDown(65));
}

TEST_F(InputStateTest, ShiftSidesAreDerivedFromTheSystemStateAndTheGenericShift) {
    // The message names only the generic Shift. Which side is meant comes from the scancodes held
    // at the time of the poll, so the set must be filled before Frame.
    g_heldScancodes = {kRightShiftScancode};
    IO_KeyDownMessage(16, false);
    Frame();
    EXPECT_EQ(Key(16), "dp-");
    EXPECT_EQ(Key(161), "dp-");
    EXPECT_EQ(Key(160), "---");
    Frame();
    EXPECT_EQ(Key(161), "d--");
    // The left one comes down too.
    g_heldScancodes = {kRightShiftScancode, kLeftShiftScancode};
    IO_KeyDownMessage(16, true);
    Frame();
    EXPECT_EQ(Key(160), "dp-");
    EXPECT_EQ(Key(161), "d--");
    // Right goes up first; the generic key stays down.
    g_heldScancodes = {kLeftShiftScancode};
    Frame();
    EXPECT_EQ(Key(161), "--r");
    EXPECT_EQ(Key(160), "d--");
    Frame();
    EXPECT_EQ(Key(161), "---");
    // Without the generic Shift in the tables (cleared by a focus change) a
    // held side does not count.
    IO_ClearKeyboard();
    Frame();
    EXPECT_EQ(Key(160), "---");
    EXPECT_EQ(Key(16), "---");
}

TEST_F(InputStateTest, WheelFlagsLastOneFrame) {
    EXPECT_TRUE(IO_WheelUpMessage());
    Frame();
    EXPECT_TRUE(IO_WheelUp(0));
    EXPECT_FALSE(IO_WheelDown(0));
    Frame();
    EXPECT_FALSE(IO_WheelUp(0));
    // Up and down are separate flags, so turning the wheel both ways within one frame does not
    // cancel out; both are reported and both clear at the next poll.
    EXPECT_TRUE(IO_WheelDownMessage());
    EXPECT_TRUE(IO_WheelUpMessage());
    Frame();
    EXPECT_TRUE(IO_WheelUp(0));
    EXPECT_TRUE(IO_WheelDown(0));
    Frame();
    EXPECT_FALSE(IO_WheelDown(0));
    for (int d : {-1, 1, 10}) EXPECT_FALSE(IO_WheelUp(d)) << d;
}

TEST_F(InputStateTest, MousePositionReachesTheFrameThePointerSlotAndTheRecorderCopy) {
    IO_SetPendingMousePosition(120, -7);
    EXPECT_EQ(IO_GetWindowX(0), 0);
    Frame();
    EXPECT_EQ(IO_GetWindowX(0), 120);
    EXPECT_EQ(IO_GetWindowY(0), -7);
    EXPECT_EQ(IO_State().mouseWindowX, 120);
    EXPECT_EQ(IO_State().mouseWindowY, -7);
    EXPECT_EQ(IO_PointerSlots()[0].x, 120);
    EXPECT_EQ(IO_PointerSlots()[0].y, -7);
    EXPECT_EQ(IO_GetRoomX(0), 120.0);
    // Devices run from 0 to 9, so 10 is the first index past the end. It reads as 0, as does -1.
    EXPECT_EQ(IO_GetWindowX(10), 0);
    EXPECT_EQ(IO_GetWindowX(-1), 0);
    // The left button doubles as pointer slot 0.
    IO_MouseDownMessage(1, 30, 40);
    EXPECT_EQ(IO_PointerSlots()[0].state, IO_POINTER_NEW);
    EXPECT_EQ(IO_PointerSlots()[0].x, 30);
    EXPECT_EQ(IO_PointerSlots()[0].id, 0);
    IO_MouseUpMessage(1, 31, 41);
    EXPECT_EQ(IO_PointerSlots()[0].state, 0);
    EXPECT_EQ(IO_PointerSlots()[0].x, 31);
    EXPECT_EQ(IO_PointerSlots()[0].y, 41);
    // Other buttons leave the slot alone.
    IO_MouseDownMessage(2, 99, 99);
    EXPECT_EQ(IO_PointerSlots()[0].state, 0);
}

TEST_F(InputStateTest, TouchDevicesFollowTheirContactFlags) {
    IO_MouseDownMessage(1, 0, 0);  // slot 0 busy: the finger gets slot 1, device 1
    ASSERT_EQ(IO_TouchDownMessage(77, 10, 20), 1);
    Frame();
    EXPECT_EQ(Button(1, 1), "dp-");
    EXPECT_EQ(Button(2, 1), "---");
    EXPECT_EQ(IO_GetWindowX(1), 10);
    EXPECT_EQ(IO_GetWindowY(1), 20);
    EXPECT_EQ(IO_PointerSlots()[1].state, IO_POINTER_NEW);
    EXPECT_EQ(IO_TouchMoveMessage(77, 15, 25), 1);
    Frame();
    EXPECT_EQ(Button(1, 1), "d--");
    EXPECT_EQ(IO_GetWindowX(1), 15);
    EXPECT_EQ(IO_PointerSlots()[1].state, IO_POINTER_MOVED);
    // The slot is freed at once, yet device 1 shows the release and the lift position 16 only
    // after the next poll.
    EXPECT_EQ(IO_TouchUpMessage(77, 16, 26), 1);
    EXPECT_EQ(IO_PointerSlots()[1].state, 0);
    Frame();
    EXPECT_EQ(Button(1, 1), "--r");
    EXPECT_EQ(IO_GetWindowX(1), 16);
    Frame();
    EXPECT_EQ(Button(1, 1), "---");
    // Messages of touch devices do not move their current button.
    EXPECT_EQ(IO_GetMouseButton(1), 0);
}

TEST_F(InputStateTest, PointerSlotsBeyondTheTenthHaveNoDeviceAndAFullTableRefuses) {
    // Touches take the lowest free slot, so ids 1 to 10 land in slots 0 to 9.
    for (int id = 1; id <= 10; ++id) ASSERT_EQ(IO_TouchDownMessage(id, id, id), id - 1);
    // The eleventh touch gets a slot but no device.
    ASSERT_EQ(IO_TouchDownMessage(11, 500, 500), 10);
    Frame();
    // Starts at 1 because device 0 is the mouse: a touch in slot 0 gives it a position but no held
    // button.
    for (int d = 1; d < IO_DEVICE_COUNT; ++d) EXPECT_EQ(Button(1, d), "dp-") << d;
    for (int d = 0; d < IO_DEVICE_COUNT; ++d) EXPECT_NE(IO_GetWindowX(d), 500) << d;
    // Together with the eleven touches above, ids 12 to IO_POINTER_SLOTS fill the table exactly,
    // so the next new touch is refused with -1.
    for (int id = 12; id <= IO_POINTER_SLOTS; ++id) ASSERT_GE(IO_TouchDownMessage(id, 0, 0), 0);
    EXPECT_EQ(IO_TouchDownMessage(9999, 0, 0), -1);
    // Unknown pointers, and a lifted pointer's id, find no slot.
    EXPECT_EQ(IO_TouchMoveMessage(5000, 0, 0), -1);
    EXPECT_EQ(IO_TouchUpMessage(3, 3, 3), 2);
    EXPECT_EQ(IO_TouchUpMessage(3, 3, 3), -1);
    // A free slot's id 0 is no pointer.
    IO_ClearPointerSlots();
    EXPECT_EQ(IO_TouchMoveMessage(0, 1, 1), -1);
    EXPECT_EQ(IO_PointerSlots()[0].state, 0);
}

TEST_F(InputStateTest, PointerTableCopiesToThePreviousOne) {
    IO_TouchDownMessage(4, 7, 8);
    IO_CopyPointerSlotsToPrevious();
    EXPECT_EQ(IO_PreviousPointerSlots()[0].id, 4);
    EXPECT_EQ(IO_PreviousPointerSlots()[0].x, 7);
    // The previous table is a copy, so freeing the slot in the current table leaves the snapshot
    // as it was.
    IO_TouchUpMessage(4, 7, 8);
    EXPECT_EQ(IO_PreviousPointerSlots()[0].state, IO_POINTER_NEW);
    IO_Init();  // clears the previous table only
    EXPECT_EQ(IO_PreviousPointerSlots()[0].state, 0);
}

TEST_F(InputStateTest, FocusChangeClearsKeysAndTheMouseButKeepsTheText) {
    Type("hi");
    IO_KeyDownMessage(65, false);
    IO_MouseDownMessage(1, 0, 0);
    Frame();
    // B, button 2 and the wheel exist only in the pending state here, while A and button 1 have
    // already been polled. The clears have to reach both, or the next Frame would bring the
    // pending ones back.
    IO_KeyDownMessage(66, false);  // pending, not yet polled
    IO_MouseDownMessage(2, 0, 0);
    IO_WheelUpMessage();
    IO_ClearKeyboard();
    IO_ClearDevice(0);
    EXPECT_EQ(Key(65), "---");
    EXPECT_EQ(IO_GetKeyboardKey(), 0);
    Frame();
    EXPECT_EQ(Key(65), "---");
    EXPECT_EQ(Key(66), "---");
    EXPECT_EQ(Button(1), "---");
    EXPECT_EQ(Button(2), "---");
    EXPECT_FALSE(IO_WheelUp(0));
    EXPECT_EQ(IO_GetLastKey(), 0);
    EXPECT_EQ(IO_GetLastChar(), 0u);
    EXPECT_EQ(IO_GetMouseLastButton(0), 0);
    EXPECT_STREQ(IO_GetKeyboardString(), "hi");
    // A key still held through the focus change comes back through its
    // auto-repeat as down, but it is not pressed again.
    IO_KeyDownMessage(65, true);
    Frame();
    EXPECT_EQ(Key(65), "d--");
    // IO_Clear empties the text too.
    IO_Clear();
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(InputStateTest, ClearingOneKeyOrOneButtonReachesThePendingCopy) {
    IO_KeyDownMessage(65, false);
    IO_KeyDownMessage(66, false);
    IO_MouseDownMessage(1, 0, 0);
    IO_MouseDownMessage(3, 0, 0);
    // Clears before the poll, while the presses are still pending. Key 66 and button 3 go through
    // as usual, so a clear touches only the entry it names.
    IO_ClearKey(65);
    IO_ButtonClear(1, 0);
    Frame();
    EXPECT_EQ(Key(65), "---");
    EXPECT_EQ(Key(66), "dp-");
    EXPECT_EQ(Button(1), "---");
    EXPECT_EQ(Button(3), "dp-");
    // Out-of-range arguments change nothing.
    IO_ClearKey(300);
    IO_ClearKey(-1);
    IO_ButtonClear(0, 0);
    IO_ButtonClear(3, 10);
    IO_ClearDevice(10);
    EXPECT_EQ(Key(66), "dp-");
    EXPECT_EQ(Button(3), "dp-");
}

TEST_F(InputStateTest, ClearingATouchDeviceLeavesTheMouse) {
    // The left button occupies slot 0, so the touch below gets slot 1 and drives device 1.
    IO_MouseDownMessage(1, 0, 0);
    IO_TouchDownMessage(20, 0, 0);
    Frame();
    IO_SetMouseButton(4, 1);
    IO_SetMouseLastButton(5, 1);
    EXPECT_EQ(IO_GetMouseButton(1), 4);
    EXPECT_EQ(IO_GetMouseLastButton(1), 5);
    // Button 0 and button 6 are both refused, so the value 4 set above remains.
    IO_SetMouseButton(0, 1);
    IO_SetMouseButton(6, 1);
    EXPECT_EQ(IO_GetMouseButton(1), 4);
    IO_ClearDevice(1);
    EXPECT_EQ(Button(1, 1), "---");
    EXPECT_EQ(IO_GetMouseButton(1), 0);
    EXPECT_EQ(IO_GetMouseLastButton(1), 0);
    EXPECT_EQ(Button(1, 0), "dp-");
    // The contact is still there: the next poll holds the button again.
    Frame();
    EXPECT_EQ(Button(1, 1), "d--");
}

TEST_F(InputStateTest, ButtonTestForAnyNoneAndOneButton) {
    // Button 0 asks whether no button has the flag and -1 whether at least one has it; other
    // values name a single button. With nothing held, 0 is therefore true and -1 false.
    struct Case {
        int button;
        bool down, pressed;
    };
    // Nothing held.
    for (const Case& c : {Case{0, true, true}, Case{-1, false, false}, Case{3, false, false}}) {
        EXPECT_EQ(IO_ButtonTest(c.button, 0, IOButtonFlag::Down), c.down) << c.button;
        EXPECT_EQ(IO_ButtonTest(c.button, 0, IOButtonFlag::Pressed), c.pressed) << c.button;
    }
    IO_MouseDownMessage(3, 0, 0);
    Frame();
    // The second poll lets the pressed edge lapse while the button stays down, so Down and Pressed
    // give opposite answers for 0: false because 3 is held, true because nothing was pressed in
    // this frame.
    Frame();
    // Button 3 held, pressed in an earlier frame.
    for (const Case& c : {Case{0, false, true}, Case{-1, true, false}, Case{3, true, false}, Case{2, false, false},
                          Case{6, false, false}, Case{-2, false, false}}) {
        EXPECT_EQ(IO_ButtonTest(c.button, 0, IOButtonFlag::Down), c.down) << c.button;
        EXPECT_EQ(IO_ButtonTest(c.button, 0, IOButtonFlag::Pressed), c.pressed) << c.button;
    }
    EXPECT_FALSE(IO_ButtonTest(-1, 10, IOButtonFlag::Down));
    // A device out of range gives false even for button 0, where an idle device would give true.
    EXPECT_FALSE(IO_ButtonTest(0, -1, IOButtonFlag::Down));
}

// The builtins as scripts call them, through the registry.
RValue CallBuiltin(const char* name, std::initializer_list<double> args) {
    int id = -1;
    // ASSERT macros need a function returning void, so an unknown name is only recorded as a
    // failure here and the call goes on.
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    BuiltinHandler handler = nullptr;
    Function_GetInfo(id, nullptr, &handler, nullptr);
    RValue result;
    // Room for four arguments. The loop below does not check the count, so callers must pass no
    // more than that. Self and other are passed as null, which limits this helper to builtins that
    // need no instance.
    RValue argv[4];
    int n = 0;
    for (double a : args) argv[n++] = RValue(a);
    if (handler) handler(result, nullptr, nullptr, n, argv);
    return result;
}

TEST_F(InputStateTest, MouseAndDeviceBuiltinsTakeTheirArgumentsInOrder) {
    Function_FreeAll();
    InitInteractionFunctions();
    IO_RegisterPlatformBuiltins();
    IO_MouseDownMessage(2, 0, 0);
    IO_TouchDownMessage(1, 0, 0);   // slot 0: device 0's position only
    IO_TouchDownMessage(2, 33, 44);  // slot 1: device 1
    // Sent after the first touch, so device 0 ends up at 5 and not at that touch's 0.
    IO_SetPendingMousePosition(5, 6);
    Frame();
    EXPECT_EQ(CallBuiltin("mouse_check_button", {2}).real, 1.0);
    EXPECT_EQ(CallBuiltin("mouse_check_button_pressed", {2}).real, 1.0);
    EXPECT_EQ(CallBuiltin("mouse_check_button_released", {2}).real, 0.0);
    // Button 0 means none, and button 2 is held, so the answer is 0.
    EXPECT_EQ(CallBuiltin("mouse_check_button", {0}).real, 0.0);
    EXPECT_EQ(CallBuiltin("device_mouse_check_button", {1, 1}).real, 1.0);
    EXPECT_EQ(CallBuiltin("device_mouse_check_button", {1, 2}).real, 0.0);
    EXPECT_EQ(CallBuiltin("Osprel_MouseCheckButtonPressed", {1, 1}).real, 1.0);
    EXPECT_EQ(CallBuiltin("device_mouse_check_button_released", {1, 1}).real, 0.0);
    EXPECT_EQ(CallBuiltin("device_mouse_x", {1}).real, 33.0);
    EXPECT_EQ(CallBuiltin("Osprel_MouseY", {1}).real, 44.0);
    EXPECT_EQ(CallBuiltin("device_mouse_x", {0}).real, 5.0);
    EXPECT_EQ(CallBuiltin("device_mouse_x", {12}).real, 0.0);
    // Missing arguments give 0 rather than reading past the list.
    EXPECT_EQ(CallBuiltin("device_mouse_check_button", {1}).real, 0.0);
    EXPECT_EQ(CallBuiltin("keyboard_check_direct", {}).real, 0.0);
    Function_FreeAll();
}

TEST_F(InputStateTest, KeyboardCheckDirectAsksTheSystemNotTheTables) {
    Function_FreeAll();
    InitInteractionFunctions();
    // Puts A into the tables while g_heldScancodes stays empty, so a builtin that read the tables
    // would return 1 below.
    IO_KeyDownMessage(65, false);
    Frame();
    EXPECT_EQ(CallBuiltin("keyboard_check_direct", {65}).real, 0.0);
    EXPECT_EQ(CallBuiltin("keyboard_check_direct", {1}).real, 0.0);
    // Key 65 is looked up through its scancode 4. Key 1 stands for any key, so it turns true with
    // it, while 66 stays false.
    g_heldScancodes = {4};  // A
    EXPECT_EQ(CallBuiltin("keyboard_check_direct", {65}).real, 1.0);
    EXPECT_EQ(CallBuiltin("keyboard_check_direct", {1}).real, 1.0);
    EXPECT_EQ(CallBuiltin("keyboard_check_direct", {66}).real, 0.0);
    Function_FreeAll();
}

}  // namespace

// ---- the frame body polls once per frame, before the step ----

std::vector<std::string> g_stepSaw;
// Runs as the step phase and notes what a step would see of key A. The letters come as pressed,
// down, released, which is not the order Key uses.
void RecordStep() {
    g_stepSaw.push_back(std::string(IO_KeyPressed(65) ? "p" : "-") + (IO_KeyDown(65) ? "d" : "-") +
                        (IO_KeyReleased(65) ? "r" : "-"));
}
// Fills the phases this test does not look at, so that Run_Frame runs them without effect.
void NoPhase() {}

TEST_F(InputStateTest, TheFrameBodyPollsBeforeTheStepOncePerFrame) {
    Run_SetWorld(FrameWorld{});
    for (int p = RUN_PHASE_BEGIN_STEP; p <= RUN_PHASE_LAST; ++p) Run_SetPhase(p, NoPhase);
    // Must come after the loop, which would otherwise replace RecordStep with NoPhase.
    Run_SetPhase(RUN_PHASE_STEP, RecordStep);
    Run_SetDrawEnabled(false);
    Run_SetFrozen(false);
    Run_SetNewRoom(-1);
    g_stepSaw.clear();
    IO_KeyDownMessage(65, false);
    Run_Frame();
    Run_Frame();
    IO_KeyUpMessage(65);
    Run_Frame();
    Run_Frame();
    // Four entries for four frames show one step per frame. The press is already visible in the
    // first step, so the poll runs before it; with a second poll in the same frame the edge would
    // be gone.
    EXPECT_EQ(g_stepSaw, (std::vector<std::string>{"pd-", "-d-", "--r", "---"}));
    // Phases and the draw switch are global and SetUp does not reset them, so the test puts them
    // back itself.
    for (int p = RUN_PHASE_BEGIN_STEP; p <= RUN_PHASE_LAST; ++p) Run_SetPhase(p, nullptr);
    Run_SetDrawEnabled(true);
    GC_StopThread();
}

}  // namespace IO_Input_test
