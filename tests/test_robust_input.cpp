// Bad input at the dialogue: very long lines, bytes of no character set, control characters,
// names that look like paths, and input that ends at any question.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/exec_ready.h"
#include "tests/harness/scenario.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

bool ValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80                 ? 1
                              : c >= 0xC2 && c <= 0xDF ? 2
                              : c >= 0xE0 && c <= 0xEF ? 3
                              : c >= 0xF0 && c <= 0xF4 ? 4
                                                       : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// All the bytes of a literal, NUL bytes too.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The session name typed, then a recording of one Up tap, so the file is made.
TEST(DialogueInput, AnyTypedNameMakesOneFileInTheCurrentDirectory) {
    // Names of at most 12 characters that would reach outside the run's directory as paths.
    const std::string tag = std::to_string(getpid() % 10000);
    const std::string up = std::string("../yR") + tag, up2 = std::string("../../yR") + tag,
                      absolute = std::string("/tmp/yR") + tag,
                      absolute_file = std::string("_tmp_yR") + tag;
    struct Case {
        const char* name;
        std::string typed;
        const char* file;     // the file's expected name, or nullptr if any plain name will do
        std::string outside;  // where a path-like name would have led, inside the scratch dir
    };
    const Case cases[] = {
        {"thousands of characters", std::string("H\n") + std::string(5000, 'a') + "\n",
         "aaaaaaaaaaaa", ""},
        {"a long first answer", std::string("H") + std::string(5000, 'z') + "\nkayit\n", "kayit",
         ""},
        {"parent directory", std::string("H\n") + up + "\n", nullptr, up},
        {"grandparent directory", std::string("H\n") + up2 + "\n", nullptr, up2},
        // Its one file is the plain name, so nothing went to the place the name points at.
        {"absolute path", std::string("H\n") + absolute + "\n", absolute_file.c_str(), ""},
        {"slashes and dots", "H\nab/../../cd\n", nullptr, "../cd"},
        {"dot", "H\n.\n", nullptr, ""},
        {"dot dot", "H\n..\n", nullptr, ""},
        {"slash alone", "H\n/\n", nullptr, ""},
        {"control characters", "H\n\x01\x1b[2J\t\x7f\x08\n", nullptr, ""},
        {"a NUL byte", Bytes("H\nab\0cd\n"), nullptr, ""},
        {"bytes no character set has", "H\n\xff\xd5\xe7\xf2\x80\x9e\n", nullptr, ""},
        {"carriage return inside", "H\nab\rcd\n", nullptr, ""},
    };
    for (const Case& c : cases) {
        Scenario s;
        s.console_input = c.typed;
        s.mouse = {{100, 150, 455, 0}, {150, 150, 455, 1}, {250, 150, 455, 0}, {350, 30, 300, 0}};
        s.keys = {{600, Key_Up, KeyPress, true, 0}, {800, Key_Up, KeyRelease, true, 0}};
        s.end_ms = 1200;
        const ScenarioResult r = RunScenario(s);
        const std::string where = std::string(c.name) + "\n" + r.output;
        EXPECT_TRUE(c.outside.empty() || !fs::exists(fs::path(r.dir) / c.outside)) << where;
        ASSERT_TRUE(r.stopped_at_end) << where;
        ASSERT_EQ(r.files.size(), 1u) << where;
        const std::string& made = r.files[0];
        if (c.file) {
            EXPECT_EQ(made, c.file) << where;
        }
        EXPECT_TRUE(ValidUtf8(made)) << where;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(r.dir + "/" + made))) << where;
        EXPECT_EQ(r.ReadFile(made).rfind("Created time of this file: ", 0), 0u) << where;
        EXPECT_EQ(Count(r.ReadFile(made), "\r\n"), 5u) << where;  // header and two rows
        // Nothing beside the run's directory either.
        std::vector<std::string> beside;
        for (const auto& e : fs::directory_iterator(fs::path(r.dir).parent_path()))
            beside.push_back(e.path().filename().string());
        EXPECT_EQ(beside, std::vector<std::string>{"run"}) << where;
    }
}

// The built program on a pipe or a file as its standard input. With a display (the offscreen
// driver SDL offers when asked by name) the dialogue runs as on a desktop and the run is over
// once the backend says which port it drives, the line it writes as the window opens; the
// program is then stopped. Without one the program must end by itself.
struct TerminalRun {
    bool finished = false;        // ended by itself within the bound
    bool reached_window = false;  // with a display: got through the dialogue to the window
    int status = -1;
    std::string output;
    long peak_kb = -1;   // VmHWM of the program in kB: with a display, once the window is up
    long asked_kb = -1;  // and when the second question had just been asked
};

// Written through a pipe: first, then bytes repeat times, then last, then (once the second
// question is out and the figure then read, so that the program is waiting on it) answer, then
// end of input. Or, with file, that file is the standard input (such as /dev/zero).
struct TerminalInput {
    std::string first;
    std::string bytes;
    std::size_t repeat = 0;
    std::string last;
    const char* file = nullptr;
    std::string answer;
};

