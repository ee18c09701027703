// The window's scancodes (USB HID usage numbers) to the keyboard model's keys.
#include <gtest/gtest.h>

#include "platform/real/real.h"

namespace {

struct KeyCase {
    int usage;
    bool num_lock;
    PcKey key;
};

const KeyCase cases[] = {
    {4, false, Key_A},
    {29, false, Key_Z},
    {16, false, Key_M},
    {30, false, Key_1},
    {38, false, Key_9},
    {39, false, Key_0},
    {40, false, Key_Enter},
    {41, false, Key_Esc},
    {42, false, Key_Backspace},
    {43, false, Key_Tab},
    {44, false, Key_Space},
    {45, false, Key_Minus},
    {46, false, Key_Equals},
    {47, false, Key_LBracket},
    {48, false, Key_RBracket},
    {49, false, Key_Backslash},
    {51, false, Key_Semicolon},
    {52, false, Key_Apostrophe},
    {53, false, Key_Grave},
    {54, false, Key_Comma},
    {55, false, Key_Period},
    {56, false, Key_Slash},
    {58, false, Key_F1},
    {67, false, Key_F10},
    {68, false, Key_F11},
    {69, false, Key_F12},
    {73, false, Key_Ins},
    {74, false, Key_Home},
    {75, false, Key_PgUp},
    {76, false, Key_Del},
    {77, false, Key_End},
    {78, false, Key_PgDn},
    {79, false, Key_Right},
    {80, false, Key_Left},
    {81, false, Key_Down},
    {82, false, Key_Up},
    {82, true, Key_Up},
    {88, true, Key_Enter},
    {86, true, Key_Minus},
    {100, false, Key_Backslash},
    {224, false, Key_LCtrl},
    {225, false, Key_LShift},
    {226, false, Key_LAlt},
    {228, false, Key_RCtrl},
    {229, false, Key_RShift},
    {230, false, Key_RAlt},
    // Keypad digits: the gray keys with Num Lock off, text alone with it on.
    {96, false, Key_Up},
    {90, false, Key_Down},
    {92, false, Key_Left},
    {94, false, Key_Right},
    {95, false, Key_Home},
    {89, false, Key_End},
    {97, false, Key_PgUp},
    {91, false, Key_PgDn},
    {98, false, Key_Ins},
    {99, false, Key_Del},
    {96, true, Key_None},
    {92, true, Key_None},
    // Keys the model does not know.
    {0, false, Key_None},
    {57, false, Key_None},
    {83, false, Key_None},
    {227, false, Key_None},
    {512, false, Key_None},
    {-1, false, Key_None},
};

TEST(Keymap, ScancodesGiveTheModelsKeys) {
    for (const KeyCase& c : cases)
        EXPECT_EQ(ScancodeToPcKey(c.usage, c.num_lock), c.key)
            << "usage " << c.usage << (c.num_lock ? " with Num Lock" : "");
}

TEST(Keymap, NoTwoMainKeysShareAPcKey) {
    // Every model key except Enter and the two backslashes comes from exactly one usage number
    // on the main block, so no key of the keyboard is lost or doubled.
    int seen[Key_Count] = {};
    for (int usage = 0; usage < 256; ++usage) {
        if (usage >= 84 && usage <= 99) continue;  // the keypad
        PcKey key = ScancodeToPcKey(usage, true);
        if (key != Key_None) ++seen[key];
    }
    for (int key = Key_Esc; key < Key_Count; ++key) {
        int expected = key == Key_Backslash ? 2 : 1;
        EXPECT_EQ(seen[key], expected) << "PcKey " << key;
    }
}

}  // namespace
