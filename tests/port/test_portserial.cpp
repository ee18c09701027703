// The board protocol against a pseudo-terminal playing the board: the hello, the open, the
// keep-alive, the check of every answer, the read-back, and the 0 on every way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/pacing.h"
#include "platform/ports.h"
#include "platform/real/real.h"
#include "port/device.h"
#include "port/port.h"
#include "port/serial.h"
#include "port/trace.h"
#include "tests/guardians.h"
#include "tests/port/ptyboard.h"
#include "tests/port/tracedchild.h"
#include "tests/support.h"

namespace {

using ptyboard::Board;

enum class Peer { Say, HangUp };

// Opens the board's line while the board's end says hello (or what the case says) once the
// program has discarded its input, and answers the program's open if answer_open. The board's
// end is played by a child process: the program forks its guardian as it opens the line, and a
// thread of the test running meanwhile could hold a lock the guardian then waits on.
bool OpenWith(Board* b, Peer peer, const std::string& said, bool answer_open, std::string* message,
              int answer_delay_ms = 0) {
    std::fflush(stdout);
    pid_t board = fork();
    if (board < 0) return false;
    if (board == 0) {
        if (ptyboard::WaitForFlush(*b, 4000)) {
            if (peer == Peer::HangUp) {
                ptyboard::Close(b);
            } else {
                ptyboard::Send(*b, said);
                if (answer_open) ptyboard::AnswerOpen(*b, 4000, answer_delay_ms);
            }
        }
        _exit(0);
    }
    // The child's end is then the only one: closing it hangs the line up.
    if (peer == Peer::HangUp) ptyboard::Close(b);
    bool opened = OpenPortDevice(b->path, message);
    // The open is over either way: the board's end has nothing left to wait for (an open frame
    // that a refused board is never sent).
    kill(board, SIGKILL);
    while (waitpid(board, nullptr, 0) < 0 && errno == EINTR) {
    }
    return opened;
}

// Opens a board that says hello, takes the open and answers the first 0.
void OpenGoodBoard(Board* b) {
    ASSERT_TRUE(ptyboard::Open(b));
    std::string message;
    ASSERT_TRUE(OpenWith(b, Peer::Say, ptyboard::Hello, true, &message)) << message;
    std::vector<uint8_t> first = ptyboard::Receive(*b, FRAME_SIZE, 2000);
    ASSERT_EQ(first, ptyboard::Frame(0));
    ptyboard::Echo(*b, first);
}

// The next frame the program sends, within timeout_ms.
std::vector<uint8_t> NextFrame(const Board& b, int timeout_ms = 2000) {
    return ptyboard::Receive(b, FRAME_SIZE, timeout_ms);
}

void SleepUntilUs(int64_t deadline_us) {
    int64_t left_us = deadline_us - MonotonicUs();
    if (left_us > 0) usleep(static_cast<useconds_t>(left_us));
}

// Runs the port's upkeep as the program's loops do until the port is gone or limit_ms passed.
bool ServiceUntilGone(int limit_ms) {
    int64_t end_us = MonotonicUs() + int64_t{limit_ms} * 1000;
    while (MonotonicUs() < end_us) {
        PortService();
        if (PortDeviceGone()) return true;
        int64_t due_us = PortServiceDueUs();
        int64_t soon_us = MonotonicUs() + 10000;
        SleepUntilUs(due_us < soon_us ? due_us : soon_us);
    }
    return false;
}

struct HelloCase {
    const char* what;
    Peer peer;
    std::string said;
    bool opens;
    std::vector<const char*> wanted;  // in the message when it does not open
    bool answer_open = true;          // the board takes the program's open
    std::string received = "";        // what the board got when it does not open
    int answer_delay_ms = 0;          // how long the board takes to answer the open
    // How long the open waits for the hello: shortened where no byte at all could be taken for
    // one, so the case need not wait the full 3 s out.
    int64_t hello_timeout_us = 3000000;
};

const HelloCase hello_cases[] = {
    {"the hello", Peer::Say, "YOLKUMAN-BOARD 2\r\n", true, {}},
    {"bootloader noise first",
     Peer::Say,
     std::string("\0\xff\x1b[0m\r\nboot 2.1\r\n", 18) + "YOLKUMAN-BOARD 2\r\n",
     true,
     {}},
    {"a glitch byte before the hello", Peer::Say, "\xf0YOLKUMAN-BOARD 2\r\n", true, {}},
    {"the answers to a guardian's 0 held over from before, glued to the hello",
     Peer::Say,
     std::string("?\0\xfe\x41\xbe\0\xfe\0\xffYOLKUMAN-BOARD 2\r\n", 27),
     true,
     {}},
    {"an overlong line first",
     Peer::Say,
     std::string(300, 'Y') + "\nYOLKUMAN-BOARD 2\r\n",
     true,
     {}},
    {"a board of the first protocol, which drives every byte",
     Peer::Say,
     "YOLKUMAN-BOARD 1\r\n",
     false,
     {"protocol version 1", "version 2 only", "Flash", "avrdude", "README"}},
    {"another protocol version",
     Peer::Say,
     "YOLKUMAN-BOARD 7\r\n",
     false,
     {"protocol version 7", "version 2", "avrdude", "README"}},
    {"lines that are not the hello in its exact form",
     Peer::Say,
     "YOLKUMAN-BOARD\r\nYOLKUMAN-BOARD x\r\nYOLKUMAN-BOARD 2\nxYOLKUMAN-BOARD 2\r\n"
     "YOLKUMAN-BOARD 2 \r\nYOLKUMAN-BOARD 02\r\nYOLKUMAN-BOARD 2x\r\n YOLKUMAN-BOARD 2\r\n",
     false,
     {"no answer", "3 s"}},
    {"nothing at all",
     Peer::Say,
     "",
     false,
     {"no answer", "\"YOLKUMAN-BOARD 2\"", "3 s", "Flash", "avrdude", "README"},
     true,
     "",
     0,
     300000},
    {"garbage with no line end",
     Peer::Say,
     std::string(2000, '\x55'),
     false,
     {"no answer"},
     true,
     "",
     0,
     300000},
    {"the hello, but the open is not taken",
     Peer::Say,
     "YOLKUMAN-BOARD 2\r\n",
     false,
     {"did not take the open", "Flash"},
     false,
     ptyboard::Opening()},
    {"the open answered, but 600 ms late",
     Peer::Say,
     "YOLKUMAN-BOARD 2\r\n",
     false,
     {"answered the open too late", "past the 500 ms", "Nothing was driven"},
     true,
     "",
     600},
    {"a hang-up", Peer::HangUp, "", false, {"went away"}},
};

// A case is named by what it is.
void PrintTo(const HelloCase& c, std::ostream* os) {
    *os << c.what;
}

// One test a case, so that the cases that wait the hello's time out run side by side.
class BoardHello : public ::testing::TestWithParam<HelloCase> {
  protected:
    void SetUp() override { BoardHelloTimeoutUs = GetParam().hello_timeout_us; }
    void TearDown() override { BoardHelloTimeoutUs = 3000000; }
};

// "a board of the first protocol" as "ABoardOfTheFirstProtocol".
std::string CaseName(const ::testing::TestParamInfo<HelloCase>& info) {
    std::string name;
    bool word = true;
    for (const char* p = info.param.what; *p != '\0'; ++p) {
        const bool alnum = std::isalnum(static_cast<unsigned char>(*p)) != 0;
        if (alnum)
            name += word ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
        word = !alnum;
    }
    return name;
}

TEST_P(BoardHello, IsAwaitedAndNothingIsDrivenWithoutIt) {
    {
        const HelloCase& c = GetParam();
        Board b;
        ASSERT_TRUE(ptyboard::Open(&b)) << c.what;
        // The line's settings as the program found them, seen through a descriptor of our own.
        int own = open(b.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(own, 0);
        struct termios before, after;
        ASSERT_EQ(tcgetattr(own, &before), 0);
        std::string message;
        bool opened = OpenWith(&b, c.peer, c.said, c.answer_open, &message, c.answer_delay_ms);
        ASSERT_EQ(opened, c.opens) << c.what << ": " << message;
        // How late: the delay, as measured by the program, is at least the board's.
        if (c.answer_delay_ms > 0) {
            long long after_ms = 0;
            size_t at = message.find("after ");
            ASSERT_NE(at, std::string::npos) << message;
            after_ms = std::atoll(message.c_str() + at + 6);
            EXPECT_GE(after_ms, c.answer_delay_ms) << message;
        }
        if (opened) {
            EXPECT_EQ(PortDescription(), b.path) << c.what;
            EXPECT_EQ(NextFrame(b), ptyboard::Frame(0)) << c.what;
            ClosePort();
        } else {
            EXPECT_NE(message.find(b.path), std::string::npos) << c.what << ": " << message;
            for (const char* part : c.wanted)
                EXPECT_NE(message.find(part), std::string::npos) << c.what << ": " << message;
            if (b.master >= 0) {
                std::vector<uint8_t> got = ptyboard::Receive(b, 64, 200);
                EXPECT_EQ(std::string(got.begin(), got.end()), c.received) << c.what;
            }
            EXPECT_EQ(PortDescription().rfind("simulated", 0), 0u) << c.what;
        }
        // Given up, the line is left with the settings it had.
        if (!opened && c.peer != Peer::HangUp) {
            ASSERT_EQ(tcgetattr(own, &after), 0) << c.what;
            EXPECT_EQ(after.c_lflag, before.c_lflag) << c.what;
            EXPECT_EQ(after.c_iflag, before.c_iflag) << c.what;
            EXPECT_EQ(after.c_oflag, before.c_oflag) << c.what;
            EXPECT_EQ(after.c_cflag, before.c_cflag) << c.what;
        }
        close(own);
        ptyboard::Close(&b);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BoardHello, ::testing::ValuesIn(hello_cases), CaseName);

// The hello is told apart from everything else a line may hold by its exact form alone.
TEST(BoardProtocol, ParseHelloTakesTheExactFormOnly) {
    struct Case {
        std::string line;  // CR LF taken off
        long version;      // -1: not a hello
    };
    // A value frame of 0 and an open frame of version 2, as a board answers them.
    const std::string frame_0("\x00\xFE\x00\xFF", 4), open_2("\x00\xFF\x02\xFD", 4);
    const Case cases[] = {
        {"YOLKUMAN-BOARD 2", 2},
        {"YOLKUMAN-BOARD 1", 1},
        {"YOLKUMAN-BOARD 999999", 999999},
        {std::string("\0\xff\x1b", 3) + "YOLKUMAN-BOARD 2", 2},
        {"\xf0YOLKUMAN-BOARD 2", 2},
        {frame_0 + open_2 + "?YOLKUMAN-BOARD 3", 3},
        {"YOLKUMAN-BOARD", -1},
        {"YOLKUMAN-BOARD ", -1},
        {"YOLKUMAN-BOARD x", -1},
        {"xYOLKUMAN-BOARD 2", -1},
        {" YOLKUMAN-BOARD 2", -1},
        {"YOLKUMAN-BOARD 2 ", -1},
        {"YOLKUMAN-BOARD 02", -1},
        {"YOLKUMAN-BOARD 2x", -1},
        {"YOLKUMAN-BOARD 1234567", -1},
        {"yolkuman-board 2", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        long version = -1;
        const bool hello = ParseHello(c.line.data(), c.line.size(), &version);
        EXPECT_EQ(hello, c.version >= 0) << c.line;
        if (hello) {
            EXPECT_EQ(version, c.version) << c.line;
        }
    }
}

TEST(BoardProtocol, KeepAliveResendsTheValueWellWithinTheBoardsWatchdog) {
    Board b;
    OpenGoodBoard(&b);
    std::string templ = ScratchTemplate("serial-trace");
    int fd = mkstemp(templ.data());
    ASSERT_GE(fd, 0);
    close(fd);
    std::string message;
    ASSERT_TRUE(OpenPortTrace(templ, &message)) << message;
    PortOut(LptDataPort, 4);
    std::vector<uint8_t> got = NextFrame(b);
    ASSERT_EQ(got, ptyboard::Frame(4));
    ptyboard::Echo(b, got);
    const int rounds = 12;
    for (int i = 0; i < rounds; ++i) {
        // The upkeep never asks to be left alone longer than the protocol allows; it may be due
        // earlier for the guardian's sake, with nothing sent then.
        std::vector<uint8_t> again;
        for (int wake = 0; wake < 3 && again.empty(); ++wake) {
            int64_t due_us = PortServiceDueUs();
            ASSERT_LE(due_us - MonotonicUs(), 100000) << "round " << i;
            PortService();  // not due yet: nothing is sent
            SleepUntilUs(due_us);
            PortService();
            again = ptyboard::Receive(b, FRAME_SIZE, 5);
        }
        ASSERT_EQ(again, ptyboard::Frame(4)) << "round " << i;
        ptyboard::Echo(b, again);
    }
    EXPECT_TRUE(ptyboard::Receive(b, 1, 30).empty());
    EXPECT_FALSE(PortDeviceGone());
    ClosePort();
    std::vector<int> closing = ptyboard::Values(ptyboard::Receive(b, 64, 500));
    ASSERT_FALSE(closing.empty());
    for (int v : closing) EXPECT_EQ(v, 0);
    // The keep-alive is not a change: the trace holds 4 and the closing 0.
    std::ifstream in(templ);
    std::vector<std::string> values;
    for (std::string line; std::getline(in, line);)
        values.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(values, (std::vector<std::string>{"4", "0"}));
    std::remove(templ.c_str());
    ptyboard::Close(&b);
}

// The polling loop writes the port on most passes: a repeat waits for the keep-alive, a change
// goes out at once.
TEST(BoardProtocol, ARepeatedValueWaitsForTheKeepAliveAndAChangeGoesAtOnce) {
    Board b;
    OpenGoodBoard(&b);
    PortOut(LptDataPort, 4);
    std::vector<uint8_t> got = NextFrame(b);
    ASSERT_EQ(got, ptyboard::Frame(4));
    ptyboard::Echo(b, got);
    for (int pass = 0; pass < 200; ++pass) PortOut(LptDataPort, 4);
    EXPECT_TRUE(ptyboard::Receive(b, 1, 20).empty()) << "a repeat went out before the keep-alive";
    PortOut(LptDataPort, 8);
    got = NextFrame(b);
    ASSERT_EQ(got, ptyboard::Frame(8));
    ptyboard::Echo(b, got);
    PortOut(LptDataPort, 4);
    EXPECT_EQ(NextFrame(b), ptyboard::Frame(4)) << "a change back is a change";
    ClosePort();
    ptyboard::Close(&b);
}

TEST(BoardProtocol, ReadBackShowsOnlyWhatTheBoardSaysItDrives) {
    Board b;
    OpenGoodBoard(&b);
    PortOut(LptDataPort, 1);
    std::vector<uint8_t> got = NextFrame(b);
    ASSERT_EQ(got, ptyboard::Frame(1));
    // Half an answer is no answer yet.
    ptyboard::Echo(b, {got[0], got[1], got[2]});
    for (int i = 0; i < 20; ++i) EXPECT_EQ(PortIn(LptDataPort), 0) << "not answered yet";
    ptyboard::Echo(b, {got[3]});
    int64_t end_us = MonotonicUs() + 2000000;
    while (PortIn(LptDataPort) != 1 && MonotonicUs() < end_us) usleep(1000);
    EXPECT_EQ(PortIn(LptDataPort), 1);
    // Left without a byte past its watchdog, the board has dropped its outputs.
    usleep(350000);
    EXPECT_EQ(PortIn(LptDataPort), 0);
    EXPECT_FALSE(PortDeviceGone());
    ClosePort();
    ptyboard::Close(&b);
}

// The loops' wait ends on the board's answer: the pass after it reads the answer then, not at the
// wait's end. Idle with no held time on screen, the wait would last a second, or here until the
// keep-alive is due; ended by the answer, it comes back well before that, and the upkeep that
// follows has no keep-alive to send yet.
TEST(BoardProtocol, TheLoopsWaitEndsOnTheBoardsAnswer) {
    Board b;
    OpenGoodBoard(&b);
    ShowsChangingTime(false);
    PortOut(LptDataPort, 1);
    std::vector<uint8_t> got = NextFrame(b);
    ASSERT_EQ(got, ptyboard::Frame(1));
    std::thread answer([&] {
        usleep(10000);
        ptyboard::Echo(b, got);
    });
    PumpEvents(PumpPaced);
    answer.join();
    EXPECT_EQ(PortIn(LptDataPort), 1);
    PortService();
    EXPECT_TRUE(NextFrame(b, 200).empty()) << "the wait lasted until the keep-alive was due";
    EXPECT_FALSE(PortDeviceGone());
    ClosePort();
    ptyboard::Close(&b);
    ShowsChangingTime(true);
}

enum class Fault { Silent, OtherValue, BadCheck, Refused, Hello, Garbage, Unplugged };

struct FaultCase {
    const char* what;
    Fault fault;
    const char* wanted;
};

const FaultCase fault_cases[] = {
    {"the answer does not come", Fault::Silent, "did not answer within 500 ms"},
    {"the answer differs", Fault::OtherValue, "answered with a value it was not sent"},
    {"the answer's check is wrong", Fault::BadCheck, "answered with a value it was not sent"},
    {"the board refused the frame", Fault::Refused, "refused what it was sent"},
    {"the board reset and said hello again", Fault::Hello, "answered with a value it was not sent"},
    {"the board sends garbage", Fault::Garbage, "answered with a value it was not sent"},
    {"the device vanished", Fault::Unplugged, "has disappeared"},
};

TEST(BoardProtocol, ABoardThatFailsEndsThePortInOneLine) {
    for (const FaultCase& c : fault_cases) {
        Board b;
        OpenGoodBoard(&b);
        int64_t sent_us = MonotonicUs();
        PortOut(LptDataPort, 2);
        std::vector<uint8_t> got = NextFrame(b);
        ASSERT_EQ(got, ptyboard::Frame(2)) << c.what;
        switch (c.fault) {
            case Fault::Silent:
                break;
            case Fault::OtherValue:
                ptyboard::Echo(b, ptyboard::Frame(2 ^ 0x10));
                break;
            case Fault::BadCheck:
                ptyboard::Echo(b, {got[0], got[1], got[2], static_cast<uint8_t>(got[3] ^ 1)});
                break;
            case Fault::Refused:
                ptyboard::Send(b, "?");
                break;
            case Fault::Hello:
                ptyboard::Send(b, ptyboard::Hello);
                break;
            case Fault::Garbage:
                ptyboard::Send(b, std::string("\x02\x02\xff\x00\x13", 5));
                break;
            case Fault::Unplugged:
                ptyboard::Close(&b);
                break;
        }
        ASSERT_TRUE(ServiceUntilGone(3000)) << c.what;
        if (c.fault == Fault::Silent) {
            EXPECT_GE(MonotonicUs() - sent_us, 500000) << "given up before the answer was due";
        }
        std::string line = PortGoneMessage();
        EXPECT_NE(line.find(c.wanted), std::string::npos) << c.what << ": " << line;
        EXPECT_NE(line.find(b.path), std::string::npos) << c.what << ": " << line;
        EXPECT_NE(line.find("the program ends"), std::string::npos) << c.what << ": " << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << c.what;
        ClosePort();
        if (b.master >= 0) {
            std::vector<int> rest = ptyboard::Values(ptyboard::Receive(b, 64, 300));
            ASSERT_FALSE(rest.empty()) << c.what;
            EXPECT_EQ(rest.back(), 0) << c.what;
        }
        ptyboard::Close(&b);
    }
}

// A board opened by a name of its own (a udev symlink, say) whose name is removed while the line
// still works: the port ends within the second it is looked at, saying the device disappeared.
TEST(BoardProtocol, ARemovedDeviceNodeEndsThePort) {
    Board b;
    ASSERT_TRUE(ptyboard::Open(&b));
    const std::string dir = MakeScratchDir("board-node");
    ASSERT_FALSE(dir.empty());
    const std::string link = dir + "/yolkuman-board";
    ASSERT_EQ(symlink(b.path.c_str(), link.c_str()), 0);
    b.path = link;
    std::string message;
    ASSERT_TRUE(OpenWith(&b, Peer::Say, ptyboard::Hello, true, &message)) << message;
    ASSERT_EQ(NextFrame(b), ptyboard::Frame(0));
    ptyboard::Echo(b, ptyboard::Frame(0));
    ASSERT_EQ(unlink(link.c_str()), 0);
    // The board answers all along, so only the missing name can end the port.
    bool gone = false;
    for (int64_t end_us = MonotonicUs() + 3000000; !gone && MonotonicUs() < end_us;) {
        PortService();
        gone = PortDeviceGone();
        ptyboard::Echo(b, ptyboard::Receive(b, FRAME_SIZE, 5));
    }
    ASSERT_TRUE(gone) << "the removed node was never noticed";
    const std::string line = PortGoneMessage();
    EXPECT_NE(line.find(link + " has disappeared"), std::string::npos) << line;
    ClosePort();
    ptyboard::Close(&b);
    rmdir(dir.c_str());
}

// The 0 a signal handler sends is taken by the board's own frame reader whatever frame the
// signal cut short: after each start of a value frame (0 to 3 bytes of it, for a value whose
// complement is a NUL too), the handler's bytes end on a frame of 0.
TEST(BoardProtocol, TheZeroOfASignalIsTakenAfterAnyCutFrame) {
    Board b;
    OpenGoodBoard(&b);
    for (uint8_t value : {uint8_t{4}, uint8_t{0xFF}}) {
        for (size_t cut = 0; cut < FRAME_SIZE; ++cut) {
            SCOPED_TRACE("value " + std::to_string(value) + ", cut after " + std::to_string(cut));
            uint8_t arg = 0;
            // A whole frame leaves the reader between frames, as the board is before each case.
            for (uint8_t byte : ptyboard::Frame(0)) FramesTake(byte, &arg);
            const std::vector<uint8_t> frame = ptyboard::Frame(value);
            for (size_t i = 0; i < cut; ++i) EXPECT_EQ(FramesTake(frame[i], &arg), FrameMore);
            PortZeroFromSignal();
            const std::vector<uint8_t> sent = ptyboard::Receive(b, FRAME_SIZE + 1, 1000);
            ASSERT_FALSE(sent.empty()) << "the handler sent nothing";
            FrameResult last = FrameMore;
            uint8_t last_value = 0xAA;
            for (uint8_t byte : sent) {
                FrameResult r = FramesTake(byte, &arg);
                if (r == FrameValue || r == FrameOpen) last_value = arg;
                if (r != FrameMore) last = r;
            }
            EXPECT_EQ(last, FrameValue);
            EXPECT_EQ(last_value, 0);
        }
    }
    ClosePort();
    ptyboard::Close(&b);
}

enum class End { Exit, Signal };

struct EndCase {
    const char* what;
    End end;
    int sig;
};

const EndCase end_cases[] = {
    {"exit", End::Exit, 0},
    {"SIGINT", End::Signal, SIGINT},
    {"SIGTERM", End::Signal, SIGTERM},
    {"SIGHUP", End::Signal, SIGHUP},
    {"SIGQUIT", End::Signal, SIGQUIT},
    {"SIGPIPE", End::Signal, SIGPIPE},
    {"SIGSEGV", End::Signal, SIGSEGV},
    {"SIGABRT", End::Signal, SIGABRT},
};

// Opened as the programs open it, with a trace: the trace holds what the board was sent, from
// the 0 written as the line opened to the 0 of the way out.
TEST(BoardProtocol, EveryWayOutSendsZeroLast) {
    for (const EndCase& c : end_cases) {
        Board b;
        ASSERT_TRUE(ptyboard::Open(&b));
        std::string trace = tracedchild::TempTrace("serial-end");
        std::fflush(stdout);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            if (c.sig != 0) signal(c.sig, SIG_DFL);  // not left ignored by the suite's starter
            PortOptions options;
            options.choice = PortDevice;
            options.device = b.path;
            options.trace = trace;
            std::string message, warning;
            if (StartPort(options, &message, &warning) != PortStarted) _exit(100);
            PortOut(LptDataPort, 8);
            while (PortIn(LptDataPort) != 8) usleep(1000);
            if (c.end == End::Exit) std::exit(0);
            kill(getpid(), c.sig);
            _exit(101);
        }
        ASSERT_TRUE(ptyboard::WaitForFlush(b, 4000)) << c.what;
        ptyboard::Send(b, ptyboard::Hello);
        ASSERT_TRUE(ptyboard::AnswerOpen(b, 4000)) << c.what;
        // The board's part: answer everything until the line closes with the child.
        std::vector<uint8_t> all;
        for (;;) {
            std::vector<uint8_t> got;
            int status = 0;
            if (!ptyboard::ReadPacket(b, 5000, &got, &status)) break;
            ptyboard::Echo(b, got);
            all.insert(all.end(), got.begin(), got.end());
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid) << c.what;
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) >= 100) << c.what;
        std::vector<int> values = ptyboard::Values(all);
        ASSERT_GE(values.size(), 3u) << c.what;
        EXPECT_EQ(values[0], 0) << c.what;
        EXPECT_EQ(values[1], 8) << c.what;
        EXPECT_EQ(values.back(), 0) << c.what;
        EXPECT_EQ(tracedchild::Values(trace), (std::vector<int>{0, 8, 0})) << c.what;
        std::remove(trace.c_str());
        ptyboard::Close(&b);
    }
}

enum class When { AwaitingHello, Driving };

struct LetGoCase {
    const char* what;
    When when;
    int sig;  // 0: the orderly exit
};

const LetGoCase let_go_cases[] = {
    {"Ctrl-C while the hello is awaited", When::AwaitingHello, SIGINT},
    {"SIGTERM while the hello is awaited", When::AwaitingHello, SIGTERM},
    {"SIGKILL while the hello is awaited (the guardian)", When::AwaitingHello, SIGKILL},
    {"exit while driving", When::Driving, 0},
    {"SIGTERM while driving", When::Driving, SIGTERM},
    {"SIGKILL while driving (the guardian)", When::Driving, SIGKILL},
};

// The line as the next user finds it: its settings as before (but HUPCL, kept so that the last
// close still drops DTR and resets a board), not exclusive, not locked.
bool LineLeftAsItWas(int fd, const struct termios& before) {
    struct termios now;
    int exclusive = 1;
    if (tcgetattr(fd, &now) != 0 || ioctl(fd, TIOCGEXCL, &exclusive) != 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    flock(fd, LOCK_UN);
    return exclusive == 0 && now.c_lflag == before.c_lflag && now.c_iflag == before.c_iflag &&
           now.c_oflag == before.c_oflag && now.c_cflag == (before.c_cflag | HUPCL) &&
           cfgetospeed(&now) == cfgetospeed(&before);
}

// Waits until a guardian holds the line at path; false if none did within 10 s.
bool AwaitGuardianOn(const std::string& path) {
    for (int waited = 0; waited < 10000; waited += 2) {
        if (!GuardiansHolding(path).empty()) return true;
        SleepMs(2);
    }
    return false;
}

// Every way out puts the line's own settings back and drops the exclusive flag and the lock,
// also during the wait for the hello; after a SIGKILL the guardian does it.
TEST(BoardProtocol, EveryWayOutPutsTheLineBack) {
    for (const LetGoCase& c : let_go_cases) {
        Board b;
        ASSERT_TRUE(ptyboard::Open(&b));
        int own = open(b.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(own, 0);
        // A user's line without HUPCL (as some set it to keep an Uno from resetting).
        struct termios before;
        ASSERT_EQ(tcgetattr(own, &before), 0);
        before.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
        ASSERT_EQ(tcsetattr(own, TCSANOW, &before), 0);
        ASSERT_EQ(tcgetattr(own, &before), 0);
        std::fflush(stdout);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            if (c.sig != 0) signal(c.sig, SIG_DFL);  // not left ignored by the suite's starter
            PortOptions options;
            options.choice = PortDevice;
            options.device = b.path;
            std::string message, warning;
            if (StartPort(options, &message, &warning) != PortStarted) _exit(100);
            PortOut(LptDataPort, 8);
            while (PortIn(LptDataPort) != 8) usleep(1000);
            if (c.sig == 0) std::exit(0);
            for (;;) pause();
        }
        ASSERT_TRUE(ptyboard::WaitForFlush(b, 4000)) << c.what;
        bool signalled = false;
        if (c.when == When::AwaitingHello) {
            // The line is set up; the wait for the hello begins once the guardian that covers it
            // holds the line (before it, a SIGKILL would find nothing to put the line back).
            ASSERT_TRUE(AwaitGuardianOn(b.path)) << c.what;
            kill(pid, c.sig);
            signalled = true;
        } else {
            ptyboard::Send(b, ptyboard::Hello);
            ASSERT_TRUE(ptyboard::AnswerOpen(b, 4000)) << c.what;
        }
        // The board's part: answer every frame, and end the program once it drives 8.
        bool left = false, ended = false;
        std::vector<uint8_t> all;
        for (int i = 0; i < 5000 && !left; ++i) {
            std::vector<uint8_t> got;
            int status = 0;
            ptyboard::ReadPacket(b, 1, &got, &status);
            ptyboard::Echo(b, got);
            all.insert(all.end(), got.begin(), got.end());
            std::vector<int> values = ptyboard::Values(all);
            if (!signalled && c.sig != 0 && !values.empty() && values.back() == 8) {
                kill(pid, c.sig);
                signalled = true;
            }
            ended = ended || waitpid(pid, nullptr, WNOHANG) == pid;
            left = ended && LineLeftAsItWas(own, before);
        }
        EXPECT_TRUE(left) << c.what << ": the line was not put back";
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (c.when == When::Driving) {
            std::vector<int> values = ptyboard::Values(all);
            ASSERT_FALSE(values.empty()) << c.what;
            EXPECT_EQ(values.back(), 0) << c.what;
        }
        close(own);
        ptyboard::Close(&b);
    }
}

// Waits until `bytes` bytes are in the line's input, seen through fd, a descriptor of its own.
bool AwaitInput(int fd, int bytes) {
    int waiting = 0;
    for (int waited = 0; waited < 5000 && waiting < bytes; waited += 2) {
        if (ioctl(fd, FIONREAD, &waiting) != 0) return false;
        if (waiting < bytes) SleepMs(2);
    }
    return waiting >= bytes;
}

// The open resets the board: what the line held before is not its hello (here a hello of
// another version, held over from before the reset) and is discarded. What the board says from
// the open on is kept, however long the opening step takes before it waits for the hello (it
// starts the guardian between the two, which a busy machine can make slower than the board's
// boot): a hello that came meanwhile is taken.
TEST(BoardProtocol, TheHelloIsTakenEvenIfItCameBeforeTheWaitForIt) {
    Board b;
    ASSERT_TRUE(ptyboard::Open(&b));
    // Raw, so the bytes held over sit in the line's input unechoed.
    int own = open(b.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(own, 0);
    struct termios raw;
    ASSERT_EQ(tcgetattr(own, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(own, TCSANOW, &raw), 0);
    const std::string stale = "YOLKUMAN-BOARD 7\r\n", hello = ptyboard::Hello;
    ptyboard::Send(b, stale);
    ASSERT_TRUE(AwaitInput(own, static_cast<int>(stale.size())));
    std::string message;
    ASSERT_TRUE(OpenDevice(b.path, &message)) << message;
    ASSERT_TRUE(DeviceAwaits());
    ptyboard::Send(b, hello);
    ASSERT_TRUE(AwaitInput(own, static_cast<int>(hello.size())));
    bool answered = false;
    std::thread board([&] { answered = ptyboard::AnswerOpen(b, 4000); });
    const bool opened = AwaitDevice(b.path, &message);
    board.join();
    ASSERT_TRUE(opened) << message;
    EXPECT_TRUE(answered);
    PortOut(LptDataPort, 0);
    EXPECT_EQ(NextFrame(b), ptyboard::Frame(0));
    ClosePort();
    close(own);
    ptyboard::Close(&b);
}

// While the board is driven its line is exclusive, locked against a second copy (which the
// exclusive flag does not keep out when it runs as root), and drops DTR on the last close.
TEST(BoardProtocol, TheOpenLineIsExclusiveLockedAndHangsUpOnClose) {
    Board b;
    OpenGoodBoard(&b);
    int fds[4];
    ASSERT_EQ(PortDescriptors(fds, 4), 1);
    int exclusive = 0;
    ASSERT_EQ(ioctl(fds[0], TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    struct termios t;
    ASSERT_EQ(tcgetattr(fds[0], &t), 0);
    EXPECT_NE(t.c_cflag & HUPCL, 0u);
    int other = open(b.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (other >= 0) {  // as root the exclusive flag lets it in; the lock does not
        EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
        close(other);
    } else {
        EXPECT_EQ(errno, EBUSY);
    }
    ClosePort();
    ptyboard::Close(&b);
}

// A second copy given a line the first holds touches nothing: no byte sent, no setting changed,
// its input not discarded, and it says another program holds the line.
TEST(BoardProtocol, ASecondCopyKeepsOffALockedLine) {
    Board b;
    ASSERT_TRUE(ptyboard::Open(&b));
    int first = open(b.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    ASSERT_EQ(flock(first, LOCK_EX | LOCK_NB), 0);
    // Raw as the first copy has it: no echo, every byte readable at once.
    struct termios before, after;
    ASSERT_EQ(tcgetattr(first, &before), 0);
    cfmakeraw(&before);
    ASSERT_EQ(tcsetattr(first, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(first, &before), 0);
    ptyboard::Send(b, "unread");
    std::string message;
    EXPECT_FALSE(OpenPortDevice(b.path, &message));
    EXPECT_NE(message.find(b.path), std::string::npos) << message;
    EXPECT_NE(message.find("another program holds it"), std::string::npos) << message;
    EXPECT_TRUE(ptyboard::Receive(b, 1, 200).empty());
    ASSERT_EQ(tcgetattr(first, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    int exclusive = 1;
    ASSERT_EQ(ioctl(first, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    int waiting = 0;
    ASSERT_EQ(ioctl(first, FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 6) << "the first holder's input was discarded";
    close(first);
    ptyboard::Close(&b);
}

// The dialogue waits for the user as long as it takes: the board keeps its keep-alive meanwhile.
TEST(BoardProtocol, TheKeepAliveGoesOnWhileTheDialogueWaits) {
    Board b;
    OpenGoodBoard(&b);
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    ConsoleUseInput(input[0]);
    std::vector<uint8_t> during;
    std::thread user([&] {
        // The board's part for a while, then the user's answer.
        int64_t end_us = MonotonicUs() + 600000;
        while (MonotonicUs() < end_us) {
            std::vector<uint8_t> got = ptyboard::Receive(b, 1, 50);
            ptyboard::Echo(b, got);
            during.insert(during.end(), got.begin(), got.end());
        }
        ssize_t ignored = write(input[1], "E\n", 2);
        (void)ignored;
    });
    std::string answer = ReadLine(1);
    user.join();
    EXPECT_EQ(answer, "E");
    std::vector<int> values = ptyboard::Values(during);
    ASSERT_FALSE(values.empty()) << "no keep-alive while the dialogue waited";
    for (int v : values) EXPECT_EQ(v, 0);
    EXPECT_FALSE(PortDeviceGone());
    ConsoleUseInput(STDIN_FILENO);
    close(input[0]);
    close(input[1]);
    ClosePort();
    ptyboard::Close(&b);
}

}  // namespace

namespace {

// A child that opens the board, drives 8, stops itself (SIGTSTP) and, continued, writes after
// (nothing when 0) and keeps the port 0.4 s; it exits 0 if the port then reads after, 101 if the
// port ended on the board's answers. Its end is the orderly one: 0 sent, line closed.
pid_t ForkStoppingChild(const Board& b, uint8_t after) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    InstallPortSafety();
    std::string message;
    if (!OpenPortDevice(b.path, &message)) _exit(100);
    PortOut(LptDataPort, 8);
    while (PortIn(LptDataPort) != 8) usleep(1000);
    kill(getpid(), SIGTSTP);
    if (after != 0) PortOut(LptDataPort, after);
    for (int64_t end_us = MonotonicUs() + 400000; MonotonicUs() < end_us; usleep(1000)) {
        PortService();
        if (PortDeviceGone()) {
            std::fprintf(stderr, "%s\n", PortGoneMessage().c_str());
            _exit(101);
        }
    }
    std::exit(PortIn(LptDataPort) == after ? 0 : 102);
}

// What the board saw of a child that stops itself (SIGTSTP) and is continued, then ends.
struct StopWatch {
    bool open = false;          // the board was opened
    bool continued = false;     // the child stopped and was continued
    bool stopped_at_0 = false;  // the board was at 0 while the child stood stopped
    bool drove_after = false;   // the board drove a value after the continue
    int driven = 0;             // what the board drove at the end
    int status = 0;             // the child's wait status
};

// Plays the board to the forked child pid until it ends: answers its frames, continues it once
// it has stopped, and notes what the board drove meanwhile.
StopWatch WatchStopAndContinue(Board& b, pid_t pid) {
    StopWatch w;
    ptyboard::Send(b, ptyboard::Hello);
    // Every answer the child's writes so far call for: those of a stop or an end are in by now.
    auto drain = [&] {
        std::vector<uint8_t> got;
        int packet = 0;
        while (ptyboard::ReadPacket(b, 50, &got, &packet)) {
        }
        ptyboard::AnswerAsTheBoard(b, got, &w.open, &w.driven);
        w.drove_after = w.drove_after || (w.continued && w.driven != 0);
    };
    for (int64_t end_us = MonotonicUs() + 10000000;;) {
        if (MonotonicUs() > end_us) {
            kill(pid, SIGKILL);
            waitpid(pid, &w.status, 0);
            ADD_FAILURE() << "the child hung";
            return w;
        }
        std::vector<uint8_t> got;
        int packet = 0;
        ptyboard::ReadPacket(b, 20, &got, &packet);
        ptyboard::AnswerAsTheBoard(b, got, &w.open, &w.driven);
        w.drove_after = w.drove_after || (w.continued && w.driven != 0);
        pid_t seen = waitpid(pid, &w.status, WNOHANG | WUNTRACED);
        if (seen == pid && WIFSTOPPED(w.status) && !w.continued) {
            drain();
            w.stopped_at_0 = w.driven == 0;
            w.continued = true;
            kill(pid, SIGCONT);
        } else if (seen == pid && !WIFSTOPPED(w.status)) {
            drain();
            return w;
        }
    }
}

// Ctrl-Z stops the car before the program stops: the 0 from the signal handler, which the board
// answers unasked. Continued, the program takes those answers as its own, no fault: the board
// drives again on the next value and the port goes on.
TEST(BoardProtocol, AStopAndContinueIsNoFault) {
    Board b;
    ASSERT_TRUE(ptyboard::Open(&b));
    const pid_t pid = ForkStoppingChild(b, 4);
    ASSERT_GE(pid, 0);
    ASSERT_TRUE(ptyboard::WaitForFlush(b, 4000));
    const StopWatch w = WatchStopAndContinue(b, pid);
    EXPECT_TRUE(w.open);
    EXPECT_TRUE(w.continued) << "the program never stopped";
    EXPECT_TRUE(w.stopped_at_0) << "the car drove on while the program was stopped";
    EXPECT_TRUE(w.drove_after) << "the board never drove the value after the continue";
    EXPECT_TRUE(WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0)
        << "status " << w.status << " (101: the port ended on the board's answers)";
    EXPECT_EQ(w.driven, 0) << "the program's end left the board driving";
    ptyboard::Close(&b);
}

// Stopped while driving and continued with no new value: the keep-alive must not bring back the
// value from before the stop; the board stays at 0 until the drive says otherwise.
TEST(BoardProtocol, AfterAStopTheKeepAliveSendsZero) {
    Board b;
    ASSERT_TRUE(ptyboard::Open(&b));
    const pid_t pid = ForkStoppingChild(b, 0);
    ASSERT_GE(pid, 0);
    ASSERT_TRUE(ptyboard::WaitForFlush(b, 4000));
    const StopWatch w = WatchStopAndContinue(b, pid);
    EXPECT_TRUE(w.continued) << "the program never stopped";
    EXPECT_TRUE(w.stopped_at_0) << "the car drove on while the program was stopped";
    EXPECT_FALSE(w.drove_after) << "the keep-alive drove the value from before the stop again";
    EXPECT_TRUE(WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0) << "status " << w.status;
    ptyboard::Close(&b);
}

}  // namespace
