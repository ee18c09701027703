// What the exit, signal and guardian tests' children share: a trace file of their own, its
// values, and the simulated port opened with the port safety in place.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "port/port.h"
#include "port/trace.h"
#include "tests/support.h"

namespace tracedchild {

// A new empty file of ScratchTemplate(what) for one case's trace.
inline std::string TempTrace(const std::string& what) {
    std::string templ = ScratchTemplate(what);
    int fd = mkstemp(templ.data());
    if (fd >= 0) close(fd);
    return templ;
}

// The value of the trace's last line ("" if there is none).
inline std::string LastValue(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    size_t space = last.find(' ');
    return space == std::string::npos ? "" : last.substr(space + 1);
}

// The trace's values, in order; -1 for a line without one.
inline std::vector<int> Values(const std::string& path) {
    std::ifstream in(path);
    std::vector<int> values;
    for (std::string line; std::getline(in, line);) {
        size_t space = line.find(' ');
        values.push_back(space == std::string::npos ? -1 : std::atoi(line.c_str() + space + 1));
    }
    return values;
}

// In the child: the port safety, the simulated port and its trace; without them it ends with 100.
inline void OpenTracedSimulatedPort(const std::string& trace) {
    InstallPortSafety();
    OpenSimulatedPort();
    std::string message;
    if (!OpenPortTrace(trace, &message)) _exit(100);
}

}  // namespace tracedchild
