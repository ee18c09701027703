// The session file's bytes, its creation and erasure rules, its safe name and BinaryText.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/scripted/script.h"
#include "portlog/sessionfile.h"

namespace {

namespace fs = std::filesystem;

const std::string Header =
    "Created time of this file: 12/21/2001 ,  9:5:7\r\n"
    "\r\n"
    "               TIME   PORT        BIN   DEC \r\n";

// Each test runs in a fresh, empty current directory.
class SessionFile : public ::testing::Test {
  protected:
    void SetUp() override {
        old_dir = fs::current_path();
        char tmpl[] = "/tmp/yolk-session-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::current_path(dir);
        ScriptReset();
    }
    void TearDown() override {
        fs::current_path(old_dir);
        fs::remove_all(dir);
    }
    static std::string Read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    static void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    fs::path old_dir, dir;
};

TEST_F(SessionFile, ShortRecordingByteForByte) {
    AppendSessionRow("9#5#7#21.#12", "", "378h", "00000000", "0");
    ScriptAdvanceUs(3000000);  // later rows must not restamp the file
    AppendSessionRow("9#5#7#21.#12", "    2.5", "378h", "00000100", "4");
    AppendSessionRow("9#5#7#21.#12", "   12.0", "378h", "00000000", "0");
    AppendSessionRow("9#5#7#21.#12", "    0.3", "378h", "11111111", "255");
    AppendSessionRow("9#5#7#21.#12", "86399.9", "378h", "00001000", "8");
    EXPECT_EQ(Read("9#5#7#21.#12"), Header +
                                        "                2.5 \xB3 378h \xB3 00000100 \xB3 4\r\n"
                                        "               12.0 \xB3 378h \xB3 00000000 \xB3 0\r\n"
                                        "                0.3 \xB3 378h \xB3 11111111 \xB3 255\r\n"
                                        "            86399.9 \xB3 378h \xB3 00001000 \xB3 8\r\n");
}

TEST_F(SessionFile, CreationLineUsesPlainNumbers) {
    ScriptSetStartTime({2001, 7, 3, 14, 30, 45, 99});
    AppendSessionRow("stamp", "", "378h", "00000000", "0");
    EXPECT_EQ(Read("stamp"),
              "Created time of this file: 7/3/2001 ,  14:30:45\r\n\r\n"
              "               TIME   PORT        BIN   DEC \r\n");
}

TEST_F(SessionFile, EmptyTimeOnAMissingFileWritesTheHeaderOnly) {
    AppendSessionRow("kayit", "", "378h", "00000001", "1");
    EXPECT_EQ(Read("kayit"), Header);
    AppendSessionRow("kayit", "", "378h", "00000001", "1");
    EXPECT_EQ(Read("kayit"), Header);
}

TEST_F(SessionFile, ExistingFileIsAppendedToNeverTruncatedNorReheaded) {
    Write("kayit", "earlier\r\n");
    AppendSessionRow("kayit", "    1.0", "378h", "00000010", "2");
    EXPECT_EQ(Read("kayit"), "earlier\r\n                1.0 \xB3 378h \xB3 00000010 \xB3 2\r\n");
}

TEST_F(SessionFile, NameStaysInTheCurrentDirectory) {
    struct Case {
        const char* typed;
        const char* file;
    };
    const Case cases[] = {
        {"14#30#45.#3#", "14#30#45.#3#"},
        {"sub/x", "sub_x"},
        {"/tmp/x", "_tmp_x"},
        {"../up", ".._up"},
        {".", "_."},
        {"..", "_.."},
        {"", "_"},
    };
    fs::create_directory("sub");
    for (const Case& c : cases) {
        AppendSessionRow(c.typed, "    1.0", "378h", "00000001", "1");
        EXPECT_TRUE(fs::is_regular_file(c.file)) << c.typed;
        EXPECT_NE(Read(c.file).find("1.0 \xB3 378h"), std::string::npos) << c.typed;
    }
    EXPECT_TRUE(fs::is_empty("sub"));
    EXPECT_FALSE(fs::exists(dir.parent_path() / "up"));
    EXPECT_FALSE(fs::exists("/tmp/x"));

    // Erasing goes by the same name: the file in the subdirectory is not touched.
    Write("sub/x", "keep");
    DeleteIfExists("sub/x");
    EXPECT_FALSE(fs::exists("sub_x"));
    EXPECT_EQ(Read("sub/x"), "keep");
}

TEST_F(SessionFile, DeleteIfExistsErasesOnlyAFileOfThatName) {
    Write("kayit", "old rows\r\n");
    Write("other", "stays\r\n");
    DeleteIfExists("kayit");
    DeleteIfExists("missing");  // nothing there: nothing happens
    EXPECT_FALSE(fs::exists("kayit"));
    EXPECT_EQ(Read("other"), "stays\r\n");

    // A new recording after the erasure starts a fresh file with its header.
    AppendSessionRow("kayit", "    0.5", "378h", "00000100", "4");
    EXPECT_EQ(Read("kayit"), Header + "                0.5 \xB3 378h \xB3 00000100 \xB3 4\r\n");
}

TEST_F(SessionFile, DeleteIfExistsLeavesADirectoryOfThatName) {
    fs::create_directory("kayit");
    DeleteIfExists("kayit");
    EXPECT_TRUE(fs::is_directory("kayit"));
}

TEST_F(SessionFile, AnUnopenableNameEndsTheProgramWithItsErrorNumber) {
    // A directory of the session name cannot be opened for writing, even with every privilege.
    fs::create_directory("kayit");
    EXPECT_EXIT(AppendSessionRow("kayit", "    1.0", "378h", "00000001", "1"),
                ::testing::ExitedWithCode(EISDIR), "");
}

TEST(BinaryText, EightSixteenOrThirtyTwoDigits) {
    struct Case {
        int32_t v;
        const char* expected;
    };
    const Case cases[] = {
        {0, "00000000"},
        {4, "00000100"},
        {255, "11111111"},
        {-1, "11111111"},
        {-128, "10000000"},
        {-129, "1111111101111111"},
        {256, "0000000100000000"},
        {32767, "0111111111111111"},
        {-32768, "1000000000000000"},
        {32768, "00000000000000001000000000000000"},
        {65536, "00000000000000010000000000000000"},
        {-32769, "11111111111111110111111111111111"},
        {INT32_MIN, "10000000000000000000000000000000"},
        {INT32_MAX, "01111111111111111111111111111111"},
    };
    for (const Case& c : cases) EXPECT_EQ(BinaryText(c.v), c.expected) << c.v;
}

}  // namespace
