// Reading the port trace the program appends to.
#include "tests/e2e/trace.h"

#include <cstdlib>

#include "tests/e2e/program.h"

std::vector<TraceLine> ReadTrace(const std::string& path, bool* malformed) {
    std::vector<TraceLine> lines;
    std::string text = ReadFileBytes(path);
    if (malformed != nullptr) *malformed = false;
    size_t start = 0;
    // Text after the last newline is not parsed, so a line caught half-written is left out without
    // counting as malformed.
    for (size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        std::string line = text.substr(start, end - start);
        char* rest = nullptr;
        TraceLine t;
        t.us = std::strtoll(line.c_str(), &rest, 10);
        // For "1500 2", strtoll stops at the space and the value text is "2". If no digits were
        // read, rest still equals the start of the text, which is how an empty number is told from
        // a real 0.
        bool ok = rest != line.c_str() && *rest == ' ';
        const char* value_text = ok ? rest + 1 : "";
        t.value = static_cast<int>(std::strtol(value_text, &rest, 10));
        ok = ok && rest != value_text && *rest == '\0' && t.value >= 0 && t.value <= 255;
        if (!ok) {
            if (malformed != nullptr) *malformed = true;
            break;
        }
        lines.push_back(t);
    }
    return lines;
}

std::vector<int> TraceValues(const std::vector<TraceLine>& trace) {
    std::vector<int> values;
    for (const TraceLine& t : trace) values.push_back(t.value);
    return values;
}

// With lines "100 1" and "300 1", a since_us of 200 skips the older 1 and gives index 1.
int FindTraceValue(const std::vector<TraceLine>& trace, int value, size_t from, int64_t since_us) {
    for (size_t i = from; i < trace.size(); ++i) {
        if (trace[i].value == value && trace[i].us >= since_us) return static_cast<int>(i);
    }
    return -1;
}
