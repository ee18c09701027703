// What the exit, signal and guardian tests' children share: a trace file of their own, its last
// value, and the simulated port opened with the port safety in place.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "port/port.h"

namespace tracedchild {

// A new empty file /tmp/yolk-<what>-XXXXXX for one case's trace.
inline std::string TempTrace(const std::string& what) {
    std::string templ = "/tmp/yolk-" + what + "-XXXXXX";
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

// In the child: the port safety, the simulated port and its trace; without them it ends with 100.
inline void OpenTracedSimulatedPort(const std::string& trace) {
    InstallPortSafety();
    OpenSimulatedPort();
    std::string message;
    if (!OpenPortTrace(trace, &message)) _exit(100);
}

}  // namespace tracedchild
