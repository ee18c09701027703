// The menu bar along the bottom of the screen: its labels, the mouse tracking and the commands.
#include "ui/menu.h"

#include "common/globals.h"
#include "drive/drive.h"
#include "platform/graphics.h"
#include "portlog/portlog.h"
#include "portlog/sessionfile.h"
#include "ui/kit/drawkit.h"
#include "ui/kit/mouse.h"
#include "ui/panels.h"

// Draws a bar of five items, follows the pointer over them and runs the chosen command. TrackMenu
// finds the item under the pointer, shows its state through DrawMenuItem, and calls RunMenuCommand
// when the button is released. It keeps calling DriveStep as long as the pointer stays on the
// item. Items are numbered 1 to 5 but the tables have six slots, so lookups by item go through
// SlotIndex.
const std::string MenuNames[6] = {"AYARLAR", "KAYDET/DURDUR", "YURUT", "", "HAKKINDA", "CIKIS"};
// Slot s lies between entries s and s + 1. Slot index 3 runs from 260 to 260: it has no width, and
// no item maps to it.
const int16_t MenuEdges[7] = {20, 92, 210, 260, 260, 338, 391};

namespace {

constexpr int ItemCount = 5;
constexpr int LabelY = MenuTop + 4;
// Label x of each slot, from its left edge; slot 4 is never shown.
constexpr int LabelOffset[6] = {9, 8, 7, 0, 7, 8};
// The recording label, right of the last item.
constexpr int RecordLabelX = 391 + 90, RecordLabelY = MenuTop + 2;
const char* const RecordLabel = "Kaydediliyor";

// One per item; set only while TrackMenu runs.
bool hit_flags[ItemCount] = {};

// Item n (1-5) uses slot n up to 3 and slot n+1 after, as a 0-based index into the tables.
int SlotIndex(int item) {
    // Item 3 gives index 2 (210 to 260) and item 4 gives index 4 (260 to 338). The item must be 1
    // to 5, or the table lookups leave their bounds.
    return item <= 3 ? item - 1 : item;
}
int16_t ItemLeft(int item) {
    return MenuEdges[SlotIndex(item)];
}
int16_t ItemRight(int item) {
    return MenuEdges[SlotIndex(item) + 1];
}

void ClearHitFlags() {
    for (bool& flag : hit_flags) flag = false;
}

void DrawRecordLabel(int colour) {
    SetTextStyle(DefaultFont, HorizDir, 0);
    SetColor(colour);
    OutTextXY(RecordLabelX, RecordLabelY, RecordLabel);
}

}  // namespace

void DrawMenuBar(int style, const std::string& items) {
    bool shown[6] = {};
    for (char c : items) {
        // Other characters are ignored, and a repeated digit draws its item once.
        if (c >= '1' && c <= '5') shown[SlotIndex(c - '0')] = true;
    }
    // The length alone decides: five characters repaint the panel behind the bar, a single digit
    // does not.
    if (items.size() == ItemCount) {
        SetRectFromText("015,443,624,466");
        DrawRaisedPanel();
    }
    SetTextStyle(DefaultFont, HorizDir, 0);
    // A label is erased by redrawing it in the panel's grey where the other style puts it. For
    // item 1, x is 20 + 9 = 29: style 2 erases at 29 and writes at 32, style 1 does the reverse.
    const int erase_shift = style == 1 ? 3 : 0;
    const int label_shift = style == 1 ? 0 : 3;
    for (int s = 0; s < 6; ++s) {
        if (!shown[s]) continue;
        const int x = MenuEdges[s] + LabelOffset[s];
        SetColor(LightGray);
        OutTextXY(x + erase_shift, LabelY, MenuNames[s]);
        SetColor(Black);
        OutTextXY(x + label_shift, LabelY, MenuNames[s]);
    }
}

void DrawMenuItem(int item, int state) {
    MouseHide();
    if (item >= 1 && item <= ItemCount) {
        const int L = ItemLeft(item), R = ItemRight(item), T = MenuTop, B = MenuBottom;
        const std::string digit(1, static_cast<char>('0' + item));
        if (state == 0) {
            DrawMenuBar(1, digit);
            SetColor(LightGray);
            Line(L, T, R, T);
            Line(L, T, L, B);
            Line(L, B, R, B);
            Line(R, T, R, B);
        } else if (state == 1) {
            DrawMenuBar(1, digit);
            SetColor(White);
            // The top and left lines stop one pixel short, leaving the shared corners to the right
            // and bottom lines.
            Line(L, T, R - 1, T);
            Line(L, T, L, B - 1);
            SetColor(DarkGray);
            Line(R, T, R, B);
            Line(L, B, R, B);
        } else if (state == 2) {
            DrawMenuBar(2, digit);
            SetColor(DarkGray);
            Line(L, T, R - 1, T);
            Line(L, T, L, B - 1);
            SetColor(White);
            Line(R, T, R, B);
            Line(L, B, R, B);
        }
    }
    MouseShow();
}

void TrackMenu() {
    int16_t x = 0, y = 0;
    MouseGetState(&x, &y);
    int sel = 0;
    for (int item = 1; item <= ItemCount; ++item) {
        // The edges are excluded here because neighbours share them: x = 92 picks neither item 1
        // nor item 2.
        hit_flags[item - 1] =
            y >= MenuTop && y <= MenuBottom && x > ItemLeft(item) && x < ItemRight(item);
        if (hit_flags[item - 1]) sel = item;
    }
    if (sel == 0) {
        ClearHitFlags();
        return;
    }
    const int L = ItemLeft(sel), R = ItemRight(sel);
    DrawMenuItem(sel, 1);
    bool inside;
    do {
        DriveStep();
        uint8_t mask = MouseGetState(&x, &y);
        // The edges count as inside here, so an item entered at x = 91 is still held at 92.
        inside = y >= MenuTop && y <= MenuBottom && x >= L && x <= R;
        // Only a mask of exactly 1 presses the item. The inner loop ends when the mask changes and
        // does not look at the position, so the command runs even if the pointer has moved off by
        // then.
        if (inside && mask == 1) {
            DrawMenuItem(sel, 2);
            do {
                DriveStep();
                mask = MouseGetState(&x, &y);
            } while (mask == 1);
            RunMenuCommand(sel);
            DrawMenuItem(sel, 1);
        }
    } while (inside);
    DrawMenuItem(sel, 0);
    ClearHitFlags();
}

void RunMenuCommand(int item) {
    switch (item) {
        case 2:
            // Item 2 is a toggle: it starts a recording only while scanning with none running, and
            // otherwise takes the stop branch. Item 1 has no case and does nothing.
            if (!Recording && Scanning) {
                // Another copy recording under this name: nothing starts, nothing changes.
                if (!StartSessionFile(SessionName)) break;
                Recording = true;
                DrawRecordLabel(Red);
            } else {
                StopSessionFile();
                Recording = false;
                // Redrawing the label in the panel's grey is what removes it from the screen.
                DrawRecordLabel(LightGray);
            }
            break;
        case 3:
            StopSessionFile();
            Recording = false;
            DrawRecordLabel(LightGray);
            break;
        case 4:
            ShowAboutBox();
            break;
        case 5:
            ExitProgram();
        default:
            break;
    }
}
