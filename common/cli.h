// The manners both programs share on the command line, as GNU programs have them: the version
// lines, a fault followed by where help is, output that says when it could not be written.
#pragma once
#include <string>

// Exit statuses of both programs (sysexits.h): a fault on the command line; standard output
// could not be written (a full disk, a closed terminal).
constexpr int ExitUsage = 64;
constexpr int ExitWriteFailed = 74;

// "PROGRAM (YOLKUMAN) VERSION", the copyright and the licence lines.
std::string VersionLines(const char* program);
// Writes text to standard output, flushed. Says on stderr when it could not ("PROGRAM: cannot
// write standard output: REASON") and returns false.
bool WriteStandardOutput(const char* program, const std::string& text);
// The fault on stderr, then "Try 'PROGRAM --help' for more information."
void SayUsageFault(const char* program, const std::string& fault);
// What getopt_long's fault just returned (':' or '?', with opterr 0 and ':' leading the short
// options) was, naming the option as the user wrote it (without any "=VALUE").
std::string OptionFault(int code, char** argv);
