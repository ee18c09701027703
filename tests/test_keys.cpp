// The keyboard model: the controller's last byte and the BIOS words for sequences of key events.
#include <gtest/gtest.h>

#include <vector>

#include "platform/keys.h"

namespace {

struct Ev {
    PcKey key;
    KeyAction action;
    bool num_lock = true;
    uint8_t text = 0;
};

struct KeyCase {
    const char* what;
    std::vector<Ev> events;
    uint8_t last_byte;
    std::vector<uint16_t> buffer;
};

constexpr KeyAction P = KeyPress, R = KeyRelease, T = KeyRepeat;

const KeyCase KeyCases[] = {
    {"arrow press, Num Lock on", {{Key_Up, P}}, 0x48, {0x4800}},
    {"arrow release, Num Lock on: the fake shift release",
     {{Key_Up, P}, {Key_Up, R}},
     0xAA,
     {0x4800}},
    {"arrow release, Num Lock off", {{Key_Up, P, false}, {Key_Up, R, false}}, 0xC8, {0x4800}},
    {"arrow repeat ends in the make code", {{Key_Left, P}, {Key_Left, T}}, 0x4B, {0x4B00, 0x4B00}},
    {"left Shift held, Num Lock off: press",
     {{Key_LShift, P, false}, {Key_Up, P, false}},
     0x48,
     {0x4800}},
    {"left Shift held, Num Lock off: release re-presses Shift",
     {{Key_LShift, P, false}, {Key_Up, P, false}, {Key_Up, R, false}},
     0x2A,
     {0x4800}},
    {"right Shift held, Num Lock off: release re-presses it",
     {{Key_RShift, P, false}, {Key_Down, P, false}, {Key_Down, R, false}},
     0x36,
     {0x5000}},
    {"both Shifts held, Num Lock off: left re-pressed last",
     {{Key_LShift, P, false}, {Key_RShift, P, false}, {Key_Right, P, false}, {Key_Right, R, false}},
     0x2A,
     {0x4D00}},
    {"Shift held, Num Lock on: no fake codes",
     {{Key_LShift, P}, {Key_Up, P}, {Key_Up, R}},
     0xC8,
     {0x4800}},
    {"Shift released after an arrow with Num Lock on",
     {{Key_Up, P}, {Key_LShift, P}, {Key_LShift, R}},
     0xAA,
     {0x4800}},
    {"left Shift press", {{Key_LShift, P}}, 0x2A, {}},
    {"right Shift press and release", {{Key_RShift, P}, {Key_RShift, R}}, 0xB6, {}},
    {"right Ctrl: E0 1D then E0 9D", {{Key_RCtrl, P}, {Key_RCtrl, R}}, 0x9D, {}},
    {"right Alt press", {{Key_RAlt, P}}, 0x38, {}},
    {"letter", {{Key_A, P}}, 0x1E, {0x1E61}},
    {"letter release adds nothing", {{Key_A, P}, {Key_A, R}}, 0x9E, {0x1E61}},
    {"Shift for upper case and symbols",
     {{Key_LShift, P}, {Key_A, P}, {Key_1, P}, {Key_Slash, P}},
     0x35,
     {0x1E41, 0x0221, 0x353F}},
    {"US layout digits and punctuation",
     {{Key_0, P}, {Key_Minus, P}, {Key_Space, P}},
     0x39,
     {0x0B30, 0x0C2D, 0x3920}},
    {"host layout text wins", {{Key_S, P, true, 0x9F}}, 0x1F, {0x1F9F}},
    {"Ctrl-X is 24", {{Key_LCtrl, P}, {Key_X, P}}, 0x2D, {0x2D18}},
    {"Ctrl-A is 1, Ctrl-Z 26", {{Key_RCtrl, P}, {Key_A, P}, {Key_Z, P}}, 0x2C, {0x1E01, 0x2C1A}},
    {"Alt-X and Alt-O", {{Key_LAlt, P}, {Key_X, P}, {Key_O, P}}, 0x18, {0x2D00, 0x1800}},
    {"Alt released: letters are text again",
     {{Key_LAlt, P}, {Key_LAlt, R}, {Key_X, P}},
     0x2D,
     {0x2D78}},
    {"Esc, Enter, Backspace, Tab",
     {{Key_Esc, P}, {Key_Enter, P}, {Key_Backspace, P}, {Key_Tab, P}},
     0x0F,
     {0x011B, 0x1C0D, 0x0E08, 0x0F09}},
    {"function keys",
     {{Key_F1, P}, {Key_F10, P}, {Key_F11, P}, {Key_F12, P}},
     0x58,
     {0x3B00, 0x4400, 0x8500, 0x8600}},
    {"gray navigation keys",
     {{Key_Home, P},
      {Key_End, P},
      {Key_PgUp, P},
      {Key_PgDn, P},
      {Key_Ins, P},
      {Key_Del, P},
      {Key_Down, P},
      {Key_Right, P}},
     0x4D,
     {0x4700, 0x4F00, 0x4900, 0x5100, 0x5200, 0x5300, 0x5000, 0x4D00}},
    {"Ctrl and Alt arrows are not arrows",
     {{Key_LCtrl, P}, {Key_Up, P}, {Key_Left, P}, {Key_LCtrl, R}, {Key_RAlt, P}, {Key_Down, P}},
     0x50,
     {0x8D00, 0x7300, 0xA000}},
    {"modified function keys",
     {{Key_LShift, P},
      {Key_F1, P},
      {Key_LShift, R},
      {Key_LCtrl, P},
      {Key_F10, P},
      {Key_LCtrl, R},
      {Key_LAlt, P},
      {Key_F12, P}},
     0x58,
     {0x5400, 0x6700, 0x8C00}},
    {"back-tab, Alt-digit, Alt-Esc; Alt with punctuation makes nothing",
     {{Key_LShift, P},
      {Key_Tab, P},
      {Key_LShift, R},
      {Key_LAlt, P},
      {Key_1, P},
      {Key_Esc, P},
      {Key_Comma, P}},
     0x33,
     {0x0F00, 0x7800, 0x0100}},
    {"Del release with Num Lock on", {{Key_Del, P}, {Key_Del, R}}, 0xAA, {0x5300}},
    // Keys the BIOS keeps to itself: they move the last byte and put nothing in the buffer.
    {"Caps, Num and Scroll Lock",
     {{Key_CapsLock, P}, {Key_CapsLock, R}, {Key_NumLock, P}, {Key_ScrollLock, P}},
     0x46,
     {}},
    {"Windows and menu keys",
     {{Key_LGui, P}, {Key_Application, P}, {Key_Application, R}},
     0xDD,
     {}},
    {"a media key", {{Key_VolumeUp, P}, {Key_VolumeUp, R}}, 0xB0, {}},
    {"the Korean keys have no release code", {{Key_Hangul, P}, {Key_Hangul, R}}, 0xF2, {}},
    // Pause: its six bytes on the press, nothing on the release; with Ctrl it is Break.
    {"Pause", {{Key_Pause, P}, {Key_Pause, R}}, 0xC5, {}},
    {"Ctrl-Break", {{Key_LCtrl, P}, {Key_Pause, P}, {Key_Pause, R}}, 0xC6, {}},
    // Print Screen: released as a gray key with Num Lock on, so it too ends in 0xAA; with Shift
    // it is E0 37 alone, with Alt it is SysReq.
    {"Print Screen release", {{Key_PrintScreen, P}, {Key_PrintScreen, R}}, 0xAA, {}},
    {"Shift-Print Screen release",
     {{Key_LShift, P}, {Key_PrintScreen, P}, {Key_PrintScreen, R}},
     0xB7,
     {}},
    {"Alt-Print Screen is SysReq", {{Key_LAlt, P}, {Key_PrintScreen, P}}, 0x54, {}},
    {"keypad / with Shift held: the held Shift pressed again after it",
     {{Key_LShift, P}, {Key_KPDivide, P}, {Key_KPDivide, R}},
     0x2A,
     {0x352F}},
    // The keypad: digits with Num Lock on, the navigation keys without it, and Shift swaps them.
    {"keypad 8 with Num Lock on: a digit, and no 0xAA on release",
     {{Key_KP8, P}, {Key_KP8, R}},
     0xC8,
     {0x4838}},
    {"keypad 8 with Num Lock off is the Up code of the BIOS",
     {{Key_KP8, P, false}, {Key_KP8, R, false}},
     0xC8,
     {0x4800}},
    {"keypad digits with Shift swap digits and navigation",
     {{Key_LShift, P}, {Key_KP4, P}, {Key_LShift, P, false}, {Key_KP4, P, false}},
     0x4B,
     {0x4B00, 0x4B34}},
    {"keypad 5 without Num Lock makes no keystroke", {{Key_KP5, P, false}}, 0x4C, {}},
    {"keypad Ctrl-8 is Ctrl-Up", {{Key_LCtrl, P}, {Key_KP8, P, false}}, 0x48, {0x8D00}},
    {"keypad operators and Enter",
     {{Key_KPPlus, P}, {Key_KPMinus, P}, {Key_KPMultiply, P}, {Key_KPEnter, P}, {Key_KPEnter, R}},
     0x9C,
     {0x4E2B, 0x4A2D, 0x372A, 0x1C0D}},
    {"keypad period with the host layout's comma", {{Key_KPPeriod, P, true, ','}}, 0x53, {0x532C}},
    {"the ISO key beside left Shift", {{Key_NonUsBackslash, P}}, 0x56, {0x565C}},
};

// The program's look at the keyboard in one pass: is a key waiting, then the last byte.
uint8_t Look() {
    KeystrokeWaiting();
    return KeyboardLastByte();
}

std::vector<uint16_t> DrainBuffer() {
    std::vector<uint16_t> words;
    while (!KeyBufferEmpty()) words.push_back(KeyBufferTake());
    return words;
}

// Each event followed by a look, as the program polls between keystrokes; the arrows as a real
// keyboard sends them with the Num Lock state given.
TEST(KeyModel, LastByteAndBufferForEventSequences) {
    for (const KeyCase& c : KeyCases) {
        KeyboardReset();
        KeyboardArrowsFollowNumLock(true);
        for (const Ev& e : c.events) {
            KeyboardEvent(e.key, e.action, e.num_lock, e.text);
            Look();
        }
        EXPECT_EQ(int{KeyboardLastByte()}, int{c.last_byte}) << c.what;
        EXPECT_EQ(DrainBuffer(), c.buffer) << c.what;
    }
}

// By default the arrows are sent as with Num Lock on whatever the desktop's state, so letting one
// go leaves 0xAA; the keypad and the other gray keys still follow the state given.
TEST(KeyModel, ArrowsAreSentAsWithNumLockOnByDefault) {
    const KeyCase cases[] = {
        {"arrow release, Num Lock off", {{Key_Up, P, false}, {Key_Up, R, false}}, 0xAA, {0x4800}},
        {"each arrow", {{Key_Down, P, false}, {Key_Right, R, false}}, 0xAA, {0x5000}},
        {"left Shift held: no fake codes, as with Num Lock on",
         {{Key_LShift, P, false}, {Key_Left, P, false}, {Key_Left, R, false}},
         0xCB,
         {0x4B00}},
        {"Home, Num Lock off: no fake shift",
         {{Key_Home, P, false}, {Key_Home, R, false}},
         0xC7,
         {0x4700}},
        {"keypad 8, Num Lock off: the BIOS Up, no fake shift",
         {{Key_KP8, P, false}, {Key_KP8, R, false}},
         0xC8,
         {0x4800}},
        {"keypad 8, Num Lock on: a digit", {{Key_KP8, P}, {Key_KP8, R}}, 0xC8, {0x4838}},
    };
    for (const KeyCase& c : cases) {
        KeyboardReset();
        for (const Ev& e : c.events) {
            KeyboardEvent(e.key, e.action, e.num_lock, e.text);
            Look();
        }
        EXPECT_EQ(int{KeyboardLastByte()}, int{c.last_byte}) << c.what;
        EXPECT_EQ(DrainBuffer(), c.buffer) << c.what;
    }
}

// The window losing the keys: the held modifiers are let go and the left Shift's release byte
// comes last, after the keystrokes before it were looked at.
TEST(KeyModel, KeysLostLetGoOfTheModifiersAndEndInTheReleaseByte) {
    KeyboardReset();
    KeyboardArrowsFollowNumLock(true);
    KeyboardEvent(Key_Up, KeyPress, false, 0);
    KeyboardKeysLost();
    EXPECT_EQ(Look(), 0x48) << "the loss stood in front of the keystroke before it";
    EXPECT_EQ(KeyBufferTake(), 0x4800);
    EXPECT_EQ(Look(), 0xAA);

    KeyboardReset();
    KeyboardEvent(Key_LCtrl, KeyPress, true, 0);
    KeyboardEvent(Key_RAlt, KeyPress, true, 0);
    KeyboardKeysLost();
    EXPECT_EQ(Look(), 0xAA);
    KeyboardEvent(Key_X, KeyPress, true, 0);  // no longer Ctrl-X, nor Alt-X
    EXPECT_EQ(DrainBuffer(), (std::vector<uint16_t>{0x2D78}));
    KeyboardReset();
}

// Every letter and digit against the keyboard's rows: set 1 numbers keys along each row.
TEST(KeyModel, LettersAndDigitsFollowTheKeyboardRows) {
    const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "zxcvbnm,./"};
    const uint8_t first_scan[] = {0x02, 0x10, 0x1E, 0x2C};
    for (int row = 0; row < 4; ++row) {
        for (const char* c = rows[row]; *c; ++c) {
            PcKey key = Key_None;
            if (*c >= 'a' && *c <= 'z') key = static_cast<PcKey>(Key_A + (*c - 'a'));
            if (*c >= '0' && *c <= '9') key = static_cast<PcKey>(Key_0 + (*c - '0'));
            if (key == Key_None) continue;
            const uint8_t scan = static_cast<uint8_t>(first_scan[row] + (c - rows[row]));
            KeyboardReset();
            KeyboardEvent(key, KeyPress, true, 0);
            EXPECT_EQ(int{KeyboardLastByte()}, scan) << *c;
            EXPECT_EQ(KeyBufferTake(), scan << 8 | static_cast<uint8_t>(*c)) << *c;
            KeyboardEvent(key, KeyRelease, true, 0);
            EXPECT_EQ(int{KeyboardLastByte()}, scan | 0x80) << *c;
            EXPECT_TRUE(KeyBufferEmpty()) << *c;
        }
    }
}

