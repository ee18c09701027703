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
