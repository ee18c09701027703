// What the window libraries write on standard error while SDL's video starts: libdecor, which
// draws a Wayland window's title bar, says in two lines of its own that it found no plugin, and
// says it at every start of SDL's video (twice in a run). Its lines are kept back and the program
// says what they mean once, in its own words; every other line goes through unchanged.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/i18n.h"
#include "platform/real/real.h"

namespace {

struct LibraryWordsState {
    int saved_fd = -1;    // standard error while it is kept back
    int capture_fd = -1;  // where it goes meanwhile
    bool told_no_plugin = false;
};
LibraryWordsState words;

// libdecor's own lines about its plugins, written by the library itself or by its plugins.
bool LibdecorLine(const std::string& line) {
    static const char* const starts[] = {"Couldn't open plugin directory", "No plugins found",
                                         "Failed to load plugin", "libdecor-"};
    for (const char* start : starts)
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

}  // namespace

bool LibdecorFoundNoPlugin(const std::string& text, std::string* rest) {
    bool no_plugin = false;
    rest->clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        if (LibdecorLine(line))
            no_plugin = no_plugin || line.rfind("No plugins found", 0) == 0;
        else
            *rest += line;
        start = end;
    }
    return no_plugin;
}

void LibraryWordsBegin() {
    if (words.saved_fd >= 0) return;
    std::fflush(stderr);
    // A file in memory, not a pipe: however much is written, nothing waits for a reader.
    int capture = memfd_create("yolkuman-stderr", MFD_CLOEXEC);
    if (capture < 0) return;
    int saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || dup2(capture, 2) < 0) {
        if (saved >= 0) close(saved);
        close(capture);
        return;
    }
    words.saved_fd = saved;
    words.capture_fd = capture;
}

void LibraryWordsEnd(bool tell) {
    if (words.saved_fd < 0) return;
    std::fflush(stderr);
    dup2(words.saved_fd, 2);
    close(words.saved_fd);
    words.saved_fd = -1;
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        ssize_t n = pread(words.capture_fd, buffer, sizeof buffer, at);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    close(words.capture_fd);
    words.capture_fd = -1;
    std::string rest;
    const bool no_plugin = LibdecorFoundNoPlugin(text, &rest);
    if (!rest.empty()) {
        std::fputs(rest.c_str(), stderr);
        std::fflush(stderr);
    }
    if (!no_plugin || !tell || words.told_no_plugin) return;
    words.told_no_plugin = true;
    ConsoleStartLine();
    std::fputs(_("yolkuman: the window has no title bar: the library that draws it (libdecor) "
                 "found no plugin; the package libdecor-0-plugin-1-cairo gives it one.\n"),
               stderr);
}
