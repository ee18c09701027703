// Reading a recorded drive back, a session file or a port trace, one step at a time in bounded
// memory. One recording is open at a time.
#pragma once
#include <cstdint>
#include <string>

enum RecordingKind { RecordingSession, RecordingTrace };

struct RecordingInfo {
    RecordingKind kind = RecordingSession;
    // Session files: the creation stamp of line 1; all 0 for a trace.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// One value of the drive and how long it was held. Consecutive rows of the same value are one
// step. The last step's length is not in the file: it is 0, the drive ends where it begins.
struct RecordingStep {
    int64_t start_us = 0;     // since the drive's first value
    int64_t duration_us = 0;  // how long the value was held
    uint8_t value = 0;
    long line = 0;  // the file's line (1-based) the step began on
};

// The longest drive the tools take, about 31 years: a step that would end later is bad data, so
// that every time the tools work out from it (down to a picture's pixel at its widest) fits in
// 64 bits.
constexpr int64_t RecordingMaxUs = 1000000000000000;

enum RecordingStatus {
    RecordingOk,
    RecordingEnd,         // no step left
    RecordingBadData,     // *error: "PATH: line N: what is wrong"
    RecordingUnreadable,  // *error: the file cannot be opened or read, or is not a regular file
};

// Opens path and reads its header to tell a session file from a trace. byte_limit >= 0 reads no
// further than that many bytes, as if the file ended there (to read again exactly what an
// earlier pass read). Ok, BadData or Unreadable.
RecordingStatus OpenRecording(const std::string& path, int64_t byte_limit, RecordingInfo* info,
                              std::string* error);
// Reads the recording already open again from its start, through the same open file (a file
// put under its name since is not read), no further than byte_limit bytes if that is >= 0.
RecordingStatus RewindRecording(int64_t byte_limit, RecordingInfo* info, std::string* error);
// The next step into *step: Ok, End, BadData or Unreadable.
RecordingStatus NextRecordingStep(RecordingStep* step, std::string* error);
// Bytes of the file read so far.
int64_t RecordingBytesRead();
void CloseRecording();
