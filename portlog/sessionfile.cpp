// PLACEHOLDER
#include "portlog/sessionfile.h"
void AppendSessionRow(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&) {}
void DeleteIfExists(const std::string&) {}
std::string BinaryText(int32_t) { return {}; }
