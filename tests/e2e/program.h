// The built program as a child process: its own working directory, standard input as a pipe,
// its output and its port trace in files beside that directory.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/exec_ready.h"

struct Program {
    pid_t pid = -1;
    int stdin_fd = -1;    // write end of the program's standard input
    std::string base;     // temporary directory holding everything below
    std::string workdir;  // the program's current directory: only its session file lands here
    std::string trace;    // --trace file
    std::string output;   // standard output and standard error together
    bool exited = false;
    int status = 0;  // waitpid status once exited
};

// Runs exe with --port sim --trace <file> and the extra arguments, on the given X display.
bool LaunchProgram(Program* p, const std::string& exe, const std::vector<std::string>& args,
                   const std::string& display, std::string* error);
// The same with the environment's NAME=VALUE settings of set and without the names in unset,
// for a display other than an X server's.
bool LaunchProgramWith(Program* p, const std::string& exe, const std::vector<std::string>& args,
                       const std::vector<std::string>& set, const std::vector<std::string>& unset,
                       std::string* error);
// A run without any display, for a child to exec (ExecPrepared): exe with --port sim --trace
// <trace>, DISPLAY, WAYLAND_DISPLAY and SDL_VIDEODRIVER unset, its messages in English.
ExecReady WithoutDisplay(const std::string& exe, const std::string& trace);
// Writes to the program's standard input; false if it is gone.
bool WriteInput(Program* p, const std::string& text);
// Closes standard input (end of input).
void CloseInput(Program* p);
// True once the program has ended; records its status.
bool ProgramExited(Program* p);
// Waits up to timeout_ms for the end.
bool WaitForExit(Program* p, int timeout_ms);
// Kills the program if it still runs, and removes its directory (kept if YOLK_KEEP_E2E is set).
void StopProgram(Program* p);
// "exit status N", "killed by signal N" or "still running".
std::string DescribeStatus(const Program& p);

// The bytes of a file ("" if it cannot be read).
std::string ReadFileBytes(const std::string& path);
// Names of the files in a directory, sorted.
std::vector<std::string> ListDirectory(const std::string& dir);

// A process other than except that holds path open (the program's guardian holds its trace);
// -1 if there is none.
pid_t OtherHolderOf(const std::string& path, pid_t except);
// True once pid has ended (gone, or a zombie that holds nothing any more).
bool ProcessGone(pid_t pid);

// CPU time (user + system) of a process in seconds, from /proc/PID/stat.
double ProcessCpuSeconds(pid_t pid);
// A "Vm..." field of /proc/PID/status in kB, -1 if absent.
long ProcessStatusKb(pid_t pid, const std::string& field);
