// The scripted console: typed input from a script, output to a transcript and an 80x25 screen.
#include <cmath>
#include <cstring>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/scripted/state.h"

namespace {

constexpr int Columns = 80, Rows = 25;

void NewLine() {
    script.cursor_column = 1;
    if (script.cursor_row < Rows) {
        ++script.cursor_row;
        return;
    }
    std::memmove(script.screen[0], script.screen[1], sizeof script.screen - Columns);
    std::memset(script.screen[Rows - 1], ' ', Columns);
}

// Puts bytes on the virtual screen as a text-mode console shows them.
void ScreenPut(const std::string& text) {
    for (char c : text) {
        if (c == '\r') {
            script.cursor_column = 1;
        } else if (c == '\n') {
            const int column = script.cursor_column;
            NewLine();
            script.cursor_column = column;
        } else {
            script.screen[script.cursor_row - 1][script.cursor_column - 1] = c;
            if (++script.cursor_column > Columns) NewLine();
        }
    }
}

// The next typed line without its line end; end of input reads as an empty line.
std::string TakeLine() {
    const std::string& in = script.console_input;
    std::size_t end = in.find('\n', script.input_pos);
    if (end == std::string::npos) end = in.size();
    std::string line = in.substr(script.input_pos, end - script.input_pos);
    script.input_pos = end < in.size() ? end + 1 : in.size();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// What the operator's typing leaves on the screen: the whole line as typed, and Enter.
void Echo(const std::string& typed) {
    ScreenPut(typed + "\r\n");
    if (script.echo_input) script.transcript += typed + "\r\n";
}

}  // namespace

void ScriptClearTextScreen() {
    std::memset(script.screen, ' ', sizeof script.screen);
    script.cursor_column = 1;
    script.cursor_row = 1;
}

void ClearScreen() {
    ScriptClearTextScreen();
}

void SetTextColor(int colour) {
    script.text_color = colour;
}

void WriteText(const std::string& text) {
    script.transcript += text;
    ScreenPut(text);
}

void WriteLine() {
    WriteText("\r\n");
}

char ReadChar() {
    const std::string line = TakeLine();
    Echo(line);
    return line.empty() ? 13 : line[0];
}

std::string ReadLine(std::size_t max) {
    std::string line = TakeLine();
    Echo(line);
    if (line.size() > max) line.resize(max);
    return line;
}

void MoveCursor(int column, int row) {
    script.pending_us += script.move_cursor_us;
    const double whole = std::floor(script.pending_us);
    if (whole >= 1) {
        script.pending_us -= whole;
        ScriptAdvanceUs(static_cast<uint64_t>(whole));
    }
    // Like the text-mode console, a position off the screen leaves the cursor where it is.
    if (column < 1 || column > Columns || row < 1 || row > Rows) return;
    script.cursor_column = column;
    script.cursor_row = row;
}

int CursorRow() {
    return script.cursor_row;
}

int ScriptCursorColumn() {
    return script.cursor_column;
}
int ScriptCursorRow() {
    return script.cursor_row;
}
int ScriptTextColor() {
    return script.text_color;
}
const std::string& ScriptTranscript() {
    return script.transcript;
}

void SetMemoryStep(const char* step) {
    script.memory_step = step;
}
const char* ScriptMemoryStep() {
    return script.memory_step;
}

std::vector<std::string> ScriptScreen() {
    std::vector<std::string> rows;
    for (const auto& row : script.screen) {
        std::string text(row, Columns);
        for (char& c : text) c = c == '\0' ? ' ' : c;
        rows.push_back(text);
    }
    return rows;
}
