// The session file's bytes, its creation and erasure rules, its safe name and BinaryText.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/scripted/script.h"
#include "portlog/sessionfile.h"
#include "tests/harness/scenario.h"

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
        {"\x9eo\x9f \x98z", "\xc5\x9eo\xc5\x9f \xc4\xb0z"},  // "Şoş İz", typed in code page 857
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

// Recording through the whole program: the menu's KAYDET/DURDUR item, the arrows, the file.
namespace {

struct FileRow {
    double held_s;
    std::string bin, dec;
};

// The data rows after the three header lines; fails the test on a malformed line.
std::vector<FileRow> DataRows(const std::string& bytes) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "line without CR LF: " << bytes.substr(at);
            break;
        }
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    std::vector<FileRow> rows;
    if (lines.size() < 3) {
        ADD_FAILURE() << "no header in " << bytes;
        return rows;
    }
    EXPECT_EQ(lines[0].rfind("Created time of this file: 12/21/2001 ,  9:5:", 0), 0u);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "               TIME   PORT        BIN   DEC ");
    for (std::size_t i = 3; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.size() < 41 || l.size() > 43 || l.compare(0, 12, std::string(12, ' ')) != 0 ||
            l.compare(19, 10, " \xB3 378h \xB3 ") != 0 || l.compare(37, 3, " \xB3 ") != 0) {
            ADD_FAILURE() << "malformed row: " << l;
            continue;
        }
        rows.push_back({std::stod(l.substr(12, 7)), l.substr(29, 8), l.substr(40)});
    }
    return rows;
}

// A click on the menu's KAYDET/DURDUR item at at_ms, the mouse then moved off the bar.
void ClickRecord(Scenario* s, uint32_t at_ms) {
    s->mouse.push_back({at_ms, 150, 455, 0});
    s->mouse.push_back({at_ms + 50, 150, 455, 1});
    s->mouse.push_back({at_ms + 150, 150, 455, 0});
    s->mouse.push_back({at_ms + 250, 30, 300, 0});
}

void Tap(Scenario* s, PcKey key, uint32_t press_ms, uint32_t release_ms) {
    s->keys.push_back({press_ms, key, KeyPress, true, 0});
    s->keys.push_back({release_ms, key, KeyRelease, true, 0});
}

TEST(SessionRecording, EveryNewRowOfTheTableGoesToTheFile) {
    Scenario s;
    s.console_input = "H\nkayit\n";
    ClickRecord(&s, 100);
    Tap(&s, Key_Up, 1000, 1600);
    Tap(&s, Key_Left, 2000, 2300);
    s.end_ms = 3000;
    const ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.stopped_at_end) << r.output;
    const std::vector<FileRow> rows = DataRows(r.ReadFile("kayit"));
    ASSERT_EQ(rows.size(), 4u) << r.ReadFile("kayit");
    const FileRow expected[] = {{1.0, "00000001", "1"},
                                {0.55, "00000000", "0"},
                                {0.4, "00000100", "4"},
                                {0.25, "00000000", "0"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].bin, expected[i].bin) << i;
        EXPECT_EQ(rows[i].dec, expected[i].dec) << i;
        EXPECT_NEAR(rows[i].held_s, expected[i].held_s, 0.15) << i;
    }
}

TEST(SessionRecording, StartingAgainKeepsOnlyTheSecondRecording) {
    Scenario s;
    s.console_input = "H\nkayit\n";
    ClickRecord(&s, 100);
    Tap(&s, Key_Up, 600, 800);
    ClickRecord(&s, 1200);  // stop
    ClickRecord(&s, 1800);  // start again: the earlier file is erased
    Tap(&s, Key_Down, 2400, 2600);
    s.end_ms = 3200;
    const ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.stopped_at_end) << r.output;
    const std::vector<FileRow> rows = DataRows(r.ReadFile("kayit"));
    ASSERT_EQ(rows.size(), 2u) << r.ReadFile("kayit");
    EXPECT_EQ(rows[0].dec, "2");
    EXPECT_EQ(rows[1].dec, "0");
}

TEST(SessionRecording, NameWithASlashStaysInTheRunDirectory) {
    Scenario s;
    s.console_input = "H\nab/cd\n";
    ClickRecord(&s, 100);
    Tap(&s, Key_Right, 600, 800);
    const ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.stopped_at_end) << r.output;
    EXPECT_EQ(r.files, (std::vector<std::string>{"ab_cd"}));
    EXPECT_EQ(DataRows(r.ReadFile("ab_cd")).size(), 2u);
}

TEST(SessionRecording, AFileThatCannotBeWrittenEndsTheProgram) {
    struct Case {
        const char* name;
        std::vector<ScenarioFile> files;
        bool read_only_dir;
        int64_t fsize_limit;
        int error;
        const char* left_behind;  // the file's bytes after the run; nullptr: no file
    };
    const Case cases[] = {
        {"read-only file", {{"kayit", "earlier\r\n", true}}, false, -1, EACCES, "earlier\r\n"},
        {"read-only directory", {}, true, -1, EACCES, nullptr},
        {"no room for the header", {}, false, 0, EFBIG, ""},
    };
    for (const Case& c : cases) {
        Scenario s;
        s.console_input = "H\nkayit\n";
        s.files = c.files;
        s.read_only_dir = c.read_only_dir;
        s.fsize_limit = c.fsize_limit;
        ClickRecord(&s, 100);
        Tap(&s, Key_Up, 600, 800);
        const ScenarioResult r = RunScenario(s);
        EXPECT_TRUE(r.exited) << c.name;
        EXPECT_FALSE(r.stopped_at_end) << c.name;
        EXPECT_EQ(r.exit_status, c.error) << c.name << "\n" << r.output;
        ASSERT_FALSE(r.port_trace.empty()) << c.name;
        EXPECT_EQ(r.port_trace.back().value, 0) << c.name;
        EXPECT_TRUE(r.display_closed) << c.name;
        EXPECT_NE(r.transcript.find("\"kayit\": " + std::string(std::strerror(c.error))),
                  std::string::npos)
            << c.name << "\n"
            << r.transcript;
        EXPECT_EQ(r.HasFile("kayit"), c.left_behind != nullptr) << c.name;
        if (c.left_behind) {
            EXPECT_EQ(r.ReadFile("kayit"), c.left_behind) << c.name;
        }
    }
}

}  // namespace
