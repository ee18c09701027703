// The fake ppdev port of a test: where it lives, how the program is made to use it, and its log.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/app.h"
#include "tests/support.h"

namespace fakeport {

struct Port {
    std::string dir;
    std::string path;  // what the program is given as --port
    std::string log;
};

struct Call {
    long pid;
    std::string name;
    int value;        // -1 when the call has none
    std::string err;  // "" when it succeeded
};

inline Port Make() {
    Port p;
    p.dir = MakeScratchDir("fakeppdev");
    p.path = p.dir + "/parport0";
    p.log = p.dir + "/calls.log";
    std::ofstream(p.path) << "";  // the node, which the program watches for going away
    return p;
}

// Makes the programs started from now on see the fake port; fail: "" or a failure to inject.
// The library is preloaded ahead of the sanitizer runtime, which would refuse to run behind it:
// verify_asan_link_order=0 lets it, and the library's raw system calls need no runtime of theirs.
inline void Use(const Port& p, const std::string& fail) {
    setenv("LD_PRELOAD", YOLK_FAKEPPDEV_LIB, 1);
    setenv("YOLK_FAKE_PPDEV", p.path.c_str(), 1);
    setenv("YOLK_FAKE_PPDEV_LOG", p.log.c_str(), 1);
    if (fail.empty())
        unsetenv("YOLK_FAKE_PPDEV_FAIL");
    else
        setenv("YOLK_FAKE_PPDEV_FAIL", fail.c_str(), 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan != nullptr ? std::string(asan) + ":" : "";
    setenv("ASAN_OPTIONS", (options + "verify_asan_link_order=0").c_str(), 1);
}

inline void StopUsing() {
    unsetenv("LD_PRELOAD");
    unsetenv("YOLK_FAKE_PPDEV");
    unsetenv("YOLK_FAKE_PPDEV_LOG");
    unsetenv("YOLK_FAKE_PPDEV_FAIL");
}

inline std::vector<Call> ReadLog(const Port& p) {
    std::vector<Call> calls;
    std::ifstream in(p.log);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        Call c{0, "", -1, ""};
        words >> c.pid >> c.name;
        std::string word;
        while (words >> word) {
            if (word == "->")
                words >> c.err;
            else
                c.value = std::atoi(word.c_str());
        }
        calls.push_back(c);
    }
    return calls;
}

// The log as text, for failure messages.
inline std::string Text(const Port& p) {
    std::ifstream in(p.log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A table of cases, each a run of the program on a fake port of its own, gone afterwards.
template <class Case>
class Run : public ::testing::TestWithParam<Case> {
  protected:
    App app;
    Port port = Make();
    void TearDown() override {
        StopApp(&app);
        StopUsing();
        std::filesystem::remove_all(port.dir);
    }
};

}  // namespace fakeport
