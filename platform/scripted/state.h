// State of the scripted backend shared by its files: the virtual clock and the scripted inputs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/pacing.h"
#include "platform/scripted/script.h"

struct ScriptState {
    ScriptStartTime start;                 // wall-clock reading at virtual time 0
    uint64_t now_us = 0;                   // virtual time since the start
    double pending_us = 0;                 // fractions of a microsecond not yet on the clock
    uint64_t end_us = 0;                   // the run stops here; 0 = never
    bool stop_by_exit = false;             // end of run exits the process instead of throwing
    bool stopped_at_end = false;           // the run reached its end
    std::vector<ScriptKey> keys;           // sorted by time, stable
    std::size_t next_key = 0;              // first key event not yet applied
    std::vector<ScriptMouse> mouse;        // sorted by time, stable
    std::size_t next_mouse = 0;            // first mouse sample not yet applied
    std::vector<uint32_t> snapshot_ms;     // sorted
    std::size_t next_snapshot = 0;         // first snapshot not yet taken
    std::vector<FrameSnapshot> snapshots;  // taken so far
    std::string console_input;             // typed bytes
    std::size_t input_pos = 0;             // next unread byte
    bool echo_input = false;               // typed input goes into the transcript too
    double move_cursor_us = 0;             // virtual cost of one MoveCursor
    std::string transcript;                // console output
    char screen[25][80] = {};              // virtual text screen
    int cursor_column = 1, cursor_row = 1;
    int text_color = 7;
    uint8_t latch = 0;                  // parallel port data register
    bool resumed = false;               // stopped and resumed, not yet told
    std::vector<PortWrite> port_trace;  // every write to it
    std::vector<KeyTaken> keys_taken;   // every scripted key as it was taken
    MouseRecord mouse_state;            // driver calls and position
    bool pacing = false;                // polls block as the window's do
    PaceState pace;                     // their pace
    uint64_t inputs_applied = 0;        // scripted keys and mouse samples applied so far
    uint64_t blocks = 0;                // blocks the polls took
    uint64_t blocks_by_input = 0;       // of them, ended early by input
    bool display_fails = false;
    bool display_opened = false;
    bool display_closed = false;
    int pending_scan = -1;                     // scan code still to give after a 0, or -1
    uint32_t key_releases = 0;                 // key releases applied so far
    bool key_down[Key_Count] = {};             // the script's truth of which keys are down
    bool has_keys = true;                      // false after a loss of the keys, until a key
    int left_driving_told = 0;                 // times the user was told a release left it driving
    bool presenting = false;                   // the stand-in of the window's presenting is on
    std::vector<uint8_t> presented;            // the picture as last presented
    uint64_t presents = 0;                     // presentations so far
    uint64_t presents_unlike_framebuffer = 0;  // presentations after which the two differed
    bool watching = false;              // an area's lit pixels are counted at each presentation
    DirtyRect watch = {};               // that area
    std::vector<int> watch_counts;      // its count of non-black presented pixels, per presentation
    const char* memory_step = nullptr;  // the step SetMemoryStep last named, nullptr for none
};

extern ScriptState script;

// Where the window would present: copies the changed areas into the presented picture.
void ScriptPresent();
// Charges one poll to the clock; with pacing, blocks as the window's polls do.
void ScriptPoll(PumpKind kind);
// Ends the run: exit with StoppedAtEndStatus, or throw ScriptRunEnded in-process.
[[noreturn]] void ScriptEndRun();
// Clears the text screen (used by reset and ClearScreen).
void ScriptClearTextScreen();
// Applies a mouse sample, clamped to the ranges.
void ScriptApplyMouse(const ScriptMouse& sample);
