// The one formatting helper: whole texts however long, and the messages built on it.
#include <gtest/gtest.h>

#include <string>

#include "platform/format.h"

namespace {

TEST(Format, FillsTheFormatWhateverItsLength) {
    const std::string long_text(5000, 'x');
    EXPECT_EQ(Format("%s|%d|%c", long_text.c_str(), -42, 'z'), long_text + "|-42|z");
    EXPECT_EQ(Format("%s", ""), "");
    EXPECT_EQ(Format("%05.1f%%", 3.14159), "003.1%");
    // The text's length comes from the format, not from a NUL inside it.
    EXPECT_EQ(Format("a%cb", '\0'), std::string("a\0b", 3));
}

}  // namespace
