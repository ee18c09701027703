// The session file: creation stamp, column header and one row per port change.
#pragma once
#include <cstdint>
#include <string>

// Appends one row (none if timeText is empty) to the session file, creating it with its header.
void AppendSessionRow(const std::string& name, const std::string& timeText,
                      const std::string& portText, const std::string& binText,
                      const std::string& decText);
// Readies the file for a new recording and locks it against other copies of the program: an
// earlier recording is erased, any other file of that name kept as <name>.~N~, a read-only one
// left as it is. False, with a line on the terminal, when another copy is recording to it.
bool StartSessionFile(const std::string& name);
// Lets go of the file of the recording that stops; one that received nothing is removed.
void StopSessionFile();
// At the program's orderly end: the recording stops, and the terminal is told which file was
// written and how many rows it holds.
void EndSessionFile();
// 8, 16 or 32 binary digits of v.
std::string BinaryText(int32_t v);
