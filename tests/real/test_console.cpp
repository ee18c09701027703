// The console's typed lines through a pipe: the character limit, the rest of a line discarded,
// end of input read as Enter alone; the cursor row it keeps; the dialogue's colours on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/real/real.h"
#include "shell/dialogue.h"

namespace {

// Console input from a pipe holding text; the pipe's end is the end of input.
struct PipedInput {
    explicit PipedInput(const std::string& text) {
        int fds[2];
        if (pipe(fds) != 0) return;
        ssize_t n = write(fds[1], text.data(), text.size());
        EXPECT_EQ(n, static_cast<ssize_t>(text.size()));
        close(fds[1]);
        read_fd = fds[0];
        ConsoleUseInput(read_fd);
    }
    ~PipedInput() {
        ConsoleUseInput(STDIN_FILENO);
        if (read_fd >= 0) close(read_fd);
    }
    int read_fd = -1;
};

TEST(Console, ReadLineKeepsAtMostMaxCharacters) {
    struct LineCase {
        const char* typed;
        size_t max;
        const char* kept;
    };
    const LineCase cases[] = {
        {"ABCDEFGHIJKLMNOPQRST\n", 12, "ABCDEFGHIJKL"},
        {"short\n", 12, "short"},
        {"exactly12chr\n", 12, "exactly12chr"},
        {"\n", 12, ""},
        {"dos line\r\n", 12, "dos line"},
        // Characters, not bytes: twelve Turkish letters of two UTF-8 bytes each, then more.
        {"şğıİöüçŞĞÖÜÇabc\n", 12, "\x9F\xA7\x8D\x98\x94\x81\x87\x9E\xA6\x99\x9A\x80"},
        {"a€b\n", 12, "a?b"},
        {"no line end", 12, "no line end"},
    };
    for (const LineCase& c : cases) {
        PipedInput in(c.typed);
        EXPECT_EQ(ReadLine(c.max), c.kept) << c.typed;
    }
}

TEST(Console, ReadCharTakesTheFirstCharacterAndDiscardsTheLine) {
    PipedInput in("evet\nH\n\nsecond line\n");
    EXPECT_EQ(ReadChar(), 'e');
    EXPECT_EQ(ReadChar(), 'H');
    EXPECT_EQ(ReadChar(), 13);
    EXPECT_EQ(ReadLine(20), "second line");
}

TEST(Console, EndOfInputReadsAsEnterAloneEveryTime) {
    PipedInput in("last\n");
    EXPECT_EQ(ReadLine(12), "last");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadLine(12), "");
        EXPECT_EQ(ReadChar(), 13);
    }
}

TEST(Console, CtrlDOnATerminalEndsOnlyTheLineBeingTyped) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // "abc" then Ctrl-D sends the line without Enter; Ctrl-D alone is an end of input; then the
    // user types on.
    const std::string typed = "abc\x04\x04next\n\x04";
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    ConsoleUseInput(slave);
    EXPECT_EQ(ReadLine(12), "abc");
    EXPECT_EQ(ReadLine(12), "next");
    EXPECT_EQ(ReadChar(), 13);
    ConsoleUseInput(STDIN_FILENO);
    close(slave);
    close(master);
}

TEST(Console, CursorRowFollowsLinesAndMovesWithinTheScreen) {
    // Keep the test's own output clean: the console writes to a discarded standard output.
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    ClearScreen();
    int after_clear = CursorRow();
    WriteText("one");
    WriteLine();
    WriteLine();
    int after_two = CursorRow();
    for (int i = 0; i < 40; ++i) WriteLine();
    int after_many = CursorRow();
    MoveCursor(1, 2);
    int moved = CursorRow();
    MoveCursor(1, 99);
    int below = CursorRow();
    MoveCursor(1, 0);
    int above = CursorRow();
    ConsoleFlush();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(null_fd);
    EXPECT_EQ(after_clear, 1);
    EXPECT_EQ(after_two, 3);
    EXPECT_EQ(after_many, 25);
    EXPECT_EQ(moved, 2);
    EXPECT_EQ(below, 25);
    EXPECT_EQ(above, 1);
}

}  // namespace

namespace {

// Standard output sent to a temporary file for the test's duration.
struct CapturedOutput {
    CapturedOutput() {
        ConsoleFlush();
        std::FILE* f = std::tmpfile();
        fd = dup(fileno(f));
        std::fclose(f);
        saved = dup(STDOUT_FILENO);
        dup2(fd, STDOUT_FILENO);
    }
    ~CapturedOutput() {
        ConsoleFlush();
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(fd);
    }
    std::string Text() {
        ConsoleFlush();
        std::string text;
        char buf[256];
        ssize_t n;
        lseek(fd, 0, SEEK_SET);
        while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        return text;
    }
    int fd = -1, saved = -1;
};

TEST(Console, ALineLeftOpenByAPipedAnswerIsEndedBeforeTheNextLine) {
    CapturedOutput out;
    {
        PipedInput in("answer\n");
        WriteText("prompt :");
        EXPECT_EQ(ReadLine(12), "answer");
    }
    ConsoleStartLine();
    WriteText("next");
    WriteLine();
    ConsoleStartLine();
    WriteText("last");
    EXPECT_EQ(out.Text(), "prompt :\nnext\nlast");
}

}  // namespace

