// The session tool's commands and the pieces they share.
#pragma once
#include <sysexits.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "portlog/sessionread.h"

// The subcommands; argv[0] is the subcommand's name. Each returns the exit status.
int PlotCommand(int argc, char** argv);
int CsvCommand(int argc, char** argv);
int PlayCommand(int argc, char** argv);

// The usage text of the whole tool.
std::string ToolUsage();
// "yolkuman-session: message" on standard error.
void ToolError(const std::string& message);
// A fault on the command line: the message and where help is, on standard error; EX_USAGE.
int ToolUsageFault(const std::string& message);
// --help: the usage text on standard output; 0, or EX_IOERR when it could not be written.
int ToolHelp();
// The exit status for a recording that could not be read (bad data: EX_DATAERR).
int RecordingExitStatus(RecordingStatus status);
// Microseconds as seconds with the given number of decimals (truncated), "." always.
std::string SecondsText(int64_t us, int decimals);

// Writes the CSV of the recording at path to out; nothing at all on bad data. The exit status.
int WriteCsv(const std::string& path, FILE* out);
// Draws the recording at path into a PNG of width pixels at out_path (an existing file is
// replaced only with replace). The exit status; on any failure no file is left at out_path.
int WritePlot(const std::string& path, const std::string& out_path, int width, bool replace);
