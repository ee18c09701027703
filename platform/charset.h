// Code page 857, the system's own text bytes, to and from other character sets, through iconv.
#pragma once
#include <string>

std::string Cp857ToUtf8(const std::string& text);
// A character with no code-page-857 form becomes "?".
std::string Utf8ToCp857(const std::string& text);
// The terminal's character set, from the locale (normally UTF-8).
std::string Cp857ToTerminal(const std::string& text);
std::string TerminalToCp857(const std::string& text);
// The text with its control bytes (below 0x20, and 0x7F) written as \xNN, so that a name shown
// on the terminal cannot move its cursor, clear it or change its colours; any ASCII-based set.
std::string EscapeControls(const std::string& text);
