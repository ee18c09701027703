// What the session tool's tests share: the scratch fixture, captured output, a recorded drive.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/harness/scratch.h"

// Each test runs in a fresh, empty current directory, removed afterwards.
class ToolTest : public ScratchDirTest {};

// Everything written to a temporary FILE*, from its start.
std::string FileContents(FILE* file);

// A session file recorded by the whole program on the scripted backend: the name TRIP1, typed;
// the recording started from the menu; Up, then Left while Up is held (a change of direction
// without a stop between), both released, then a tap of Down.
std::string RecordedDrive();

// The next wait of play's clock ends us late, as when the program was stopped (Ctrl-Z).
void OversleepNextPlayWait(int64_t us);
