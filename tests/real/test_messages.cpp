// The locale set-up for messages: Turkish messages under a Turkish locale, while numbers and
// times keep the C locale's form the session file and the stamps are written in.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/i18n.h"
#include "tests/support.h"

namespace {

// Each test first has localedef compile a Turkish locale into a scratch directory, and the
// environment is pointed at it before the body calls StartMessages. The bodies then ask the C
// library which locale each category ended up in and pass a message through _. Locale and
// environment belong to the whole process, so TearDown goes back to the C locale before it deletes
// the directory.
class Messages : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override {
        const std::string pattern = MakeScratchDir("locale");
        ASSERT_FALSE(pattern.empty());
        dir = pattern;
        std::string make = "localedef -i tr_TR -f UTF-8 " + dir + "/tr_TR.UTF-8 2>/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0) << "cannot build tr_TR.UTF-8 (install locales)";
        setenv("LOCPATH", dir.c_str(), 1);
        setenv("LANG", "tr_TR.UTF-8", 1);
        // These outrank LANG, so a value left over from the tester's shell would decide the result
        // instead.
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        unsetenv("LC_NUMERIC");
        unsetenv("LC_TIME");
        unsetenv("LANGUAGE");
    }
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        std::system(("rm -rf " + dir).c_str());
    }
};

TEST_F(Messages, TurkishLocaleGivesTurkishMessagesAndKeepsNumbersAndTimesInC) {
    StartMessages();
    EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "tr_TR.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "tr_TR.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), "C");
    EXPECT_STREQ(_("unknown option %s"), "bilinmeyen seçenek %s");

    char number[16];
    // Turkish writes a decimal comma, so the point shows LC_NUMERIC still in C; width 7 puts three
    // spaces before 12.5.
    std::snprintf(number, sizeof number, "%7.1f", 12.5);
    EXPECT_STREQ(number, "   12.5");
    std::tm day{};
    // Years count from 1900 and months from 0, making this 21 December 2001. strftime takes the
    // weekday name from tm_wday, not from the date.
    day.tm_year = 101;
    day.tm_mon = 11;
    day.tm_mday = 21;
    day.tm_wday = 5;
    char text[32];
    std::strftime(text, sizeof text, "%a %b", &day);
    EXPECT_STREQ(text, "Fri Dec");
}

TEST_F(Messages, WithoutATranslationTheEnglishSourceStays) {
    // Replaces the LANG from SetUp, so it has to come before StartMessages.
    setenv("LANG", "C.UTF-8", 1);
    StartMessages();
    EXPECT_STREQ(_("unknown option %s"), "unknown option %s");
}

}  // namespace
