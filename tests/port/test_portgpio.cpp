// The GPIO port without a GPIO chip: every malformed --port gpio: value, a missing chip and a node
// that is no chip are refused with the form or the fix and leave the simulated port in place;
// the list shows the chips by the name the option takes, and --port auto never takes one.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "port/driver.h"
#include "port/gpio.h"
#include "port/listing.h"
#include "port/port.h"
#include "tests/port/ptyboard.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
    fs::path dir;
    Scratch() { dir = MakeScratchDir("gpio"); }
    ~Scratch() { fs::remove_all(dir); }
};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(GpioPort, RefusesWhatCannotBeDrivenSayingWhyAndKeepsTheSimulatedPort) {
    Scratch s;
    std::ofstream(s.dir / "gpiochip0") << "";  // a file where a chip would be
    const std::string file = (s.dir / "gpiochip0").string();
    const std::string absent = (s.dir / "gpiochip9").string();
    struct Case {
        std::string port;
        std::string wanted;
    };
    const std::string form = "give the port as gpio:CHIP:L0,L1,...,L7";
    // A value longer than any fixed buffer: the message's end must survive it.
    const std::string long_item(1500, '9');
    const Case cases[] = {
        {"gpio:", form},
        {"gpio:gpiochip0", form},
        {"gpio:gpiochip0:", form},
        {"gpio::4", form},
        {"gpio:0:17,x", "\"x\" is not a line number"},
        {"gpio:0:17,,18", "\"\" is not a line number"},
        {"gpio:0:-1", "\"-1\" is not a line number"},
        {"gpio:0:123456", "\"123456\" is not a line number"},
        {"gpio:0:4,5,4", "line 4 is given twice"},
        {"gpio:0:0,1,2,3,4,5,6,7,8", "more than 8 lines"},
        {"gpio:0:4,x" + long_item, long_item + "\" is not a line number (gpio:CHIP:L0,L1,...,L7)."},
        {"gpio:" + absent + ":17", "no GPIO chip " + absent},
        {"gpio:" + file + ":17", file + " is not a GPIO chip"},
        {"gpio:/dev/null:0", "/dev/null is not a GPIO chip"},
    };
    for (const Case& c : cases) {
        OpenSimulatedPort();
        std::string message;
        EXPECT_FALSE(OpenPortDevice(c.port, &message)) << c.port;
        EXPECT_TRUE(Has(message, c.wanted)) << c.port << ": " << message;
        EXPECT_EQ(PortDescription(), "simulated port") << c.port;
    }
}

// A serial line given where a chip is expected, on the command line or under a chip's name in
// /dev, is told apart from a chip without being opened: an open resets many boards.
TEST(GpioPort, ASerialLineTakenForAChipIsNeverOpened) {
    Scratch s;
    ptyboard::Board line;
    ASSERT_TRUE(ptyboard::Open(&line));
    const std::string dev = (s.dir / "dev").string();
    fs::create_directories(dev);
    fs::create_symlink(line.path, s.dir / "dev/gpiochip0");
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(watch, line.path.c_str(), IN_OPEN), 0);

    std::string message;
    EXPECT_FALSE(OpenPortDevice("gpio:" + line.path + ":0", &message));
    EXPECT_TRUE(Has(message, line.path + " is not a GPIO chip")) << message;
    std::string text = PortListText((s.dir / "sys").string(), dev);
    EXPECT_TRUE(Has(text, "gpiochip0  not usable: " + dev + "/gpiochip0 is not a GPIO chip"))
        << text;
    char events[4096];
    EXPECT_LE(read(watch, events, sizeof events), 0) << "the serial line was opened";
    close(watch);
    ptyboard::Close(&line);
}

TEST(GpioPort, ListNamesTheChipsAndAutoNeverTakesOne) {
    Scratch s;
    const std::string dev = (s.dir / "dev").string();
    fs::create_directories(dev);
    std::string text = PortListText((s.dir / "sys").string(), dev);
    EXPECT_TRUE(Has(text, "GPIO chips (--port auto never uses them):\n  none found.\n")) << text;

    std::ofstream(s.dir / "dev/gpiochip0") << "";
    std::ofstream(s.dir / "dev/gpiochipX") << "";  // not a chip's name
    text = PortListText((s.dir / "sys").string(), dev);
    EXPECT_TRUE(Has(text, "\n  gpiochip0  not usable: " + dev + "/gpiochip0 is not a GPIO chip"))
        << text;
    EXPECT_FALSE(Has(text, "gpiochipX")) << text;

    std::fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        OpenAutoPort(dev);
        _exit(PortDescription() == "simulated port" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "--port auto took a GPIO chip";
}

TEST(GpioPort, FreeLinesAreShownAsRanges) {
    struct Case {
        std::vector<int> lines;
        const char* text;
    };
    const Case cases[] = {
        {{}, ""},
        {{7}, "7"},
        {{4, 6}, "4, 6"},
        {{0, 1, 2, 3, 5, 7, 8, 9}, "0-3, 5, 7-9"},
        {{2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
          15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27},
         "2-27"},
    };
    for (const Case& c : cases) EXPECT_EQ(GpioLineRanges(c.lines), c.text);
}

}  // namespace
