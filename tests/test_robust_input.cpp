// Bad input at the dialogue: very long lines, bytes of no character set, control characters,
// names that look like paths, and input that ends at any question.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/scenario.h"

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
                      absolute = std::string("/tmp/yR") + tag;
    struct Case {
        const char* name;
        std::string typed;
        const char* file;     // the file's expected name, or nullptr if any plain name will do
        std::string outside;  // where a path-like name would have led, relative to the run
    };
    const Case cases[] = {
        {"thousands of characters", std::string("H\n") + std::string(5000, 'a') + "\n",
         "aaaaaaaaaaaa", ""},
        {"a long first answer", std::string("H") + std::string(5000, 'z') + "\nkayit\n", "kayit",
         ""},
        {"parent directory", std::string("H\n") + up + "\n", nullptr, up},
        {"grandparent directory", std::string("H\n") + up2 + "\n", nullptr, up2},
        {"absolute path", std::string("H\n") + absolute + "\n", nullptr, absolute},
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

// The built program reading a pipe: with no display it stops after the dialogue, so every
// answer the terminal console can be given is seen through to the graphics message.
struct TerminalRun {
    bool finished = false;  // ended by itself within the bound
    int status = -1;
    std::string output;
};

TerminalRun RunProgramOnPipe(const std::string& exe, const std::string& dir,
                             const std::string& input) {
    TerminalRun r;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        if (chdir(dir.c_str()) != 0) _exit(125);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        execl(exe.c_str(), exe.c_str(), "--port", "sim", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    signal(SIGPIPE, SIG_IGN);
    // Less than a pipe's capacity, so it all goes in before the program reads.
    if (write(in[1], input.data(), input.size()) < 0) {
    }
    close(in[1]);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        pollfd p = {out[0], POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buffer[4096];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            r.output.append(buffer, static_cast<std::size_t>(n));
        }
        if (std::chrono::steady_clock::now() > bound) {
            kill(pid, SIGKILL);
            break;
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.finished = WIFEXITED(status);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(DialogueInputOnTheTerminal, EveryAnswerOrEndOfInputLeadsOnWithoutLoopingOrHanging) {
    const fs::path exe = fs::read_symlink("/proc/self/exe").parent_path() / "yolkuman";
    if (!fs::exists(exe)) GTEST_SKIP() << "the program is not built beside the tests: " << exe;
    const std::string first = "[E/H] :", second = "(Iptal=Enter) :";
    const std::string graphics_failed = " Grafik Modu Y\xc3\xbcklenemedi HataKodu :-11";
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
        char tmpl[] = "/tmp/yolk-dialogue-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const TerminalRun r = RunProgramOnPipe(exe.string(), tmpl, input);
        const std::string where = std::string("input of ") + std::to_string(input.size()) +
                                  " bytes \"" + input.substr(0, 40) + "\"\n" + r.output;
        EXPECT_TRUE(r.finished) << where;
        EXPECT_EQ(r.status, 0) << where;
        EXPECT_EQ(Count(r.output, first), 1u) << where;
        EXPECT_EQ(Count(r.output, second), 1u) << where;
        EXPECT_NE(r.output.find(graphics_failed), std::string::npos) << where;
        EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << where;
        EXPECT_TRUE(fs::is_empty(tmpl)) << where;
        fs::remove_all(tmpl);
    }
}

}  // namespace
