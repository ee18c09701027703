// The session file: creation stamp, column header and one row per port change.
#pragma once
#include <cstdint>
#include <string>

// Appends one row (none if timeText is empty) to the session file, creating it with its header.
void AppendSessionRow(const std::string& name, const std::string& timeText,
                      const std::string& portText, const std::string& binText,
                      const std::string& decText);
// Erases an earlier session file of this name, if there is one that may be written.
void DeleteIfExists(const std::string& name);
// 8, 16 or 32 binary digits of v.
std::string BinaryText(int32_t v);
