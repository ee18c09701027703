// Direct control of the scripted backend: what a test feeds in and what it can read back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/keys.h"

// Virtual time charged to every poll: each KeyWaiting, each mouse driver function 3 and each
// PortIn(KbdDataPort). A main-loop pass makes about five polls, so it costs about 1 ms.
constexpr uint64_t PollStepUs = 200;

// Exit status of a run that reached its end time (or ran out of scripted keys while waiting).
constexpr int StoppedAtEndStatus = 117;

// One physical key event, applied when the virtual clock reaches at_ms.
struct ScriptKey {
    uint32_t at_ms = 0;           // virtual time of the event, ms since the run's start
    PcKey key = Key_None;         // the physical key
    KeyAction action = KeyPress;  // press, release or auto-repeat
    bool num_lock = true;         // Num Lock state at the event
    uint8_t text = 0;             // code-page-857 character the layout gives; 0 = US layout
    bool keys_lost = false;       // instead of a key: the window loses the keys (focus, grab)
};

// One mouse sample, applied when the virtual clock reaches at_ms.
struct ScriptMouse {
    uint32_t at_ms = 0;  // virtual time of the sample, ms since the run's start
    int x = 0;           // position in screen pixels (clamped to the ranges when applied)
    int y = 0;
    uint16_t buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
};

// The wall-clock reading at virtual time 0.
struct ScriptStartTime {
    int year = 2001, month = 12, day = 21;                 // default: Friday 21 December 2001
    int hour = 9, minute = 5, second = 7, hundredths = 0;  // 09:05:07.00
};

// One write to the parallel port's data register.
struct PortWrite {
    uint64_t at_us = 0;     // virtual time of the write
    uint8_t value = 0;      // the byte written
    uint64_t blocks = 0;    // blocks the polls took before it (ScriptBlocks then)
    uint64_t presents = 0;  // presentations before it (ScriptPresents then)
};

// A scripted key as the program took it: when, and what had happened before.
struct KeyTaken {
    uint64_t at_us = 0;
    uint64_t blocks = 0;    // blocks the polls took before it, the one it ended included
    uint64_t presents = 0;  // presentations before it
};

// What the mouse driver was asked to do, and where it stands.
struct MouseRecord {
    int show_calls = 0;          // calls of function 1
    int hide_calls = 0;          // calls of function 2
    int counter = -1;            // the driver's cursor counter; visible while 0
    int x_min = 0, x_max = 639;  // horizontal range (function 7)
    int y_min = 0, y_max = 479;  // vertical range (function 8)
    int x = 0, y = 0;            // current position, clamped to the ranges
    uint16_t buttons = 0;        // current button mask
};

// A copy of the framebuffer taken when the virtual clock reached at_ms.
struct FrameSnapshot {
    uint32_t at_ms = 0;           // the requested time
    std::vector<uint8_t> pixels;  // ScreenWidth * ScreenHeight colour indices
};

// Fresh state: clock at the default start, no events, empty console input and transcript,
// latch 0 (told to the drive as a stop and resume, so it forgets the run before), keyboard
// model reset, mouse counter -1, no end time. The end of the run (end time
// reached, or ReadKeyCode with nothing left to come) then throws ScriptRunEnded.
void ScriptReset();
// Thrown in-process where a run inside a scenario child would stop at its end.
struct ScriptRunEnded {};

