// Helpers of the robustness tests: a forked child running the program in its own directory,
// and the session file's format checked line by line.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drive/drive.h"
#include "platform/scripted/script.h"
#include "portlog/sessionfile.h"
#include "tests/harness/scenario.h"
#include "tests/support.h"
#include "ui/kit/mouse.h"
#include "ui/menu.h"

namespace robust {

namespace fs = std::filesystem;

inline const char* const SessionFileName = "kayit";
inline const std::string HeaderLine = "               TIME   PORT        BIN   DEC ";

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Splits a session file into its lines; an empty text means well formed, else what is wrong.
inline std::string SplitSessionFile(const std::string& bytes, std::vector<std::string>* rows) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) return "partial last line: \"" + bytes.substr(at) + "\"";
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    if (lines.size() < 3) return "no complete header";
    // The runs start at 9:05:07 on 21 December 2001 and stay within that hour.
    const std::string stamp = "Created time of this file: 12/21/2001 ,  9:";
    if (lines[0].rfind(stamp, 0) != 0 ||
        lines[0].find_first_not_of("0123456789:", stamp.size()) != std::string::npos)
        return "bad creation line: " + lines[0];
    if (!lines[1].empty() || lines[2] != HeaderLine) return "bad header lines";
    rows->assign(lines.begin() + 3, lines.end());
    return "";
}

// What is wrong with one data row, or "".
inline std::string BadRow(const std::string& l) {
    if (l.size() < 41 || l.size() > 43) return "length";
    if (l.compare(0, 12, std::string(12, ' ')) != 0) return "indent";
    const std::string time = l.substr(12, 7);
    if (time.find_first_not_of(" 0123456789.") != std::string::npos || time[5] != '.' ||
        time[6] < '0' || time[6] > '9' || time[4] < '0' || time[4] > '9')
        return "time field";
    if (l.compare(19, 10, " \xB3 378h \xB3 ") != 0) return "port field";
    if (l.substr(29, 8).find_first_not_of("01") != std::string::npos) return "binary field";
    if (l.compare(37, 3, " \xB3 ") != 0) return "separator";
    const std::string dec = l.substr(40);
    if (dec.find_first_not_of("0123456789") != std::string::npos) return "decimal field";
    if (BinaryText(std::stoi(dec)) != l.substr(29, 8)) return "binary and decimal disagree";
    return "";
}

// Child processes: each runs in its own empty directory, its output coming back through a pipe.
struct ChildResult {
    bool exited = false;
    int status = -1;
    int signal = 0;
    bool timed_out = false;
    std::string output;
    std::string dir;
};

struct RunDir {
    std::string path;
    RunDir() { path = MakeScratchDir("robust"); }
    ~RunDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// Forks; the child enters dir and runs body(seed) with stdout and stderr on a pipe. The parent
// drains the pipe; with kill_after_file set it sends SIGKILL a random moment after that file
// appears in dir, the way a power cut or `kill -9` would end the program.
inline ChildResult RunChild(void (*body)(uint64_t), uint64_t seed, const std::string& dir,
                            const char* kill_after_file, uint32_t kill_delay_us) {
    ChildResult r;
    r.dir = dir;
    int fds[2];
    if (pipe(fds) != 0) return r;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[1]);
        if (chdir(dir.c_str()) != 0) _exit(125);
        body(seed);
        _exit(126);
    }
    close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::string watched = kill_after_file ? dir + "/" + kill_after_file : "";
    bool kill_sent = false;
    int status = 0;
    for (;;) {
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 1) > 0) {
            char buffer[4096];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0) {
                r.output.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) break;  // every writer gone: the child has ended
        }
        if (!kill_sent && !watched.empty() && fs::exists(watched)) {
            usleep(kill_delay_us);
            kill(pid, SIGKILL);
            kill_sent = true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            r.timed_out = true;
            break;
        }
    }
    close(fds[0]);
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        r.exited = true;
        r.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    return r;
}

inline void Say(const std::string& text) {
    const std::string line = text + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) < 0) _exit(124);
}

[[noreturn]] inline void Fail(const std::string& what) {
    Say("FAIL at " + std::to_string(ScriptNowUs() / 1000) + " ms: " + what);
    _exit(3);
}

using ::DropFileCapabilities;

// One pass of the program's main loop, for a child that checks things between passes.
inline void MainLoopPass() {
    int16_t x = 0, y = 0;
    MouseGetState(&x, &y);
    if (y > 443 && y < 466) TrackMenu();
    DriveStep();
}

}  // namespace robust
