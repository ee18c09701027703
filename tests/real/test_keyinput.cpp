// Window key and text events into the keyboard buffer: one keystroke per key, carrying the
// character the layout made.
#include <gtest/gtest.h>

#include <vector>

#include "platform/real/real.h"

namespace {

enum Kind { Down, Up, Repeat, Text, Other };

struct Event {
    Kind kind;
    int usage = 0;  // USB HID usage number of the key
    const char* text = "";
};

struct InputCase {
    const char* what;
    std::vector<Event> events;
    std::vector<uint16_t> words;  // the BIOS words in the buffer afterwards
};

constexpr int A = 4, Q = 20, X = 27, Grave = 53, CapsLock = 57, ArrowUp = 82, Keypad8 = 96,
              LCtrl = 224, RAlt = 230;

const InputCase cases[] = {
    {"a letter with its text", {{Down, A}, {Text, 0, "a"}, {Up, A}}, {0x1E61}},
    {"the layout's letter on the same key", {{Down, A}, {Text, 0, "ş"}, {Up, A}}, {0x1E9F}},
    {"an auto-repeated letter",
     {{Down, A}, {Text, 0, "a"}, {Repeat, A}, {Text, 0, "a"}},
     {0x1E61, 0x1E61}},
    {"a letter whose text never came: the US character", {{Down, A}, {Other}}, {0x1E61}},
    {"a letter followed at once by another key",
     {{Down, A}, {Down, Q}, {Text, 0, "q"}},
     {0x1E61, 0x1071}},
    {"an arrow key: no text", {{Down, ArrowUp}, {Up, ArrowUp}}, {0x4800}},
    {"Ctrl-X", {{Down, LCtrl}, {Down, X}, {Up, X}, {Up, LCtrl}}, {0x2D18}},
    {"AltGr text after an Alt code is not a second keystroke",
     {{Down, RAlt}, {Down, Q}, {Text, 0, "@"}, {Up, Q}, {Up, RAlt}},
     {0x1000}},
    {"text without a key (input method)", {{Text, 0, "8"}}, {0x0038}},
    {"a keypad digit with Num Lock: one keystroke, the key's scan code and its text",
     {{Down, Keypad8}, {Text, 0, "8"}, {Up, Keypad8}},
     {0x4838}},
    {"a key the BIOS keeps to itself, then a letter",
     {{Down, CapsLock}, {Up, CapsLock}, {Down, A}, {Text, 0, "A"}},
     {0x1E41}},
    {"text of several characters", {{Down, Grave}, {Text, 0, "éx"}}, {0x2982, 0x0078}},
    {"text with no code-page form", {{Text, 0, "€"}}, {0x003F}},
};

TEST(KeyInput, KeyAndTextEventsMakeOneKeystrokeEach) {
    for (const InputCase& c : cases) {
        KeyboardReset();
        for (const Event& e : c.events) {
            switch (e.kind) {
                case Down:
                    WindowKey(e.usage, KeyPress, true);
                    break;
                case Up:
                    WindowKey(e.usage, KeyRelease, true);
                    break;
                case Repeat:
                    WindowKey(e.usage, KeyRepeat, true);
                    break;
                case Text:
                    WindowText(e.text);
                    break;
                case Other:
                    WindowOtherEvent();
                    break;
            }
        }
        WindowOtherEvent();
        std::vector<uint16_t> words;
        while (!KeyBufferEmpty()) words.push_back(KeyBufferTake());
        EXPECT_EQ(words, c.words) << c.what;
    }
    KeyboardReset();
}

TEST(KeyInput, ArrowReleaseWithNumLockLeavesTheFakeShiftRelease) {
    KeyboardReset();
    WindowKey(ArrowUp, KeyPress, true);
    EXPECT_TRUE(KeystrokeWaiting());  // the program's look: a key waits, then the last byte
    EXPECT_EQ(KeyboardLastByte(), 0x48);
    WindowKey(ArrowUp, KeyRelease, true);
    EXPECT_EQ(KeyboardLastByte(), 0xAA);
    KeyboardReset();
}

// A held arrow's auto-repeat and its release in one batch of window events: the release byte
// comes only after the program's look has found the repeat, so nothing stale is left behind.
TEST(KeyInput, ARepeatAndItsReleaseInOneBatchComeInOrder) {
    KeyboardReset();
    WindowKey(ArrowUp, KeyPress, true);
    WindowOtherEvent();
    ASSERT_TRUE(KeystrokeWaiting());
    EXPECT_EQ(KeyboardLastByte(), 0x48);
    EXPECT_EQ(KeyBufferTake(), 0x4800);
    // The batch.
    WindowKey(ArrowUp, KeyRepeat, true);
    WindowKey(ArrowUp, KeyRelease, true);
    WindowOtherEvent();
    ASSERT_TRUE(KeystrokeWaiting());
    EXPECT_EQ(KeyboardLastByte(), 0x48) << "the release stood in front of the repeat";
    EXPECT_EQ(KeyBufferTake(), 0x4800);
    EXPECT_FALSE(KeystrokeWaiting());
    EXPECT_EQ(KeyboardLastByte(), 0xAA);
    WindowKey(80, KeyPress, true);  // the left arrow
    ASSERT_TRUE(KeystrokeWaiting());
    EXPECT_EQ(KeyboardLastByte(), 0x4B);
    EXPECT_EQ(KeyBufferTake(), 0x4B00);
    EXPECT_TRUE(KeyBufferEmpty());
    KeyboardReset();
}

}  // namespace
