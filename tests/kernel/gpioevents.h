// The kernel's gpio_value trace events as port values: every value set on a GPIO line, and by
// whom, whichever chip's driver carries the lines. Shared by the GPIO suites of the kernel tier.
#pragma once
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

inline constexpr const char* EnableEvents =
    "echo 1 >/sys/kernel/tracing/events/gpio/gpio_value/enable";
inline constexpr const char* ClearEvents = "echo >/sys/kernel/tracing/trace";
inline constexpr const char* ReadEvents = "cat /sys/kernel/tracing/trace";

struct LineEvent {
    std::string task;  // who set it, as the trace names the task
    int value;         // the port value on the eight lines after this event
};

// The port values the events leave on the lines, one per event, from all lines at 0; gpios[n] is
// the global number (as the events give lines) of the line that carries bit n.
inline std::vector<LineEvent> PortValues(const std::string& trace, const std::vector<int>& gpios) {
    std::vector<LineEvent> events;
    int state = 0;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find("gpio_value: ");
        if (at == std::string::npos || line[0] == '#') continue;
        int gpio = 0, value = 0;
        char what[8] = {};
        if (std::sscanf(line.c_str() + at, "gpio_value: %d %7s %d", &gpio, what, &value) != 3 ||
            std::string(what) != "set")
            continue;
        int bit = 0;
        while (bit < static_cast<int>(gpios.size()) && gpios[static_cast<size_t>(bit)] != gpio)
            ++bit;
        if (bit == static_cast<int>(gpios.size())) continue;
        state = value ? (state | 1 << bit) : (state & ~(1 << bit));
        size_t first = line.find_first_not_of(' ');
        events.push_back({line.substr(first, line.find(' ', first) - first), state});
    }
    return events;
}

inline std::vector<int> Values(const std::vector<LineEvent>& events) {
    std::vector<int> values;
    for (const LineEvent& e : events) values.push_back(e.value);
    return values;
}

// Whether, after the last event that put `held` on the lines, `task` set them to 0.
inline bool ZeroSetBy(const std::vector<LineEvent>& events, int held, const std::string& task) {
    size_t last = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].value == held) last = i;
    }
    for (size_t i = last + 1; i < events.size(); ++i) {
        if (events[i].value == 0 && events[i].task.rfind(task, 0) == 0) return true;
    }
    return false;
}

// A signal to every running yolkuman-session (as /proc/PID/comm names it: 15 characters).
inline std::string KillPlay(const std::string& sig) {
    return "for p in /proc/[0-9]*; do [ \"$(cat $p/comm 2>/dev/null)\" = yolkuman-sessio ] && "
           "kill -" +
           sig + " ${p#/proc/}; done; true";
}
