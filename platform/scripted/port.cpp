// The scripted port latch, display stand-in and program start, and the test's controls.
#include <algorithm>

#include "platform/buttons.h"
#include "platform/display.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/ports.h"
#include "platform/scripted/state.h"

// Stands in for the port, the display and program start, and gives tests their controls over the
// shared script state. Program writes are latched and traced with the virtual time, while the
// setters queue events or change settings that the clock code reads as it advances. ScriptReset
// comes first in a run, since it wipes settings and queued events along with the results.
void PortOut(uint16_t port, uint8_t value) {
    if (port != LptDataPort) return;
    script.latch = value;
    script.port_trace.push_back({script.now_us, value, script.blocks, script.presents});
}

bool PortStoppedAndResumed() {
    const bool resumed = script.resumed;
    // Reading clears the flag, so each resume is reported once.
    script.resumed = false;
    return resumed;
}

void ScriptStopAndResume() {
    // Goes through PortOut so that the 0 shows in the trace as well as in the latch.
    PortOut(LptDataPort, 0);
    script.resumed = true;
}

uint8_t PortIn(uint16_t port) {
    if (port == LptDataPort) return script.latch;
    if (port == KbdDataPort) {
        // Keyboard events due within this poll are applied before the last byte is read.
        ScriptPoll(PumpQuery);
        return KeyboardLastByte();
    }
    return 0xFF;  // nothing answers at other addresses
}

bool DisplayCanOpen() {
    return !script.display_fails;
}

bool DisplayOpen() {
    if (script.display_fails) return false;
    script.display_opened = true;
    return true;
}

void DisplayClose() {
    script.display_closed = true;
}

// The scripted run has no options and nothing to open.
void PlatformStart(int, char**) {}

void ScriptReset() {
    script = ScriptState{};
    // A fresh run is told as a resume: whatever drove the port in the run before is forgotten.
    script.resumed = true;
    // Has to follow the assignment above, which replaces the screen and cursor along with
    // everything else.
    ScriptClearTextScreen();
    KeyboardReset();
    ButtonsReset();
}

void ScriptSetStartTime(const ScriptStartTime& start) {
    script.start = start;
}

void ScriptAddKey(const ScriptKey& key) {
    // Searches only the keys not yet applied: an insertion before next_key would shift the list
    // and replay a key already taken. Among waiting times 100, 200 and 300, a new key at 200 goes
    // after the existing 200.
    auto at = std::upper_bound(script.keys.begin() + static_cast<long>(script.next_key),
                               script.keys.end(), key.at_ms,
                               [](uint32_t t, const ScriptKey& k) { return t < k.at_ms; });
    script.keys.insert(at, key);
}

void ScriptAddMouse(const ScriptMouse& sample) {
    // Keeps to the samples still waiting, as for keys; one whose time has passed goes to the front
    // and is applied at the next advance.
    auto at = std::upper_bound(script.mouse.begin() + static_cast<long>(script.next_mouse),
                               script.mouse.end(), sample.at_ms,
                               [](uint32_t t, const ScriptMouse& m) { return t < m.at_ms; });
    script.mouse.insert(at, sample);
}

void ScriptSetConsoleInput(const std::string& bytes) {
    script.console_input = bytes;
    script.input_pos = 0;
}

void ScriptSetMoveCursorUs(double cost_us) {
    script.move_cursor_us = cost_us;
}
void ScriptSetDisplayFails(bool fails) {
    script.display_fails = fails;
}
void ScriptSetPacing(bool paced) {
    script.pacing = paced;
}
uint64_t ScriptBlocks() {
    return script.blocks;
}
uint64_t ScriptBlocksEndedByInput() {
    return script.blocks_by_input;
}
void ScriptSetEndMs(uint32_t end_ms) {
    script.end_us = end_ms * 1000ull;
}
void ScriptSetStopByExit(bool exit_at_end) {
    script.stop_by_exit = exit_at_end;
}
void ScriptSetEchoInput(bool echo) {
    script.echo_input = echo;
}

void ScriptSetSnapshots(const std::vector<uint32_t>& at_ms) {
    script.snapshot_ms = at_ms;
    // ApplyDue looks only at the next entry, so an unsorted list would hold back earlier times
    // behind a later one.
    std::sort(script.snapshot_ms.begin(), script.snapshot_ms.end());
    script.next_snapshot = 0;
}

// Refers to the live list, which grows during the run and is emptied by ScriptReset; copy it to
// compare two runs.
const std::vector<PortWrite>& ScriptPortTrace() {
    return script.port_trace;
}

const std::vector<KeyTaken>& ScriptKeysTaken() {
    return script.keys_taken;
}
uint8_t ScriptLatch() {
    return script.latch;
}
bool ScriptDisplayOpened() {
    return script.display_opened;
}
bool ScriptDisplayClosed() {
    return script.display_closed;
}
bool ScriptStoppedAtEnd() {
    return script.stopped_at_end;
}
// Also a live list; setting new snapshot times keeps the copies already taken.
const std::vector<FrameSnapshot>& ScriptSnapshots() {
    return script.snapshots;
}
