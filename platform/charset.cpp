// PLACEHOLDER
#include "platform/charset.h"
std::string Cp857ToUtf8(const std::string& t) { return t; }
std::string Utf8ToCp857(const std::string& t) { return t; }
std::string Cp857ToTerminal(const std::string& t) { return t; }
std::string TerminalToCp857(const std::string& t) { return t; }
