// The session file's fixed texts, one place for the code that writes the file and the code that
// reads it back.
#pragma once
#include <cstddef>
#include <string>

// Every line ends in CR LF.
inline const std::string SessionLineEnd = "\r\n";
// Line 1 starts with this; month/day/year and hour:minute:second follow.
inline const std::string SessionCreatedPrefix = "Created time of this file: ";
// Between the date and the time of line 1.
inline const std::string SessionCreatedMiddle = " ,  ";
// Line 3, the column header (line 2 is empty).
inline const std::string SessionHeaderLine = "               TIME   PORT        BIN   DEC ";
// Between the fields of a data row: the light vertical box-drawing character of code page 857.
inline const std::string SessionSeparator = " \xB3 ";
// Spaces before a data row's time text, and the width of that text.
constexpr std::size_t SessionRowIndent = 12;
constexpr std::size_t SessionTimeWidth = 7;
// Header lines before the first data row.
constexpr int SessionHeaderLines = 3;
// The port text of every data row: the data register's address as the table shows it.
inline const std::string SessionPortText = "378h";