TEST(KeyModel, BufferHoldsFifteenAndDropsTheRest) {
    KeyboardReset();
    const PcKey letters[] = {Key_A, Key_B, Key_C, Key_D, Key_E, Key_F, Key_G, Key_H,
                             Key_I, Key_J, Key_K, Key_L, Key_M, Key_N, Key_O, Key_P};
    for (PcKey k : letters) {
        KeyboardEvent(k, KeyPress, true, 0);
        Look();
    }
    std::vector<uint16_t> words = DrainBuffer();
    ASSERT_EQ(words.size(), 15u);
    EXPECT_EQ(words.front(), 0x1E61);  // oldest kept
    EXPECT_EQ(words.back(), 0x186F);   // 'o', the fifteenth; 'p' was dropped
    // Room again once taken.
    KeyboardEvent(Key_Q, KeyPress, true, 0);
    EXPECT_EQ(DrainBuffer(), std::vector<uint16_t>{0x1071});
    EXPECT_EQ(KeyBufferTake(), 0);
}

// Events that come together (one batch of window events) reach the port in order, and none
// before the program has looked at the keystrokes put ahead of it: a read of the last byte, or
// taking the keystroke. "R" is a look (is a key waiting, then the read), "T" a take; the
// bytes are what each read shows.
TEST(KeyModel, EventsWaitUntilTheProgramHasLookedAtTheKeystrokesBeforeThem) {
    struct Step {
        // 'E' an event, 'X' text apart from a key, 'R' a look (KeystrokeWaiting, then the read),
        // 'W' and 'B' its two halves alone, 'Q' another part asking whether the buffer is empty,
        // 'T' a take.
        char what;
        PcKey key = Key_None;
        KeyAction action = KeyPress;
        int expect = -1;  // the byte read, or the word taken
    };
    struct OrderCase {
        const char* what;
        std::vector<Step> steps;
    };
    const OrderCase cases[] = {
        {"a repeat and its release together: the release waits for the look",
         {{'E', Key_Up, P},
          {'R', Key_None, P, 0x48},
          {'T', Key_None, P, 0x4800},
          {'E', Key_Up, T},
          {'E', Key_Up, R},
          {'R', Key_None, P, 0x48},
          {'T', Key_None, P, 0x4800},
          {'R', Key_None, P, 0xAA},
          {'E', Key_Left, P},
          {'R', Key_None, P, 0x4B},
          {'T', Key_None, P, 0x4B00}}},
        {"a press and release with a next press together: no keystroke between, no wait",
         {{'E', Key_Up, P},
          {'E', Key_Up, R},
          {'E', Key_Down, P},
          {'R', Key_None, P, 0x48},
          {'T', Key_None, P, 0x4800},
          {'R', Key_None, P, 0x50},
          {'T', Key_None, P, 0x5000}}},
        {"looked at but left unread under the release byte: the next event comes at a read",
         {{'E', Key_LShift, P},
          {'E', Key_LShift, R},
          {'X', Key_None, P, 'a'},
          {'E', Key_Down, P},
          {'R', Key_None, P, 0xAA},
          {'R', Key_None, P, 0x50},
          {'T', Key_None, P, 0x0061},
          {'T', Key_None, P, 0x5000}}},
        {"a keystroke that came after KeyWaiting answered is not looked at by the read after it",
         {{'E', Key_Up, P},
          {'R', Key_None, P, 0x48},
          {'T', Key_None, P, 0x4800},
          {'W', Key_None, P, 0},
          {'E', Key_Up, T},
          {'E', Key_Up, R},
          {'Q', Key_None, P, 1},
          {'B', Key_None, P, 0x48},
          {'B', Key_None, P, 0x48},
          {'R', Key_None, P, 0x48},
          {'T', Key_None, P, 0x4800},
          {'R', Key_None, P, 0xAA}}},
        {"events with no keystroke pass at once",
         {{'E', Key_LShift, P}, {'E', Key_LShift, R}, {'R', Key_None, P, 0xAA}}},
        {"text apart from its key keeps its place",
         {{'E', Key_A, P},
          {'X', Key_None, P, 0x80},
          {'E', Key_A, R},
          {'R', Key_None, P, 0x1E},
          {'T', Key_None, P, 0x1E61},
          {'R', Key_None, P, 0x1E},
          {'T', Key_None, P, 0x0080},
          {'R', Key_None, P, 0x9E}}},
    };
    for (const OrderCase& c : cases) {
        KeyboardReset();
        int n = 0;
        for (const Step& st : c.steps) {
            ++n;
            if (st.what == 'E') KeyboardEvent(st.key, st.action, true, 0);
            if (st.what == 'X') KeyboardText(static_cast<uint8_t>(st.expect));
            if (st.what == 'R') {
                EXPECT_EQ(int{Look()}, st.expect) << c.what << ", step " << n;
            }
            if (st.what == 'W') {
                EXPECT_EQ(int{KeystrokeWaiting()}, st.expect) << c.what << ", step " << n;
            }
            if (st.what == 'Q') {
                EXPECT_EQ(int{!KeyBufferEmpty()}, st.expect) << c.what << ", step " << n;
            }
            if (st.what == 'B') {
                EXPECT_EQ(int{KeyboardLastByte()}, st.expect) << c.what << ", step " << n;
            }
            if (st.what == 'T') {
                EXPECT_EQ(int{KeyBufferTake()}, st.expect) << c.what << ", step " << n;
            }
        }
        EXPECT_TRUE(KeyBufferEmpty()) << c.what;
    }
}

