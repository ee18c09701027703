// What the session tool's commands share: the usage text, messages, exit statuses, seconds.
#include <cstdio>

#include "common/cli.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "sessiontool/tool.h"

// The exit statuses at the end of the text are the numbers the commands return, such as 65 from
// RecordingExitStatus and 75 from PlayRecording, so the two must change together.
std::string ToolUsage() {
    return _(
        "Usage: yolkuman-session plot FILE [-o OUT.png] [--width PX] [--force]\n"
        "       yolkuman-session csv FILE\n"
        "       yolkuman-session play FILE [--port auto|sim|list|DEVICE] [--trace TRACE]\n"
        "       yolkuman-session --help | --version\n"
        "\n"
        "FILE is a session file the program recorded, or a port trace it wrote with\n"
        "--trace.\n"
        "\n"
        "  plot   draws the drive as a timeline, one lane per direction, into a PNG file\n"
        "         (default: FILE.png; an existing file is replaced only with --force)\n"
        "  csv    writes the drive as CSV on standard output: start and duration in\n"
        "         seconds, value, and one 0/1 column per direction\n"
        "  play   drives the port with the recording again, after Enter is pressed;\n"
        "         50 ms of 0 before every change of direction, 0 at the end and on\n"
        "         every way out\n"
        "\n"
        "Exit status: 0 done, 64 wrong usage, 65 bad data in FILE, 66 FILE cannot be\n"
        "read, 69 the port cannot be used, 73 the picture cannot be created, 74 a write\n"
        "failed, 75 the drive fell behind its recording and was ended, 1 play read no\n"
        "Enter.\n");
}

void ToolError(const std::string& message) {
    std::fprintf(stderr, "yolkuman-session: %s\n", message.c_str());
}

// Hands back the exit status, so a command can report the fault and leave in a single return
// statement.
int ToolUsageFault(const std::string& message) {
    SayUsageFault("yolkuman-session", message);
    return ExitUsage;
}

// Help that was asked for goes to standard output, and a failed write ends in 74 rather than
// success.
int ToolHelp() {
    return WriteStandardOutput("yolkuman-session", ToolUsage()) ? 0 : EX_IOERR;
}

// Only for a recording that failed: any status but RecordingBadData, even RecordingEnd, comes out
// as 66, so callers test for the good end first.
int RecordingExitStatus(RecordingStatus status) {
    return status == RecordingBadData ? EX_DATAERR : EX_NOINPUT;
}

// Digits past decimals are cut off, not rounded: 1950000 us with 1 decimal gives "1.9".
std::string SecondsText(int64_t us, int decimals) {
    // The sign is kept apart because -500000 / 1000000 is 0, which would lose it.
    const bool negative = us < 0;
    if (negative) us = -us;
    if (decimals > 6) decimals = 6;
    char text[40];
    int n =
        std::snprintf(text, sizeof text, "%s%lld.%06lld", negative ? "-" : "",
                      static_cast<long long>(us / 1000000), static_cast<long long>(us % 1000000));
    // Integers alone, so the point is "." whatever the locale says.
    n -= 6 - decimals;
    // With no decimals the point goes too: "2.500000" has 8 characters, 2 after the cut above, and
    // 1 here, leaving "2".
    if (decimals == 0) --n;
    return std::string(text, static_cast<std::size_t>(n));
}