long PeakKb(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (f == nullptr) return -1;
    long kb = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::sscanf(line, "VmHWM: %ld", &kb) == 1) break;
    }
    std::fclose(f);
    return kb;
}

constexpr const char* WindowLine = "\nPort: ";
const std::string FirstQuestion = "[E/H] :", SecondQuestion = "(Iptal=Enter) :";

TerminalRun RunProgramOnInput(const std::string& exe, const std::string& dir,
                              const TerminalInput& input, bool display) {
    TerminalRun r;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return r;
    // Its texts are read in English and UTF-8, whatever the locale the tests run in. The
    // sanitizer's stack-use-after-return check (on by default from GCC 14) hands each call a new
    // frame of its fake stack in turn, so its pages grow with the number of calls, by megabytes
    // over a 100 MB answer: off, so that the figures are the program's own.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options =
        std::string("ASAN_OPTIONS=") +
        (asan != nullptr && *asan != '\0' ? asan + std::string(":") : "") +
        "detect_stack_use_after_return=0";
    const ExecReady command =
        PrepareExec({exe, "--port", "sim"},
                    {"LC_ALL=C.UTF-8",
                     display ? "SDL_VIDEODRIVER=offscreen" : "SDL_VIDEODRIVER=x11", asan_options},
                    {"DISPLAY", "WAYLAND_DISPLAY"});
    const pid_t pid = fork();
    if (pid == 0) {
        if (input.file != nullptr) {
            const int fd = open(input.file, O_RDONLY);
            if (fd < 0) _exit(124);
            dup2(fd, STDIN_FILENO);
            close(fd);
        } else {
            dup2(in[0], STDIN_FILENO);
        }
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        if (chdir(dir.c_str()) != 0) _exit(125);
        ExecPrepared(command);
    }
    close(in[0]);
    close(out[1]);
    signal(SIGPIPE, SIG_IGN);
    int to = in[1];
    if (input.file != nullptr) {
        close(to);
        to = -1;
    }
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    if (to >= 0) fcntl(to, F_SETFL, O_NONBLOCK);
    // The parts in order; round 0 is first, 1..repeat are bytes, repeat + 1 is last, repeat + 2
    // the answer held back until the second question.
    std::size_t round = 0, at = 0;
    const std::size_t rounds = input.repeat + (input.answer.empty() ? 2 : 3);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd p[2] = {{out[0], POLLIN, 0}, {to, POLLOUT, 0}};
        const bool held = round == input.repeat + 2 && r.asked_kb < 0;
        if (poll(p, to >= 0 && !held ? 2 : 1, 50) > 0) {
            char buffer[4096];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n == 0) break;
            if (n > 0) r.output.append(buffer, static_cast<std::size_t>(n));
            if (to >= 0 && (p[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
                const std::string& part = round == 0                  ? input.first
                                          : round <= input.repeat     ? input.bytes
                                          : round == input.repeat + 1 ? input.last
                                                                      : input.answer;
                const ssize_t w = write(to, part.data() + at, part.size() - at);
                if (w > 0) at += static_cast<std::size_t>(w);
                if (w < 0 && errno != EAGAIN) round = rounds;  // the reader is gone
                if (at == part.size()) {
                    at = 0;
                    ++round;
                }
                if (round >= rounds) {
                    close(to);
                    to = -1;
                }
            }
        }
        // Once the program writes, it runs its own image: the forked copy of this one is gone.
        if (!r.output.empty()) r.peak_kb = PeakKb(pid);
        if (r.asked_kb < 0 && r.output.find(SecondQuestion) != std::string::npos)
            r.asked_kb = r.peak_kb;
        if (display && r.output.find(WindowLine) != std::string::npos) {
            r.reached_window = true;
            // The line comes before the window is made: the peak is read once the program has
            // stopped growing (half a second unchanged, five seconds at most), so every run is
            // measured at the same point and not somewhere in the middle of SDL's start.
            for (int same = 0, looks = 0; same < 10 && looks < 100; ++looks) {
                usleep(50000);
                const long kb = PeakKb(pid);
                same = kb == r.peak_kb ? same + 1 : 0;
                r.peak_kb = kb;
            }
            break;
        }
        if (std::chrono::steady_clock::now() > bound) break;
    }
    if (to >= 0) close(to);
    close(out[0]);
    const bool ended = !r.reached_window && std::chrono::steady_clock::now() <= bound;
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    r.finished = ended && WIFEXITED(status);
    r.status = r.finished ? WEXITSTATUS(status) : -1;
    return r;
}

const std::string GraphicsFailed = " Grafik Modu Y\xc3\xbcklenemedi HataKodu :-11";

fs::path ProgramBesideTests() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "yolkuman";
}