// The program may not look for a long while (a mouse button held on a check box): the events
// that pile up are never lost, the oldest go through once the keyboard's queue is full.
TEST(KeyModel, EventsPilingUpUnreadAreKeptInOrder) {
    KeyboardReset();
    KeyboardEvent(Key_Up, KeyPress, true, 0);
    for (int i = 0; i < 100; ++i) KeyboardEvent(Key_Up, KeyRepeat, true, 0);
    KeyboardEvent(Key_Up, KeyRelease, true, 0);
    const std::vector<uint16_t> words = DrainBuffer();
    EXPECT_GE(words.size(), 15u);
    for (uint16_t w : words) EXPECT_EQ(w, 0x4800);
    EXPECT_EQ(KeyboardLastByte(), 0xAA) << "the release came last";
}

TEST(KeyModel, TextApartFromItsKeyAndWhichKeysMakeText) {
    KeyboardReset();
    KeyboardText(0x80);  // a composed character
    EXPECT_EQ(DrainBuffer(), std::vector<uint16_t>{0x0080});
    EXPECT_TRUE(KeyMakesText(Key_A, true));
    EXPECT_TRUE(KeyMakesText(Key_Space, true));
    EXPECT_TRUE(KeyMakesText(Key_Slash, true));
    EXPECT_FALSE(KeyMakesText(Key_Up, true));
    EXPECT_FALSE(KeyMakesText(Key_Enter, true));
    EXPECT_FALSE(KeyMakesText(Key_LShift, true));
    KeyboardEvent(Key_LShift, KeyPress, true, 0);
    EXPECT_TRUE(KeyMakesText(Key_A, true));
    KeyboardEvent(Key_RCtrl, KeyPress, true, 0);
    EXPECT_FALSE(KeyMakesText(Key_A, true));
    KeyboardEvent(Key_RCtrl, KeyRelease, true, 0);
    KeyboardEvent(Key_LAlt, KeyPress, true, 0);
    EXPECT_FALSE(KeyMakesText(Key_A, true));
    KeyboardReset();
    EXPECT_TRUE(KeyMakesText(Key_A, true));
    EXPECT_TRUE(KeyMakesText(Key_KP7, true));
    EXPECT_FALSE(KeyMakesText(Key_KP7, false));
    EXPECT_TRUE(KeyMakesText(Key_KPPlus, false));
    EXPECT_FALSE(KeyMakesText(Key_KPEnter, true));
    EXPECT_FALSE(KeyMakesText(Key_CapsLock, true));
    EXPECT_EQ(KeyboardLastByte(), 0);
}

}  // namespace