namespace {

// An environment variable set (or, with nullptr, unset) for the test's duration.
struct EnvSetting {
    EnvSetting(const char* name, const char* value) : name(name) {
        const char* old = std::getenv(name);
        had = old != nullptr;
        if (had) saved = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvSetting() {
        if (had)
            setenv(name, saved.c_str(), 1);
        else
            unsetenv(name);
    }
    const char* name;
    bool had = false;
    std::string saved;
};

// The escape sequences that set colours (ESC [ ... m), in order.
std::vector<std::string> ColourSequences(const std::string& bytes) {
    std::vector<std::string> found;
    for (size_t at = bytes.find("\033["); at != std::string::npos;
         at = bytes.find("\033[", at + 1)) {
        size_t end = bytes.find_first_not_of("0123456789;", at + 2);
        if (end != std::string::npos && bytes[end] == 'm')
            found.push_back(bytes.substr(at, end + 1 - at));
    }
    return found;
}

// The welcome screen and the first question as written on a terminal (a pseudo-terminal in raw
// mode, so the bytes arrive as the program wrote them), answered "H".
std::string DialogueOnATerminal() {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    ConsoleFlush();
    int saved = dup(STDOUT_FILENO);
    dup2(slave, STDOUT_FILENO);
    ConsoleLookAtTerminal();
    {
        PipedInput in("H\n");
        ShowBanner();
        AskTimeFactor();
    }
    ConsoleFlush();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    ConsoleLookAtTerminal();
    // Everything written is on its way to the master: read up to the last line's end.
    std::string bytes;
    for (int i = 0; i < 500 && bytes.find("olarak se") == std::string::npos; ++i) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) bytes.append(buffer, static_cast<size_t>(n));
    }
    close(slave);
    close(master);
    return bytes;
}

TEST(Console, TheDialogueBringsItsBlackBackgroundOrNoColourAtAll) {
    struct ColourCase {
        const char* term;
        const char* no_colour;  // NO_COLOR, nullptr: unset
        std::vector<std::string> colours;
        bool escapes;  // the screen cleared and other sequences written
    };
    // Cleared to black; white and then light gray text, each on black, so that a terminal with
    // a white background shows the dialogue as a black one does.
    const std::vector<std::string> black = {"\033[40m", "\033[97;40m", "\033[37;40m"};
    const ColourCase cases[] = {
        {"xterm", nullptr, black, true},
        {"xterm-256color", "", black, true},  // an empty NO_COLOR asks nothing
        {"xterm", "1", {}, true},
        {"dumb", nullptr, {}, false},
        {"dumb", "1", {}, false},
    };
    for (const ColourCase& c : cases) {
        EnvSetting term("TERM", c.term), no_colour("NO_COLOR", c.no_colour);
        const std::string bytes = DialogueOnATerminal();
        const std::string where = std::string("TERM=") + c.term +
                                  " NO_COLOR=" + (c.no_colour ? c.no_colour : "(unset)") + ":\n" +
                                  bytes;
        ASSERT_NE(bytes.find("olarak se"), std::string::npos) << where;
        EXPECT_EQ(ColourSequences(bytes), c.colours) << where;
        EXPECT_EQ(bytes.find('\033') != std::string::npos, c.escapes) << where;
        if (c.escapes) {
            EXPECT_EQ(bytes.find("\033[2J\033[H"), c.colours.empty() ? 0u : 5u) << where;
        }
        if (!c.colours.empty()) {
            const size_t banner = bytes.find("YOLKUMAN v1.0"), question = bytes.find("[E/H]");
            EXPECT_LT(bytes.find(c.colours[1]), banner) << where;
            EXPECT_GT(bytes.find(c.colours[2]), bytes.find(" Web    : ")) << where;
            EXPECT_LT(bytes.find(c.colours[2]), question) << where;
        }
    }
}

}  // namespace

// Standard error kept back while a library starts: what was written stays off it, and is given
// to the caller at the end; a signal that ends the program meanwhile puts it back with what was
// kept (a crash's report is not lost in memory).
namespace {

void EndingHandler(int) {
    ConsoleResetFromSignal();
    _exit(0);
}

// What a child wrote on its standard error: it keeps it back, writes a line, then either gives it
// back and writes what it got, or ends by a signal.
std::string KeptErrorsChild(bool by_signal) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);  // the colours' reset of an earlier test's console
        signal(SIGTERM, EndingHandler);
        if (!ConsoleKeepErrors()) _exit(2);
        std::fputs("a library's line\n", stderr);
        if (by_signal) raise(SIGTERM);
        const std::string kept = ConsoleGiveErrors();
        std::fprintf(stderr, "given: %s", kept.c_str());
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return out;
}

}  // namespace

TEST(Console, KeptErrorsAreGivenBackOrPutBackByAnEndingSignal) {
    EXPECT_EQ(KeptErrorsChild(false), "given: a library's line\n");
    EXPECT_EQ(KeptErrorsChild(true), "a library's line\n");
}
