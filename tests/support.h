// What every test and benchmark program shares: a plain wait and private scratch space.
#pragma once
#include <stdlib.h>
#include <time.h>

#include <string>

// Sleeps ms milliseconds (a signal may end it sooner).
inline void SleepMs(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&ts, nullptr);
}

// "ROOT/yolk-WHAT-XXXXXX", for mkdtemp or mkstemp: ROOT is TMPDIR when it names an absolute
// path (a relative one would move with the test's current directory), else /tmp.
inline std::string ScratchTemplate(const std::string& what) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/yolk-" + what +
           "-XXXXXX";
}

// A new directory of the user's alone, from ScratchTemplate(what); "" (errno set) when none
// could be made.
inline std::string MakeScratchDir(const std::string& what) {
    std::string path = ScratchTemplate(what);
    return mkdtemp(path.data()) != nullptr ? path : "";
}
