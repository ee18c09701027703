// The window's scancodes (USB HID usage numbers) through the keyboard model: every key SDL
// reports that a PC keyboard has gives its scan code set 1 make and break bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/real/real.h"

namespace {

// One row of the expected key map. Usages are unique, but bytes need not be: 49 and 50 both send
// 2B, and 101 and 118 both send E0 5D. The byte strings are compared as text with what Hex
// returns, so they must be upper-case, two digits a byte, with one space between bytes.
struct KeyCase {
    int usage;
    const char* name;
    // With Num Lock on, the grey editing and arrow keys are wrapped in a fake shift: Insert sends
    // E0 2A before its own E0 52. The keypad keys that share the second code, such as Keypad 0
    // with plain 52, have neither prefix.
    const char* make;     // bytes sent when pressed, Num Lock on, nothing else held
    // Normally the make code with its top bit set, so 1E becomes 9E; after an E0 only the code
    // byte changes, E0 35 to E0 B5. The fake shift is undone last, as in E0 D2 E0 AA. Empty for
    // keys that send nothing when let go: Pause, Lang1 and Lang2.
    const char* release;  // and when released
};

// clang-format off
const KeyCase cases[] = {
    {4, "A", "1E", "9E"},
    {5, "B", "30", "B0"},
    {6, "C", "2E", "AE"},
    {7, "D", "20", "A0"},
    {8, "E", "12", "92"},
    {9, "F", "21", "A1"},
    {10, "G", "22", "A2"},
    {11, "H", "23", "A3"},
    {12, "I", "17", "97"},
    {13, "J", "24", "A4"},
    {14, "K", "25", "A5"},
    {15, "L", "26", "A6"},
    {16, "M", "32", "B2"},
    {17, "N", "31", "B1"},
    {18, "O", "18", "98"},
    {19, "P", "19", "99"},
    {20, "Q", "10", "90"},
    {21, "R", "13", "93"},
    {22, "S", "1F", "9F"},
    {23, "T", "14", "94"},
    {24, "U", "16", "96"},
    {25, "V", "2F", "AF"},
    {26, "W", "11", "91"},
    {27, "X", "2D", "AD"},
    {28, "Y", "15", "95"},
    {29, "Z", "2C", "AC"},
    {30, "1", "02", "82"},
    {31, "2", "03", "83"},
    {32, "3", "04", "84"},
    {33, "4", "05", "85"},
    {34, "5", "06", "86"},
    {35, "6", "07", "87"},
    {36, "7", "08", "88"},
    {37, "8", "09", "89"},
    {38, "9", "0A", "8A"},
    {39, "0", "0B", "8B"},
    {40, "Return", "1C", "9C"},
    {41, "Escape", "01", "81"},
    {42, "Backspace", "0E", "8E"},
    {43, "Tab", "0F", "8F"},
    {44, "Space", "39", "B9"},
    {45, "-", "0C", "8C"},
    {46, "=", "0D", "8D"},
    {47, "[", "1A", "9A"},
    {48, "]", "1B", "9B"},
    {49, "\\", "2B", "AB"},
    {50, "non-US #", "2B", "AB"},
    {51, ";", "27", "A7"},
    {52, "'", "28", "A8"},
    {53, "`", "29", "A9"},
    {54, ",", "33", "B3"},
    {55, ".", "34", "B4"},
    {56, "/", "35", "B5"},
    {57, "CapsLock", "3A", "BA"},
    {58, "F1", "3B", "BB"},
    {59, "F2", "3C", "BC"},
    {60, "F3", "3D", "BD"},
    {61, "F4", "3E", "BE"},
    {62, "F5", "3F", "BF"},
    {63, "F6", "40", "C0"},
    {64, "F7", "41", "C1"},
    {65, "F8", "42", "C2"},
    {66, "F9", "43", "C3"},
    {67, "F10", "44", "C4"},
    {68, "F11", "57", "D7"},
    {69, "F12", "58", "D8"},
    {70, "PrintScreen", "E0 2A E0 37", "E0 B7 E0 AA"},
    {71, "ScrollLock", "46", "C6"},
    {72, "Pause", "E1 1D 45 E1 9D C5", ""},
    {73, "Insert", "E0 2A E0 52", "E0 D2 E0 AA"},
    {74, "Home", "E0 2A E0 47", "E0 C7 E0 AA"},
    {75, "PageUp", "E0 2A E0 49", "E0 C9 E0 AA"},
    {76, "Delete", "E0 2A E0 53", "E0 D3 E0 AA"},
    {77, "End", "E0 2A E0 4F", "E0 CF E0 AA"},
    {78, "PageDown", "E0 2A E0 51", "E0 D1 E0 AA"},
    {79, "Right", "E0 2A E0 4D", "E0 CD E0 AA"},
    {80, "Left", "E0 2A E0 4B", "E0 CB E0 AA"},
    {81, "Down", "E0 2A E0 50", "E0 D0 E0 AA"},
    {82, "Up", "E0 2A E0 48", "E0 C8 E0 AA"},
    {83, "NumLock", "45", "C5"},
    {84, "Keypad /", "E0 35", "E0 B5"},
    {85, "Keypad *", "37", "B7"},
    {86, "Keypad -", "4A", "CA"},
    {87, "Keypad +", "4E", "CE"},
    {88, "Keypad Enter", "E0 1C", "E0 9C"},
    {89, "Keypad 1", "4F", "CF"},
    {90, "Keypad 2", "50", "D0"},
    {91, "Keypad 3", "51", "D1"},
    {92, "Keypad 4", "4B", "CB"},
    {93, "Keypad 5", "4C", "CC"},
    {94, "Keypad 6", "4D", "CD"},
    {95, "Keypad 7", "47", "C7"},
    {96, "Keypad 8", "48", "C8"},
    {97, "Keypad 9", "49", "C9"},
    {98, "Keypad 0", "52", "D2"},
    {99, "Keypad .", "53", "D3"},
    {100, "non-US \\", "56", "D6"},
    {101, "Application", "E0 5D", "E0 DD"},
    {102, "Power", "E0 5E", "E0 DE"},
    {103, "Keypad =", "59", "D9"},
    {104, "F13", "64", "E4"},
    {105, "F14", "65", "E5"},
    {106, "F15", "66", "E6"},
    {107, "F16", "67", "E7"},
    {108, "F17", "68", "E8"},
    {109, "F18", "69", "E9"},
    {110, "F19", "6A", "EA"},
    {111, "F20", "6B", "EB"},
    {112, "F21", "6C", "EC"},
    {113, "F22", "6D", "ED"},
    {114, "F23", "6E", "EE"},
    {115, "F24", "76", "F6"},
    {118, "Menu", "E0 5D", "E0 DD"},
    {120, "Stop", "E0 68", "E0 E8"},
    {127, "Mute", "E0 20", "E0 A0"},
    {128, "VolumeUp", "E0 30", "E0 B0"},
    {129, "VolumeDown", "E0 2E", "E0 AE"},
    {133, "Keypad ,", "7E", "FE"},
    {135, "International1 (Ro)", "73", "F3"},
    {136, "International2 (Katakana/Hiragana)", "70", "F0"},
    {137, "International3 (Yen)", "7D", "FD"},
    {138, "International4 (Henkan)", "79", "F9"},
    {139, "International5 (Muhenkan)", "7B", "FB"},
    {140, "International6 (Keypad ,)", "5C", "DC"},
    {144, "Lang1 (Hangul)", "F2", ""},
    {145, "Lang2 (Hanja)", "F1", ""},
    {146, "Lang3 (Katakana)", "78", "F8"},
    {147, "Lang4 (Hiragana)", "77", "F7"},
    {148, "Lang5 (Zenkaku/Hankaku)", "76", "F6"},
    {154, "SysReq", "54", "D4"},
    {224, "LeftCtrl", "1D", "9D"},
    {225, "LeftShift", "2A", "AA"},
    {226, "LeftAlt", "38", "B8"},
    {227, "LeftGUI", "E0 5B", "E0 DB"},
    {228, "RightCtrl", "E0 1D", "E0 9D"},
    {229, "RightShift", "36", "B6"},
    {230, "RightAlt", "E0 38", "E0 B8"},
    {231, "RightGUI", "E0 5C", "E0 DC"},
    {258, "AudioNext", "E0 19", "E0 99"},
    {259, "AudioPrev", "E0 10", "E0 90"},
    {260, "AudioStop", "E0 24", "E0 A4"},
    {261, "AudioPlay", "E0 22", "E0 A2"},
    {262, "AudioMute", "E0 20", "E0 A0"},
    {263, "MediaSelect", "E0 6D", "E0 ED"},
    {264, "WWW", "E0 32", "E0 B2"},
    {265, "Mail", "E0 6C", "E0 EC"},
    {266, "Calculator", "E0 21", "E0 A1"},
    {267, "Computer", "E0 6B", "E0 EB"},
    {268, "AC Search", "E0 65", "E0 E5"},
    {269, "AC Home", "E0 32", "E0 B2"},
    {270, "AC Back", "E0 6A", "E0 EA"},
    {271, "AC Forward", "E0 69", "E0 E9"},
    {272, "AC Stop", "E0 68", "E0 E8"},
    {273, "AC Refresh", "E0 67", "E0 E7"},
    {274, "AC Bookmarks", "E0 66", "E0 E6"},
    {282, "Sleep", "E0 5F", "E0 DF"},
};
// clang-format on

// SDL's named scancodes that no PC keyboard sends anything for: Execute to Find (Sun keys), the
// AS/400 keypad "=", International7-9, Lang6-9, AltErase to ExSel, the calculator keypad,
// Mode, and brightness, illumination, eject, App1/2, rewind, fast forward and the phone keys.
bool HasNoPcCode(int usage) {
    // The exceptions inside the ranges are the usages that have a row in cases: 118 (Menu), 120
    // (Stop), 154 (SysReq) and 282 (Sleep). A usage that gains a row has to be taken out of these
    // ranges too, or EveryNamedScancodeIsInTheTableOrHasNoPcCode fails for it.
    return (usage >= 116 && usage <= 126 && usage != 118 && usage != 120) || usage == 134 ||
           (usage >= 141 && usage <= 143) || (usage >= 149 && usage <= 164 && usage != 154) ||
           (usage >= 176 && usage <= 221) || usage == 257 ||
           (usage >= 275 && usage <= 290 && usage != 282);
}

// The usage numbers SDL 2 names.
bool SdlNames(int usage) {
    // The gaps, such as 130-132, 165-175 and 232-256, are numbers without a name. Every range in
    // HasNoPcCode lies inside these, so a usage left out here would drop out of the exactly-one
    // check without any failure.
    return (usage >= 4 && usage <= 129) || (usage >= 133 && usage <= 164) ||
           (usage >= 176 && usage <= 221) || (usage >= 224 && usage <= 231) ||
           (usage >= 257 && usage <= 290);
}

// Turns key bytes into the form the table is written in, so a failed comparison prints readable
// codes. A count of 0 gives the empty string, which is what the rows without release bytes expect.
std::string Hex(const KeyBytes& b) {
    std::string text;
    for (int i = 0; i < b.count; ++i) {
        // Holds the longest piece exactly: a space, two hex digits and the terminating NUL.
        char byte[4];
        // The space goes in front of every byte but the first, so the text has no trailing space
        // that would spoil the comparison: E0 and 35 give "E0", then " 35".
        std::snprintf(byte, sizeof byte, "%s%02X", i == 0 ? "" : " ", b.bytes[i]);
        text += byte;
    }
    return text;
}

// Runs each row through both steps a window key takes, usage to model key and model key to bytes,
// so a failure may lie in either ScancodeToPcKey or KeyCodes.
TEST(Keymap, EveryKeyGivesItsSetOneMakeAndBreakBytes) {
    for (const KeyCase& c : cases) {
        const PcKey key = ScancodeToPcKey(c.usage);
        // A missing key ends the whole test here, so KeyCodes is not asked for the bytes of
        // Key_None. The byte checks below are EXPECT and let the remaining rows run.
        ASSERT_NE(key, Key_None) << c.name << " (usage " << c.usage << ")";
        KeyBytes make, release;
        // The true is the Num Lock state the table assumes; with it off, the fake shift bytes of
        // the grey keys would not be expected. One call fills both the make and the release bytes.
        KeyCodes(key, true, &make, &release);
        EXPECT_EQ(Hex(make), c.make) << c.name << " (usage " << c.usage << ") pressed";
        EXPECT_EQ(Hex(release), c.release) << c.name << " (usage " << c.usage << ") released";
    }
}

// Keeps the table complete in both directions: a usage mapped without a row fails, and so does a
// row without a mapping.
TEST(Keymap, EveryNamedScancodeIsInTheTableOrHasNoPcCode) {
    // Starts below zero and runs well past the last named usage, 290, so that numbers outside the
    // map are also shown to give Key_None.
    for (int usage = -1; usage < 600; ++usage) {
        bool listed = false;
        for (const KeyCase& c : cases) listed = listed || c.usage == usage;
        const PcKey key = ScancodeToPcKey(usage);
        EXPECT_EQ(key != Key_None, listed) << "usage " << usage;
        if (SdlNames(usage)) {
            // Two bools that must differ mean exactly one of them holds. Usage 118 is listed and
            // not excluded, 117 is excluded and not listed; a named usage that is in both places
            // or in neither fails.
            EXPECT_NE(listed, HasNoPcCode(usage)) << "usage " << usage;
        }
    }
}

// Every model key comes from some usage, so no key of the model is out of reach of a window.
TEST(Keymap, EveryModelKeyIsReachable) {
    // Marks the model keys that come back from the map. Usages without a key mark the slot of
    // Key_None, which is why the check below begins at Key_Esc. The bound of 512 is enough because
    // the highest usage in the table is 282.
    bool reached[Key_Count] = {};
    for (int usage = 0; usage < 512; ++usage) reached[ScancodeToPcKey(usage)] = true;
    // Every value from Key_Esc up to Key_Count must have been reached, so a key added to the model
    // needs a usage in the map as well, and a gap in the numbering would fail here.
    for (int key = Key_Esc; key < Key_Count; ++key) EXPECT_TRUE(reached[key]) << "PcKey " << key;
}

}  // namespace
