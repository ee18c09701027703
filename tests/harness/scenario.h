// Runs the whole program in a child process on the scripted backend and collects what it did.
// The child is a fresh start of the test binary, so every global starts as in a real run.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/scripted/script.h"

// A file placed in the run's directory before the program starts.
struct ScenarioFile {
    std::string name;        // plain file name inside the directory
    std::string bytes;       // its contents
    bool read_only = false;  // mode 0444 instead of 0644
};

struct Scenario {
    std::string console_input = "H\n\n";  // typed dialogue answers: no calibration, stamp name
    std::vector<ScriptKey> keys;          // keyboard events on the virtual clock
    std::vector<ScriptMouse> mouse;       // mouse samples on the virtual clock
    ScriptStartTime start;                // wall-clock reading at virtual time 0
    uint32_t end_ms = 3000;               // the run stops here (0 = only when keys run out)
    bool display_fails = false;           // DisplayOpen fails
    double move_cursor_us = 0;            // virtual cost of each MoveCursor call
    std::vector<ScenarioFile> files;      // files created in the directory first
    bool read_only_dir = false;           // directory made read-only before the run
    int64_t fsize_limit = -1;             // child's RLIMIT_FSIZE, bytes (EFBIG past it); -1 none
    bool keep_file_capabilities = false;  // as root, keep the powers over file permissions
    std::vector<uint32_t> snapshot_ms;    // virtual times to copy the framebuffer at
    int timeout_s = 60;                   // wall-clock bound before the child is killed
    bool follow_num_lock = false;         // the arrows follow the keys' Num Lock state
};

// Removes the run's directory when the last result referring to it goes
// (kept if YOLK_KEEP_SCENARIO is set in the environment).
struct ScenarioDir {
    std::string path;
    ~ScenarioDir();
};

struct ScenarioResult {
    bool exited = false;                // the child ended through exit()
    int exit_status = -1;               // its exit status, when exited
    int signal = 0;                     // the signal that ended it, else 0
    bool stopped_at_end = false;        // ended by the end time / no keys left (not by the program)
    bool timed_out = false;             // killed by the wall-clock bound
    bool results_read = false;          // the child's record of the run was found and read
    uint64_t end_us = 0;                // virtual time when the run ended
    std::vector<PortWrite> port_trace;  // every LptDataPort write, with virtual time
    std::string transcript;             // console output bytes
    std::vector<std::string> screen;    // final 80x25 text screen
    int cursor_column = 1, cursor_row = 1;   // final text cursor
    std::vector<uint8_t> framebuffer;        // final 640*480 colour indices
    std::vector<FrameSnapshot> snapshots;    // copies taken at snapshot_ms
    MouseRecord mouse;                       // mouse driver calls and state at the end
    bool display_opened = false;             // DisplayOpen succeeded
    bool display_closed = false;             // DisplayClose was called
    std::string output;                      // the child's stdout and stderr, as written
    std::vector<std::string> files;          // names in the directory after the run, sorted
    std::string dir;                         // the run's directory
    std::shared_ptr<ScenarioDir> dir_owner;  // removes the directory when the last copy goes

    bool HasFile(const std::string& name) const;
    // The bytes of a file in the run's directory ("" if absent).
    std::string ReadFile(const std::string& name) const;
    // Values of the port writes alone, in order.
    std::vector<uint8_t> PortValues() const;
};

ScenarioResult RunScenario(const Scenario& scenario);

// As root, permission bits alone would not make a file or directory read-only: a child that
// tests them gives up the capabilities that override them. Does nothing for other users.
void DropFileCapabilities();
