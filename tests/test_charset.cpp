// Code page 857 to and from UTF-8: the Turkish letters, box drawing, and what cannot convert.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/charset.h"

namespace {

struct Pair {
    const char* utf8;
    const char* cp857;
};

const Pair both_ways[] = {
    {"ş", "\x9F"},
    {"Ş", "\x9E"},
    {"ğ", "\xA7"},
    {"Ğ", "\xA6"},
    {"ı", "\x8D"},
    {"İ", "\x98"},
    {"ö", "\x94"},
    {"Ö", "\x99"},
    {"ü", "\x81"},
    {"Ü", "\x9A"},
    {"ç", "\x87"},
    {"Ç", "\x80"},
    {"│", "\xB3"},
    {"┌─┐", "\xDA\xC4\xBF"},
    {"HOŞGELDİNİZ", "HO\x9EGELD\x98N\x98Z"},
    {"Zaman Faktörü", "Zaman Fakt\x94r\x81"},
};

TEST(Charset, TurkishLettersAndBoxCharactersConvertBothWays) {
    for (const Pair& p : both_ways) {
        EXPECT_EQ(Utf8ToCp857(p.utf8), p.cp857) << p.utf8;
        EXPECT_EQ(Cp857ToUtf8(p.cp857), p.utf8) << p.utf8;
    }
}

TEST(Charset, WhatCannotBeConvertedBecomesOneQuestionMarkEach) {
    const Pair cases[] = {
        {"€", "?"},                   // no code-page-857 form
        {"a日b", "a?b"},              // three bytes, one character, one "?"
        {"\xF0\x9F\x9A\x97x", "?x"},  // four-byte character
        {"\xFF", "?"},                // never valid in UTF-8
        {"ab\xC3", "ab?"},            // cut off at the end
        {"\xC3(", "?("},              // lead byte without its continuation
        {"\xC0\xAF", "??"},           // overlong form: both bytes invalid
        {"\x80\x80ok", "??ok"},       // stray continuation bytes
    };
    for (const Pair& p : cases) EXPECT_EQ(Utf8ToCp857(p.utf8), p.cp857) << p.utf8;
}

TEST(Charset, EveryCodePageByteEitherRoundTripsOrIsAQuestionMark) {
    for (int b = 1; b < 256; ++b) {
        std::string byte(1, static_cast<char>(b));
        std::string utf8 = Cp857ToUtf8(byte);
        ASSERT_FALSE(utf8.empty()) << b;
        if (utf8 == "?" && b != '?') continue;  // a position the code page leaves undefined
        EXPECT_EQ(Utf8ToCp857(utf8), byte) << b;
    }
}

// With no descriptor left (ulimit -n reached) the code page's converter cannot be loaded: the
// text still comes out in the set asked for, each letter that could not be converted a "?". In
// a child, whose limit is its own; a converter this process had already loaded would simply
// convert.
TEST(Charset, WithNoDescriptorLeftTheTextStaysInTheSetAskedFor) {
    std::fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit none{};
        const int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowest < 0 || getrlimit(RLIMIT_NOFILE, &none) != 0) _exit(100);
        close(lowest);
        none.rlim_cur = static_cast<rlim_t>(lowest);
        if (setrlimit(RLIMIT_NOFILE, &none) != 0) _exit(101);
        const std::string out = Cp857ToUtf8("Fakt\x94r\x81");
        const std::string in = Utf8ToCp857("Faktörü");
        int faults = 0;
        if (out != "Faktörü" && out != "Fakt?r?") faults |= 1;
        if (in != "Fakt\x94r\x81" && in != "Fakt?r?") faults |= 2;
        _exit(faults);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // 1, 2: bytes of the other set came out.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Charset, TerminalConversionKeepsPlainText) {
    const std::string text = "  Oturum Adi [E/H] :)";
    EXPECT_EQ(TerminalToCp857(Cp857ToTerminal(text)), text);
    EXPECT_EQ(Cp857ToTerminal(""), "");
}

// Control bytes come out as \xNN; everything else, Turkish letters in either set included, as it
// was.
TEST(Charset, ControlBytesAreShownEscaped) {
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"kayit", "kayit"},
        {"k\x1b[2J\x1b]0;x\x07", "k\\x1B[2J\\x1B]0;x\\x07"},
        {"\t\r\n\x7f", "\\x09\\x0D\\x0A\\x7F"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\xc5\x9eo\xc5\x9f \x9e\xb3 ~ \\", "\xc5\x9eo\xc5\x9f \x9e\xb3 ~ \\"},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.text), c.shown) << c.shown;
}

}  // namespace
