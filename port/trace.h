// The port's trace: one "<monotonic us> <value>" line for every value the data lines take.
#pragma once
#include <string>

// Starts appending "<monotonic us> <value>" lines to path; false with *message on failure. A
// named pipe must have its reader already: the open never waits, nor does a write.
bool OpenPortTrace(const std::string& path, std::string* message);
// Traces value if it differs from the last one traced; async-signal-safe. A line that cannot
// be written is counted, and neither stops nor ends the program.
void TraceValue(int value);
// The next value is traced even if it is the last one (for the guardian's copy of the state).
void TraceForget();
// Says the first trace write failure on standard error, once; not for signal handlers.
void TraceSayFailure();
// The trace's descriptor, -1 with no trace.
int TraceDescriptor();
// Closes the trace; says again if lines were lost.
void CloseTrace();
