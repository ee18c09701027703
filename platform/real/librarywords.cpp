// What the window libraries write on standard error while SDL's video starts: libdecor, which
// draws a Wayland window's title bar, says in two lines of its own that it found no plugin, and
// says it at every start of SDL's video (twice in a run). Its lines are kept back and the program
// says what they mean once, in its own words; every other line goes through unchanged.
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/i18n.h"
#include "platform/real/real.h"

namespace {

struct LibraryWordsState {
    bool keeping = false;  // standard error is kept back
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
    words.keeping = ConsoleKeepErrors();
}

void LibraryWordsEnd(bool tell) {
    if (!words.keeping) return;
    words.keeping = false;
    const std::string text = ConsoleGiveErrors();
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
