// The program given a serial line whose board never says hello, or says the wrong one: it ends
// before its window opens, with the message, and sends the line nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/program.h"
#include "tests/port/ptyboard.h"

namespace {

struct HelloCase {
    const char* name;
    const char* what;
    std::string said;
    std::vector<const char*> wanted;
};

const HelloCase cases[] = {
    {"Silent", "silent", "", {"no answer", "\"YOLKUMAN-BOARD 2\"", "3 s", "avrdude", "README"}},
    {"FirstProtocol",
     "a board of the first protocol",
     "YOLKUMAN-BOARD 1\r\n",
     {"protocol version 1", "Flash"}},
    {"AnotherVersion", "another version", "YOLKUMAN-BOARD 7\r\n", {"protocol version 7", "Flash"}},
};

void PrintTo(const HelloCase& c, std::ostream* os) {
    *os << c.what;
}

// One test a case: the silent board's waits the hello's 3 s out, the others need not wait for it.
class BoardProgram : public ::testing::TestWithParam<HelloCase> {};

TEST_P(BoardProgram, WithoutTheHelloTheProgramEndsBeforeItsWindowDrivingNothing) {
    {
        const HelloCase& c = GetParam();
        ptyboard::Board board;
        ASSERT_TRUE(ptyboard::Open(&board));
        std::vector<uint8_t> received;
        bool flushed = false, hung_up = false;
        // Whatever the program sends comes before it hangs the line up by ending.
        std::thread peer([&] {
            flushed = ptyboard::WaitForFlush(board, 10000);
            if (flushed) ptyboard::Send(board, c.said);
            received = ptyboard::ReceiveUntilHangUp(board, 20000, &hung_up);
        });
        Program prog;
        std::string error;
        // No display at all: a program that went on past the port would say so and end with
        // another status.
        bool launched = LaunchProgram(&prog, YOLK_PROGRAM, {"--port", board.path}, "", &error);
        peer.join();
        ASSERT_TRUE(launched) << error;
        ASSERT_TRUE(WaitForExit(&prog, 20000)) << c.what;
        std::string output = ReadFileBytes(prog.output);
        EXPECT_TRUE(flushed) << c.what << ": the program never set the line up ("
                             << DescribeStatus(prog) << "):\n"
                             << output;
        EXPECT_TRUE(WIFEXITED(prog.status) && WEXITSTATUS(prog.status) == 1)
            << c.what << ": " << DescribeStatus(prog) << "\n"
            << output;
        EXPECT_NE(output.find(board.path), std::string::npos)
            << c.what << " (" << DescribeStatus(prog) << "): " << output;
        for (const char* part : c.wanted)
            EXPECT_NE(output.find(part), std::string::npos) << c.what << ": " << output;
        EXPECT_TRUE(hung_up) << c.what << ": the line was never let go";
        EXPECT_TRUE(received.empty()) << c.what << ": the line was sent a byte";
        StopProgram(&prog);
        ptyboard::Close(&board);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BoardProgram, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<HelloCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
