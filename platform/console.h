// The text console used before graphics starts. Texts are code-page-857 bytes.
#pragma once
#include <cstddef>
#include <string>

// Clears the text screen; cursor to column 1, row 1.
void ClearScreen();
// Colour of following text (15 white, 7 light gray).
void SetTextColor(int colour);
// Text at the cursor, no line end; flushed before the next read.
void WriteText(const std::string& text);
// Line end.
void WriteLine();
// One character of a typed line, the rest of the line discarded; Enter alone or end of input
// gives 13.
char ReadChar();
// A typed line, at most max characters kept; Enter alone or end of input gives "".
std::string ReadLine(std::size_t max);
// 1-based.
void MoveCursor(int column, int row);
// 1-based row of the cursor.
int CursorRow();

// The real terminal's own (platform/system); the scripted backend has none of these.
// Opens /dev/null on each of descriptors 0-2 that is closed; the first thing the program does,
// so that no file it opens later becomes its standard output or error.
void OpenStandardDescriptors();
// Console set-up before the first output.
void ConsoleStart();
// Decides again from standard output, TERM and NO_COLOR whether escape sequences and colours are
// written: none on a file, a pipe or TERM=dumb, no colours with NO_COLOR. ConsoleStart decides
// once; tests change standard output.
void ConsoleLookAtTerminal();
// Puts the terminal's colours back, and standard error if it is kept back, with what was kept;
// async-signal-safe calls only.
void ConsoleResetFromSignal();
// Keeps what is written on standard error back (in memory) until ConsoleGiveErrors, which puts
// it back and returns the text kept; false if it could not be kept back (or already is).
bool ConsoleKeepErrors();
std::string ConsoleGiveErrors();
// Flushes any buffered console output.
void ConsoleFlush();
// Ends the line in progress, if any, so the next text starts a line of its own.
void ConsoleStartLine();
// Reads console input from fd instead of standard input (tests drive it through a pipe). While
// it waits for input, the port's upkeep goes on.
void ConsoleUseInput(int fd);
// Makes the process's normal end (every exit) say so and wait for Enter, or the end of input,
// first: a terminal that closes with the program (started from the desktop menu) keeps its last
// lines readable. The handlers registered later, such as the port's, run before it.
void ConsoleHoldAtExit();
