// Text made with a printf format, checked by the compiler and never cut short.
#pragma once
#include <string>

// The format filled in with the arguments, however long it comes out. GCC checks every call's
// arguments against the format, translated ones too (gettext keeps the format's shape).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