// The wall-clock reading at virtual time 0.
void ScriptSetStartTime(const ScriptStartTime& start);
// Events may be added in any order; they are applied in time order (equal times: added order).
void ScriptAddKey(const ScriptKey& key);
void ScriptAddMouse(const ScriptMouse& sample);
// Code-page-857 bytes the operator types; lines end in "\n"; end of input reads as Enter alone.
void ScriptSetConsoleInput(const std::string& bytes);
// Virtual time each MoveCursor call costs, microseconds; fractions add up across calls, so
// 7.25 us a call makes a million calls take 7.25 s.
void ScriptSetMoveCursorUs(double cost_us);
// Makes DisplayOpen fail.
void ScriptSetDisplayFails(bool fails);
// Makes the polls block as the window's do (platform/pacing.h), on the virtual clock: a block
// ends at its deadline or at the next scripted key or mouse sample, which it takes; each poll
// then costs PacedPollUs instead of PollStepUs, and a paced poll presents (when presenting is on)
// only as it blocks, as the window presents in its blocks. Off after ScriptReset.
constexpr uint64_t PacedPollUs = 20;
void ScriptSetPacing(bool paced);
// Blocks taken by the polls so far (with pacing), and how many of them input ended early.
uint64_t ScriptBlocks();
uint64_t ScriptBlocksEndedByInput();
// Virtual time at which the run stops; 0 = never.
void ScriptSetEndMs(uint32_t end_ms);
// Virtual times at which to copy the framebuffer.
void ScriptSetSnapshots(const std::vector<uint32_t>& at_ms);
// Marks typed console input into the transcript too (off by default).
void ScriptSetEchoInput(bool echo);
// At the end of the run, exit the process with StoppedAtEndStatus (running atexit handlers)
// instead of throwing ScriptRunEnded; the scenario child sets this.
void ScriptSetStopByExit(bool exit_at_end);

// The stand-in of the window's presenting: on, the changed areas of the framebuffer are copied
// into a presented picture at every paced poll and wait (where the real window presents), never
// at unpaced queries (mouse state, keyboard controller), which may come in the middle of drawing.
// Turning it on starts from a black picture and forgets the counts.
void ScriptSetPresenting(bool on);
// Counts, at every presentation, the non-black pixels of the presented picture in this area.
void ScriptWatchArea(int x1, int y1, int x2, int y2);
// Presentations so far, and how many of them left the presented picture unlike the framebuffer.
uint64_t ScriptPresents();
uint64_t ScriptPresentsUnlikeFramebuffer();
// The watched area's count at each presentation, in order.
const std::vector<int>& ScriptWatchCounts();
// The picture as last presented (colour indices, row-major 640x480).
const std::vector<uint8_t>& ScriptPresented();

// Virtual time since the run's start, microseconds.
uint64_t ScriptNowUs();
// Moves the virtual clock forward, applying due events on the way (may end the run).
void ScriptAdvanceUs(uint64_t us);
// Times the drive told the user that letting an arrow go left the car driving.
int ScriptLeftDrivingTold();
// What the process's stop and resume does to the port: 0 written, and the resume told once.
void ScriptStopAndResume();
// Every write to LptDataPort so far, in order.
const std::vector<PortWrite>& ScriptPortTrace();
// Every scripted key taken so far, in order (a loss of the keys included).
const std::vector<KeyTaken>& ScriptKeysTaken();
// The byte the data register holds now.
uint8_t ScriptLatch();
// The bytes the program wrote to the console (WriteLine as "\r\n").
const std::string& ScriptTranscript();
// The step the program last named for running out of memory (SetMemoryStep), nullptr for none.
const char* ScriptMemoryStep();
// The 80x25 text screen, 25 rows of 80 bytes (blank is ' ').
std::vector<std::string> ScriptScreen();
// The text cursor, 1-based.
int ScriptCursorColumn();
int ScriptCursorRow();
// The text colour last set.
int ScriptTextColor();
// The mouse driver's record: calls, counter, ranges, position.
MouseRecord ScriptMouseRecord();
// Whether DisplayOpen succeeded and DisplayClose was called.
bool ScriptDisplayOpened();
bool ScriptDisplayClosed();
// Whether the run reached its end (end time, or no scripted key left to wait for).
bool ScriptStoppedAtEnd();
// The framebuffer copies taken so far, in time order.
const std::vector<FrameSnapshot>& ScriptSnapshots();