TEST(DialogueInputOnTheTerminal, EveryAnswerOrEndOfInputLeadsOnWithoutLoopingOrHanging) {
    const fs::path exe = ProgramBesideTests();
    if (!fs::exists(exe)) GTEST_SKIP() << "the program is not built beside the tests: " << exe;
    const std::string cases[] = {
        "",          // ends at the first question
        "H",         // ends inside the first answer
        "H\n",       // ends at the name question
        "H\nkayit",  // name without Enter
        "\n\n",      // Enter alone twice
        std::string(20000, 'h') + "\n" + std::string(20000, 'n') + "\n",
        "\xff\xfe\xc3(\n\xc3\x28\xa0\xa1\xf0\x28\x8c\x28\n",  // not UTF-8 at all
        Bytes("\x1b[2J\x07\0\x08\x7f\n\x1b]0;x\x07\x03\x04\n"),
        "\r\n\r\n",
    };
    for (const std::string& input : cases) {
        const std::string tmpl = MakeScratchDir("dialogue");
        ASSERT_FALSE(tmpl.empty());
        const TerminalRun r =
            RunProgramOnInput(exe.string(), tmpl, {input, "", 0, "", nullptr, ""}, true);
        const std::string where = std::string("input of ") + std::to_string(input.size()) +
                                  " bytes \"" + input.substr(0, 40) + "\"\n" + r.output;
        EXPECT_TRUE(r.reached_window) << where;
        EXPECT_EQ(Count(r.output, FirstQuestion), 1u) << where;
        EXPECT_EQ(Count(r.output, SecondQuestion), 1u) << where;
        EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << where;
        EXPECT_TRUE(fs::is_empty(tmpl)) << where;
        fs::remove_all(tmpl);
    }
}

// Answers are read in one pass and only what they need is kept: a line of 100 MB, and input
// that never ends a line, both lead to the next question and the window in little memory. What
// the reader adds is measured against the same program with short answers: the locale and the
// sanitizers move the whole figure by megabytes, the reader's part by none.
TEST(DialogueInputOnTheTerminal, HugeAndEndlessLinesLeadOnInBoundedMemory) {
    const fs::path exe = ProgramBesideTests();
    if (!fs::exists(exe)) GTEST_SKIP() << "the program is not built beside the tests: " << exe;
    // Its buffers are 64 kB and 1 kB; a reader that kept the line would add 100 MB.
    constexpr long AddedKbAtMost = 2048;
    const std::string base_dir = MakeScratchDir("dialogue");
    ASSERT_FALSE(base_dir.empty());
    const TerminalRun base =
        RunProgramOnInput(exe.string(), base_dir, {"H\n", "", 0, "", nullptr, "kayit\n"}, true);
    fs::remove_all(base_dir);
    ASSERT_TRUE(base.reached_window) << base.output;
    ASSERT_GT(base.asked_kb, 0);
    ASSERT_GT(base.peak_kb, 0);
    struct Case {
        const char* what;
        TerminalInput input;
    };
    const std::string mb(1 << 20, 'h');
    const Case cases[] = {
        {"a 100 MB first answer", {"", mb, 100, "\n", nullptr, "kayit\n"}},
        {"a 100 MB session name", {"H\n", mb, 100, "\n", nullptr, ""}},
        {"endless zeros, no line end", {"", "", 0, "", "/dev/zero", ""}},
    };
    for (const Case& c : cases) {
        const std::string tmpl = MakeScratchDir("dialogue");
        ASSERT_FALSE(tmpl.empty());
        const TerminalRun r = RunProgramOnInput(exe.string(), tmpl, c.input, true);
        const std::string where = std::string(c.what) + "\n" + r.output.substr(0, 2000);
        EXPECT_TRUE(r.reached_window) << where;
        EXPECT_EQ(Count(r.output, SecondQuestion), 1u) << where;
        // When the next question is asked and when the window opens.
        EXPECT_GT(r.asked_kb, 0) << where;
        EXPECT_LT(r.asked_kb, base.asked_kb + AddedKbAtMost)
            << where << "short answers: " << base.asked_kb;
        EXPECT_LT(r.peak_kb, base.peak_kb + AddedKbAtMost)
            << where << "short answers: " << base.peak_kb;
        EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << where;
        fs::remove_all(tmpl);
    }
}

// Without a display the program says so before asking anything, and ends with a status that no
// caller takes for success nor for the processor check's 1 or a session file's error number.
TEST(DialogueInputOnTheTerminal, WithNoDisplayNothingIsAskedAndTheStatusSaysSo) {
    const fs::path exe = ProgramBesideTests();
    if (!fs::exists(exe)) GTEST_SKIP() << "the program is not built beside the tests: " << exe;
    const std::string tmpl = MakeScratchDir("dialogue");
    ASSERT_FALSE(tmpl.empty());
    const TerminalRun r =
        RunProgramOnInput(exe.string(), tmpl, {"E\nkayit\n", "", 0, "", nullptr, ""}, false);
    EXPECT_TRUE(r.finished) << r.output;
    EXPECT_EQ(r.status, 193) << r.output;
    EXPECT_NE(r.output.find(GraphicsFailed + "\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(FirstQuestion), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("YOLKUMAN v1.0"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_empty(tmpl)) << r.output;
    fs::remove_all(tmpl);
}

}  // namespace
