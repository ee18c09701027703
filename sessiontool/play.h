// Driving the port with a recording again: what the drive will be, and the drive itself.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// The 0 held between two directions, unscaled.
constexpr int64_t PlayDeadTimeUs = 50000;

struct PlaySummary {
    int64_t total_us = 0;  // the drive's length, with the dead times play adds
    long changes = 0;      // values driven
    long dead_times = 0;   // dead times added, or recorded ones lengthened to PlayDeadTimeUs
    int64_t limit = -1;    // bytes of the file checked
};

// Reads and checks the whole recording and works out the drive. The exit status: 0, with the
// recording left open for PlayRecording, or EX_DATAERR / EX_NOINPUT with a message.
int PlanPlay(const std::string& path, PlaySummary* summary);
// Prints the drive's length and changes to out and waits for Enter on in; then drives the port
// (LptDataPort) on the play clock from the recording PlanPlay left open, the bytes it checked
// even if path names another file by now, with progress on out (one line rewritten in place
// with in_place, else a line per value), and leaves 0 on the port. Closes the recording. The
// exit status.
int PlayRecording(const std::string& path, const PlaySummary& summary, FILE* in, FILE* out,
                  bool in_place);

// Reads in up to the end of a line: true, or false at the end of input. The tool keeps the
// port's upkeep going meanwhile (a board wants to hear from us while the user reads).
bool PlayReadEnter(FILE* in);
// The play clock: monotonic microseconds, and a sleep until a time on it. The tool's is the
// system's; the tests' is the scripted backend's virtual clock.
int64_t PlayNowUs();
void PlaySleepUntilUs(int64_t deadline_us);
